// The product's install record: HKLM\Software\Tavrin\Lumivane, values
// InstallDir and Version. Read only; nothing here logs.
#pragma once
#include <windows.h>

// The longest install directory the program handles: MAX_PATH less the
// terminator, the most a folder path can have for the calls it is passed to.
const int kInstallDirChars = 260;
const int kVersionChars = 16;

extern const wchar_t kInstallRecordKey[];  // L"Software\\Tavrin\\Lumivane"

// How a value of the record was read.
enum RecordValueRead {
    kRecordValueRead,        // out holds it
    kRecordValueMissing,     // no key or no such value: nothing is recorded
    kRecordValueUnreadable,  // it is there but can't be read whole (longer than
                             // 259 characters, or the key can't be opened)
};

// Fills out (kInstallDirChars) with InstallDir (at most 259 characters);
// out stays untouched unless the value was read.
RecordValueRead ReadInstallDirValue(wchar_t* out);

// As ReadInstallDirValue: true when read; a value that is missing or
// unreadable both give false.
bool ReadInstallDir(wchar_t* out);

// Fills out (kVersionChars) with Version. A version text of 16 characters or
// more does not fit: false, out untouched, as for an unreadable value.
bool ReadInstalledVersion(wchar_t* out);
