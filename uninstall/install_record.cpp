#include "uninstall/install_record.h"

#include <cstring>

#include "base/text_rules.h"

const wchar_t kInstallRecordKey[] = L"Software\\Tavrin\\Lumivane";

// Reads one value of the record as wide text: at most 256 bytes of data,
// which end at their first NUL or at the end of the data.
static bool ReadRecordValue(const wchar_t* valueName, wchar_t* out, size_t outChars) {
    HKEY key = NULL;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kInstallRecordKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;

    bool result = false;
    wchar_t data[129];  // 256 bytes and a terminator for data without a NUL
    memset(data, 0, sizeof(data));
    DWORD size = 256;
    LONG status = RegQueryValueExW(key, valueName, NULL, NULL, (BYTE*)data, &size);
    if (status == ERROR_SUCCESS) {
        result = CopyText(out, outChars, data);
    }
    RegCloseKey(key);
    return result;
}

bool ReadInstallDir(wchar_t* out) {
    return ReadRecordValue(L"InstallDir", out, kInstallDirChars);
}

bool ReadInstalledVersion(wchar_t* out) {
    return ReadRecordValue(L"Version", out, kVersionChars);
}
