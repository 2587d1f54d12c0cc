// Windows-free decisions of start-up's relocation step.
#pragma once
#include <cstddef>

const size_t kModulePathChars = 256;

// True when the program at modulePath lies inside installDir: installDir is
// not empty and occurs anywhere in the first 255 characters of modulePath
// (case-sensitive substring; separators and case are not normalised).
bool ProgramInsideInstallDir(const wchar_t* installDir, const wchar_t* modulePath);

// Where the relocated copy goes: "<APPDATA>\Tavrin\cleanup.exe".
enum CopyPathVerdict {
    kCopyPathOk,
    kCopyPathUnset,     // APPDATA not set, or empty
    kCopyPathRelative,  // not "X:\..." nor "\\server\..."
    kCopyPathTooLong,   // the copy's path does not fit
};

// Composes the copy's path from appData (APPDATA's value, empty when unset)
// into out (cap characters). Only kCopyPathOk fills out; otherwise out is
// emptied, so that no other place (the current drive's root) is ever named.
CopyPathVerdict ComposeCopyPath(const wchar_t* appData, wchar_t* out, size_t cap);
