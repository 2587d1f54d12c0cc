// Starts another program through the shell, elevated where the system
// supports elevation, with its window hidden, optionally waiting for its end.
#pragma once
#include <cstddef>

// How long a start with bWait true waits for the program's end: a helper
// that hangs must not hold the uninstall (and, after the window is closed,
// an invisible elevated process) for ever.
const unsigned long kLaunchWaitMs = 60000;

// Logs "LanchApp <file> <parameters> bWait=<true|false>" first. A program
// that cannot be started is noticed by no one. With bWait, a program still
// running after the wait limit is logged at ERROR and left running.
void LanchApp(const wchar_t* file, bool bWait, const wchar_t* parameters);

// As LanchApp without waiting, with folder as the program's working folder
// instead of the caller's.
void LanchAppIn(const wchar_t* file, const wchar_t* folder, const wchar_t* parameters = L"");

// How a start that is waited for without limit ended.
enum WaitedLaunch {
    kWaitedEnded,       // the program ran and ended; its exit code is known
    kWaitedNotStarted,  // the shell refused the start: nothing runs
    kWaitedNotFollowed, // the start was made, but no process came back to wait
                        // for, or its end or exit code could not be learnt:
                        // the program may be running
};

// As LanchApp with bWait, with folder as the program's working folder, and
// with no limit to the wait: for the program's own copy, whose end is the
// end of the run for whoever started this program. *exitCode receives the
// copy's exit code (kWaitedEnded only). Anything else is logged at ERROR.
// The heldCount handles of held (the copy's file and folder, kept from
// other programs until now) are closed right after the start request, made
// or not, before the wait: the copy removes its own file at its end.
WaitedLaunch LanchAppAndWait(const wchar_t* file, const wchar_t* parameters, const wchar_t* folder,
                             unsigned long* exitCode, void* const* held = NULL, size_t heldCount = 0);

// As LanchApp for a program of the system folder, given by its name without
// ".exe" (such as L"regsvr32"): it is started by its full path there, never
// looked for along the search path, and logged by the name given. A system
// folder whose path does not fit starts nothing.
void LanchSystemApp(const wchar_t* name, bool bWait, const wchar_t* parameters);

// The full path of a program of the system folder into out (cap characters);
// false when it does not fit. A 32-bit program on 64-bit Windows gets the
// system's redirection to its 32-bit folder, as for any path there.
bool SystemProgramPath(const wchar_t* name, wchar_t* out, size_t cap);

// Sets the wait limit of later starts (tests use a short one); 0 restores
// kLaunchWaitMs.
void SetLaunchWaitLimit(unsigned long ms);
