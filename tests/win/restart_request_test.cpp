// The real restart request, and the shutdown privilege it enables for the
// request alone, read back from the process's token afterwards. Under Wine
// the request starts the prefix's wineboot.exe ("--end-session" for a
// restart that is not forced): here a recording stand-in takes its place
// (Wine's own load-order setting asks for the file's own code rather than
// Wine's built-in one), or the file is missing and the request fails.
// Nothing restarts.
#include <doctest/doctest.h>

#include <string>

#include <windows.h>

#include "files.h"
#include "processes.h"
#include "ui/restart_request.h"

// Whether the process's token holds the shutdown privilege enabled; present
// tells whether it holds it at all.
static bool ShutdownEnabled(bool* present = nullptr) {
    if (present) *present = false;
    HANDLE token = NULL;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
    LUID shutdown = {};
    LookupPrivilegeValueW(NULL, SE_SHUTDOWN_NAME, &shutdown);
    DWORD size = 0;
    GetTokenInformation(token, TokenPrivileges, NULL, 0, &size);
    std::string buffer(size ? size : 1, '\0');
    bool enabled = false;
    if (size && GetTokenInformation(token, TokenPrivileges, &buffer[0], size, &size)) {
        const TOKEN_PRIVILEGES* privileges = (const TOKEN_PRIVILEGES*)buffer.data();
        for (DWORD i = 0; i < privileges->PrivilegeCount; i++) {
            const LUID_AND_ATTRIBUTES& p = privileges->Privileges[i];
            if (p.Luid.LowPart != shutdown.LowPart || p.Luid.HighPart != shutdown.HighPart) continue;
            if (present) *present = true;
            enabled = (p.Attributes & SE_PRIVILEGE_ENABLED) != 0;
        }
    }
    CloseHandle(token);
    return enabled;
}

static bool SetShutdown(bool enabled) {
    HANDLE token = NULL;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES, &token)) return false;
    TOKEN_PRIVILEGES wanted = {};
    wanted.PrivilegeCount = 1;
    wanted.Privileges[0].Attributes = enabled ? SE_PRIVILEGE_ENABLED : 0;
    bool ok = LookupPrivilegeValueW(NULL, SE_SHUTDOWN_NAME, &wanted.Privileges[0].Luid) &&
              AdjustTokenPrivileges(token, FALSE, &wanted, 0, NULL, NULL) && GetLastError() == ERROR_SUCCESS;
    CloseHandle(token);
    return ok;
}

// Wine's load-order setting of the prefix: the program file wineboot.exe
// runs as the file it is, not as Wine's built-in wineboot.
static const wchar_t kOverrides[] = L"Software\\Wine\\DllOverrides";

// The prefix's wineboot.exe moved aside for the case, the setting made, and
// both put back however the case ends: a wineserver that starts anew runs
// wineboot.
struct SystemWineboot {
    std::wstring path, kept;
    bool moved = false;
    SystemWineboot() {
        wchar_t system[MAX_PATH] = {};
        GetSystemDirectoryW(system, MAX_PATH);
        path = std::wstring(system) + L"\\wineboot.exe";
        kept = path + L".kept";
        if (!ts::Exists(kept)) moved = MoveFileW(path.c_str(), kept.c_str()) != 0;
        else moved = DeleteFileW(path.c_str()) || !ts::Exists(path);  // an earlier run's stand-in
        HKEY key = NULL;
        static const wchar_t kNative[] = L"native";
        if (RegCreateKeyExW(HKEY_CURRENT_USER, kOverrides, 0, NULL, 0, KEY_SET_VALUE, NULL, &key, NULL) ==
            ERROR_SUCCESS) {
            moved = RegSetValueExW(key, L"wineboot.exe", 0, REG_SZ, (const BYTE*)kNative, sizeof(kNative)) ==
                        ERROR_SUCCESS && moved;
            RegCloseKey(key);
        } else {
            moved = false;
        }
    }
    ~SystemWineboot() {
        ts::KillByPath(path);
        HKEY key = NULL;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, kOverrides, 0, KEY_SET_VALUE, &key) == ERROR_SUCCESS) {
            RegDeleteValueW(key, L"wineboot.exe");
            RegCloseKey(key);
        }
        DeleteFileW((path + L".runs").c_str());
        DeleteFileW((path + L".cwd").c_str());
        if (ts::Exists(kept)) {
            DeleteFileW(path.c_str());
            MoveFileW(kept.c_str(), path.c_str());
        }
    }
};

TEST_CASE("the real restart request puts the shutdown privilege back as it was, whether the system takes it or not") {
    bool present = false;
    ShutdownEnabled(&present);
    REQUIRE(present);  // Wine's and an administrator's token hold it, disabled
    struct Case {
        const char* what;
        bool standIn;        // a wineboot.exe that takes the request
        bool enabledBefore;  // the privilege was on before the request
    } cases[] = {
        {"the system takes the request", true, false},
        {"the system can't take it: no wineboot.exe", false, false},
        {"the privilege was on already: it stays on", true, true},
    };
    for (const Case& c : cases) {
        CAPTURE(c.what);
        SystemWineboot wineboot;
        REQUIRE(wineboot.moved);
        if (c.standIn) REQUIRE(ts::CopyFromBin(L"product_proc.exe", wineboot.path));
        REQUIRE(SetShutdown(c.enabledBefore));
        REQUIRE(ShutdownEnabled() == c.enabledBefore);
        g_restartRequestHook = NULL;
        DWORD result = RequestRestart();
        CHECK(ShutdownEnabled() == c.enabledBefore);
        CHECK((result == ERROR_SUCCESS) == c.standIn);
        if (c.standIn) {
            // The request reached the system: the stand-in's record of its start.
            std::string runs;
            for (int i = 0; i < 200 && runs.empty(); i++, Sleep(50)) runs = ts::ReadBytes(wineboot.path + L".runs");
            CHECK(runs.find("args=--end-session") != std::string::npos);
        }
    }
    SetShutdown(false);
}
