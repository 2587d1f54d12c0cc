#include "uninstall/install_record.h"

#include "base/holders.h"
#include "base/text_rules.h"

const wchar_t kInstallRecordKey[] = L"Software\\Tavrin\\Lumivane";

// Reads one value of the record as wide text: at most 259 characters and
// their terminator, ending at their first NUL or at the end of the data. A
// longer value does not fit (ERROR_MORE_DATA) and reads as missing.
static bool ReadRecordValue(const wchar_t* valueName, wchar_t* out, size_t outChars) {
    ScopedKey key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kInstallRecordKey, 0, KEY_READ, key.Receive()) != ERROR_SUCCESS)
        return false;

    wchar_t data[kInstallDirChars + 1] = {};  // and a terminator for data without a NUL
    DWORD size = kInstallDirChars * sizeof(wchar_t);
    LONG status = RegQueryValueExW(key.Get(), valueName, NULL, NULL, (BYTE*)data, &size);
    return status == ERROR_SUCCESS && CopyText(out, outChars, data);
}

bool ReadInstallDir(wchar_t* out) {
    return ReadRecordValue(L"InstallDir", out, kInstallDirChars);
}

bool ReadInstalledVersion(wchar_t* out) {
    return ReadRecordValue(L"Version", out, kVersionChars);
}
