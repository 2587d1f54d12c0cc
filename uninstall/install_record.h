// The product's install record: HKLM\Software\Tavrin\Lumivane, values
// InstallDir and Version. Read only; nothing here logs.
#pragma once
#include <windows.h>

const int kInstallDirChars = 256;
const int kVersionChars = 16;

extern const wchar_t kInstallRecordKey[];  // L"Software\\Tavrin\\Lumivane"

// Fills out (kInstallDirChars) with InstallDir; false leaves out untouched.
bool ReadInstallDir(wchar_t* out);

// Fills out (kVersionChars) with Version. A version text of 16 characters or
// more does not fit: false, out untouched, as for an unreadable value.
bool ReadInstalledVersion(wchar_t* out);
