// The restart the window offers when the run left items for it.
#pragma once
#include <windows.h>

// Asks Windows to restart the PC as a planned restart for an application's
// uninstall, never forced: a program with unsaved work may refuse, as with a
// restart from the Start menu. The shutdown privilege is enabled for this
// call only. 0 when the system took the request, else the error code
// (ERROR_NOT_ALL_ASSIGNED: the account may not shut the PC down).
DWORD RequestRestart();

// When set, called instead of the system's request, with the same result:
// a test sees the request without its PC going down.
extern DWORD (*g_restartRequestHook)();
