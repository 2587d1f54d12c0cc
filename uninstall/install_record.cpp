#include "uninstall/install_record.h"

#include "base/holders.h"
#include "base/text_rules.h"

const wchar_t kInstallRecordKey[] = L"Software\\Tavrin\\Lumivane";

// Reads one value of the record as wide text: at most 259 characters and
// their terminator, ending at their first NUL or at the end of the data. A
// key or value that is not there is missing; anything else that keeps the
// value from being read whole (a longer value: ERROR_MORE_DATA; a key that
// can't be opened) makes it unreadable.
static RecordValueRead ReadRecordValue(const wchar_t* valueName, wchar_t* out, size_t outChars) {
    ScopedKey key;
    LONG status = RegOpenKeyExW(HKEY_LOCAL_MACHINE, kInstallRecordKey, 0, KEY_READ, key.Receive());
    if (status != ERROR_SUCCESS) return status == ERROR_FILE_NOT_FOUND ? kRecordValueMissing : kRecordValueUnreadable;

    wchar_t data[kInstallDirChars + 1] = {};  // and a terminator for data without a NUL
    DWORD size = kInstallDirChars * sizeof(wchar_t);
    status = RegQueryValueExW(key.Get(), valueName, NULL, NULL, (BYTE*)data, &size);
    if (status == ERROR_FILE_NOT_FOUND) return kRecordValueMissing;
    if (status != ERROR_SUCCESS || !CopyText(out, outChars, data)) return kRecordValueUnreadable;
    return kRecordValueRead;
}

RecordValueRead ReadInstallDirValue(wchar_t* out) {
    return ReadRecordValue(L"InstallDir", out, kInstallDirChars);
}

bool ReadInstallDir(wchar_t* out) {
    return ReadInstallDirValue(out) == kRecordValueRead;
}

bool ReadInstalledVersion(wchar_t* out) {
    return ReadRecordValue(L"Version", out, kVersionChars) == kRecordValueRead;
}
