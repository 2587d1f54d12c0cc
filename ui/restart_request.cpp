#include "ui/restart_request.h"

#include "base/holders.h"

// Older headers lack the reason flags; their values are the system's.
#ifndef SHTDN_REASON_MAJOR_APPLICATION
#define SHTDN_REASON_MAJOR_APPLICATION 0x00040000
#endif
#ifndef SHTDN_REASON_MINOR_INSTALLATION
#define SHTDN_REASON_MINOR_INSTALLATION 0x00000002
#endif
#ifndef SHTDN_REASON_FLAG_PLANNED
#define SHTDN_REASON_FLAG_PLANNED 0x80000000
#endif

DWORD (*g_restartRequestHook)() = NULL;

DWORD RequestRestart() {
    if (g_restartRequestHook) return g_restartRequestHook();
    ScopedHandle token;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, token.Receive()))
        return GetLastError();
    TOKEN_PRIVILEGES wanted = {};
    wanted.PrivilegeCount = 1;
    wanted.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    if (!LookupPrivilegeValueW(NULL, SE_SHUTDOWN_NAME, &wanted.Privileges[0].Luid)) return GetLastError();
    TOKEN_PRIVILEGES before = {};
    DWORD size = sizeof(before);
    if (!AdjustTokenPrivileges(token.Get(), FALSE, &wanted, sizeof(before), &before, &size)) return GetLastError();
    // Success with ERROR_NOT_ALL_ASSIGNED: the token lacks the privilege.
    DWORD error = GetLastError();
    if (error == ERROR_SUCCESS &&
        !ExitWindowsEx(EWX_REBOOT, SHTDN_REASON_MAJOR_APPLICATION | SHTDN_REASON_MINOR_INSTALLATION |
                                       SHTDN_REASON_FLAG_PLANNED))
        error = GetLastError();
    // The privilege goes back to how it was: the rest of the run never needs it.
    if (before.PrivilegeCount) AdjustTokenPrivileges(token.Get(), FALSE, &before, 0, NULL, NULL);
    return error;
}
