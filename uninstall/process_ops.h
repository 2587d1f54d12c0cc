// Stopping running programs by (part of) their executable file name.
#pragma once
#include <windows.h>

// Terminates every process whose file name contains name (case-sensitive),
// except the caller. True when the walk reached the end of the list.
bool TerminateProcessByName(const wchar_t* name);
