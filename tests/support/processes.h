// Starting, waiting for and ending processes from a test, and child modes
// of the test programs themselves.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

namespace ts {

// Starts a command line without waiting; returns its process handle (caller
// closes) or NULL. processId receives its id; processSecurity, when given,
// becomes the new process's security.
HANDLE Start(const std::wstring& commandLine, const wchar_t* workDir = nullptr, DWORD* processId = nullptr,
             SECURITY_ATTRIBUTES* processSecurity = nullptr);

// Starts a program, waits up to timeoutMs; returns false on timeout or
// failure to start (the process is then killed). exitCode receives its code.
bool RunAndWait(const std::wstring& commandLine, DWORD timeoutMs, DWORD* exitCode,
                const wchar_t* workDir = nullptr);

// Starts exePath with arguments and waits until it has recorded its start in
// "<exePath>.runs" (the product_proc fixture does so first thing). Returns the
// process handle (caller closes) or NULL.
HANDLE StartRecorded(const std::wstring& exePath, const std::wstring& arguments = L"");

// True when the process has ended within waitMs.
bool Ended(HANDLE process, DWORD waitMs);

// Ids of the running processes whose file name equals exeName (any case),
// or of every process when exeName is null; this process never included.
std::vector<DWORD> ProcessIds(const wchar_t* exeName);

struct ProgramRun {
    bool started;
    bool endedByItself;  // false: it had to be closed or killed
    DWORD exitCode;
};

// Runs a program and waits up to waitMs for it to end by itself. A program
// still running then gets WM_CLOSE on its top-level windows, and is killed
// if that does not end it within a few seconds.
ProgramRun RunProgram(const std::wstring& exePath, DWORD waitMs, const wchar_t* workDir = nullptr);

// Waits up to waitMs for the process to show its main window; false when it
// ends or the time passes first.
bool WaitForMainWindow(HANDLE process, DWORD processId, DWORD waitMs);

// As RunProgram, for a program that stays until its window is closed: the
// window is closed as soon as it shows, rather than after waitMs.
ProgramRun RunUntilWindow(const std::wstring& exePath, DWORD waitMs);

// Waits up to waitMs until a process whose executable path equals exePath
// (case-insensitive) shows its main window; false when none has by then.
bool WaitForWindowOfPath(const std::wstring& exePath, DWORD waitMs);

// Ends every running process whose executable path equals exePath
// (case-insensitive), waiting until each has gone.
void KillByPath(const std::wstring& exePath);

// Closes every top-level window of a process by posting WM_CLOSE.
void CloseWindowsOf(DWORD processId);

// A test program, or a copy of it under another name, can run as a child in
// a mode of its own: "<program> --child=<name>" runs the function registered
// under that name instead of the tests (doctest_main.cpp), and its result is
// the exit code. Register with a static object:
//   static ts::ChildMode vista("vista", VistaChild);
typedef int (*ChildMain)();
struct ChildMode {
    ChildMode(const char* name, ChildMain main);
};

// Runs the mode of that name; 255 when there is none.
int RunChildMode(const char* name);

// The command line that starts exePath in the named mode.
std::wstring ChildCommandLine(const std::wstring& exePath, const char* name);

}  // namespace ts
