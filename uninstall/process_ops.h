// Stopping running programs by their executable file name.
#pragma once
#include <windows.h>

// Terminates every process whose file name is name (without regard to case),
// except the caller, and logs "Terminate <name> ok" or "... failed". True
// when every match was ended (or there was none); a match that can't be
// opened or ended gives false, after the others have been ended.
bool TerminateProcessByName(const wchar_t* name);
