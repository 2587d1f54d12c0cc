// The process entry's work: logging, the single-instance guard, and the
// choice between relocation and the interactive uninstaller.
#pragma once
#include <windows.h>

extern const wchar_t kInstanceEventName[];  // L"Orvanta.CleanUP"

// Runs the program; the result is the process exit code (always 0).
int RunCleanup(HINSTANCE instance, int showCommand);
