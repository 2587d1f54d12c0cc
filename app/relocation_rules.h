// Windows-free decisions of start-up's relocation step.
#pragma once
#include <cstddef>

const size_t kModulePathChars = 256;

// True when the program at modulePath lies inside installDir: installDir is
// not empty and occurs anywhere in the first 255 characters of modulePath
// (case-sensitive substring; separators and case are not normalised).
bool ProgramInsideInstallDir(const wchar_t* installDir, const wchar_t* modulePath);
