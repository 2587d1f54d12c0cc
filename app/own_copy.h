// The relocated copy's own file. The copy that runs from the maker's folder
// under the application-data folder can't delete itself while it runs; it
// asks for its removal at the next restart instead.
#pragma once
#include <windows.h>

// When the running program is the relocated copy, schedules its file for
// removal at the next restart, with the program files a run moved beside it
// (unique removal names), and the maker's folder holding them too when
// nothing else is in it now (at restart the files go first). Anywhere else
// the program's file is left alone. Logged with the start-up tag. Only the
// first call acts, whichever thread makes it.
void ScheduleOwnCopyRemoval();

// For the relocated copy of an unattended run: the program file of the
// instance that started it and waits for it, when that is this program's
// cleanup.exe inside installDir (into program, kModulePathChars), and the
// unique name beside the copy it can be moved to (into target): the running
// file keeps the install directory from going until it is moved out. False,
// both empty, otherwise.
bool FindWaitingProgram(const wchar_t* installDir, wchar_t* program, wchar_t* target);
