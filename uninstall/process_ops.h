// Stopping running programs: by their executable file name, and every one
// that runs from a given folder (the install directory).
#pragma once
#include <windows.h>

// How long a stopped program is waited for: one that has not ended by then
// still counts as running (it may still hold its files).
const DWORD kProcessEndWaitMs = 5000;

// How a process is asked to end: TerminateProcess unless a test program
// sets a stand-in here, one that ends it later (as Windows may: a process
// ends only once its pending work in the system is done) or never. NULL
// restores TerminateProcess.
typedef BOOL(WINAPI* TerminateFunction)(HANDLE process, UINT exitCode);
void SetTerminateFunction(TerminateFunction terminate);

// Terminates every process whose file name is name (without regard to case),
// except the caller, waits for each to end (kProcessEndWaitMs at most) and
// logs "Terminate <name> ok" or "... failed". True when every match has
// ended (or there was none); a match that can't be opened or ended, or has
// not ended within the wait, gives false, after the others have been ended.
bool TerminateProcessByName(const wchar_t* name);

// Terminates every process whose program file lies inside folder (in it or
// a sub-folder, compared as the folder guard compares paths), except the
// caller and the process that runs spared (a file path; NULL or empty:
// none), and waits for each to end as above. One line for each, tag as
// above: "Terminate <its file name> ok", or "... failed" when it can't be
// opened or ended or has not ended within the wait. A process whose program
// path can't be read is left alone, unlogged: nothing says it is the
// folder's. A folder without a canonical form stops nothing. False when
// one failed.
bool TerminateProcessesInFolder(const wchar_t* folder, const wchar_t* spared);
