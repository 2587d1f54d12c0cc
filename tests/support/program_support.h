// Running the real cleanup.exe from a test.
#pragma once
#include <windows.h>

#include <string>

namespace ts {

struct ProgramRun {
    bool started;
    bool endedByItself;  // false: it had to be closed or killed
    DWORD exitCode;
};

// Runs a program and waits up to waitMs for it to end by itself. A program
// still running then gets WM_CLOSE on its top-level windows, and is killed
// if that does not end it within a few seconds.
ProgramRun RunProgram(const std::wstring& exePath, DWORD waitMs, const wchar_t* workDir = nullptr);

// Ends every running process whose executable path equals exePath
// (case-insensitive), waiting until each has gone.
void KillByPath(const std::wstring& exePath);

// Closes every top-level window of a process by posting WM_CLOSE.
void CloseWindowsOf(DWORD processId);

}  // namespace ts
