// Starts another program through the shell, elevated where the system
// supports elevation, with its window hidden, optionally waiting for its end.
#pragma once
#include <windows.h>

// Logs "LanchApp <file> <parameters> bWait=<true|false>" first. Reports
// nothing: a program that cannot be started is noticed by no one.
void LanchApp(const wchar_t* file, bool bWait, const wchar_t* parameters);

// The verb the launcher uses on a system of this version: "runas" above 5.1,
// none (the shell's default) otherwise.
const wchar_t* LaunchVerbForVersion(DWORD major, DWORD minor);
