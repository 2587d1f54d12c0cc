// The product's install record: HKLM\Software\Tavrin\Lumivane, values
// InstallDir and Version. Read only; nothing here logs.
#pragma once
#include <windows.h>

// The longest install directory the program handles: MAX_PATH less the
// terminator, the most a folder path can have for the calls it is passed to.
const int kInstallDirChars = 260;
const int kVersionChars = 16;

extern const wchar_t kInstallRecordKey[];  // L"Software\\Tavrin\\Lumivane"

// Fills out (kInstallDirChars) with InstallDir (at most 259 characters);
// false leaves out untouched, for a value that is missing or longer.
bool ReadInstallDir(wchar_t* out);

// Fills out (kVersionChars) with Version. A version text of 16 characters or
// more does not fit: false, out untouched, as for an unreadable value.
bool ReadInstalledVersion(wchar_t* out);
