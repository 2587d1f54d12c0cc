#include "base/system_info.h"

#include <windows.h>

#include "base/system_rules.h"

// A failed query leaves 0.0, which every rule reads as an old system.
static void SystemVersion(DWORD* major, DWORD* minor) {
    OSVERSIONINFOW version = {};
    version.dwOSVersionInfoSize = sizeof(version);
    GetVersionExW(&version);
    *major = version.dwMajorVersion;
    *minor = version.dwMinorVersion;
}

bool IsWindows7OrLater() {
    DWORD major = 0;
    DWORD minor = 0;
    SystemVersion(&major, &minor);
    return IsVersion7OrLater(major, minor);
}

bool IsWindowsVistaOrLater() {
    DWORD major = 0;
    DWORD minor = 0;
    SystemVersion(&major, &minor);
    return IsVersionVistaOrLater(major);
}

const wchar_t* LaunchVerb() {
    DWORD major = 0;
    DWORD minor = 0;
    SystemVersion(&major, &minor);
    return LaunchVerbForVersion(major, minor);
}

typedef BOOL(WINAPI* IsWow64ProcessFn)(HANDLE, PBOOL);

// Looked up at run time, as Windows XP before SP2 lacks the entry.
bool RunsUnderWow64() {
    HMODULE kernel = GetModuleHandleW(L"kernel32");
    IsWow64ProcessFn isWow64Process =
        kernel ? (IsWow64ProcessFn)(void*)GetProcAddress(kernel, "IsWow64Process") : NULL;
    if (!isWow64Process) return false;
    BOOL wow64 = 0;
    isWow64Process(GetCurrentProcess(), &wow64);
    return wow64 == 1;
}
