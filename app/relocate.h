// Moves the program out of the install directory: copies it to the maker's
// folder under the application-data folder, starts the copy and returns.
#pragma once
#include <windows.h>

const int kRelocatePathChars = 256;

// The copy's path: %APPDATA%\Tavrin\cleanup.exe. False when the application-
// data path is too long for the 255-character buffer with the 19 characters
// appended (out is then empty).
bool RelocationTargetPath(wchar_t* out);

// True when the running program is itself the relocated copy; such a copy
// never relocates again, whatever the install directory is.
bool IsRelocatedCopy(const wchar_t* modulePath);

// True when the copy was made and its start requested. False when no copy
// could be made (the application-data path too long, or the copy failed;
// logged at ERROR): nothing was started, and the caller runs the uninstaller
// in this process instead.
bool RelocateAndRelaunch(const wchar_t* programPath);
