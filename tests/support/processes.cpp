/*
 * Starts processes, waits on their handles and ends them, found by handle, id or executable path.
 * RunProgram and RunUntilWindow start through Start and share CloseOrKill, which asks with
 * WM_CLOSE before it kills. The path functions go from ProcessIds through IdsOfPath to the
 * matching processes. Windows are matched by process id, which stays tied to the process while a
 * handle to it is open. Separately, ChildMode constructors fill a table from which RunChildMode
 * picks a function by name.
 */
#include "processes.h"

#include <psapi.h>
#include <tlhelp32.h>

#include <cstring>

#include "base/holders.h"
#include "files.h"

namespace ts {

HANDLE Start(const std::wstring& commandLine, const wchar_t* workDir, DWORD* processId,
             SECURITY_ATTRIBUTES* processSecurity) {
    STARTUPINFOW si = {};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi = {};
    // CreateProcessW may write into its command line, so it gets a writable, terminated copy
    // rather than the caller's string.
    std::vector<wchar_t> cmd(commandLine.begin(), commandLine.end());
    cmd.push_back(0);
    // With no application name given, the program is taken from the start of the command line: a
    // path with spaces must come quoted.
    if (!CreateProcessW(NULL, cmd.data(), processSecurity, NULL, FALSE, 0, NULL, workDir, &si, &pi)) return NULL;
    CloseHandle(pi.hThread);
    if (processId) *processId = pi.dwProcessId;
    return pi.hProcess;
}

// True means that the program ended in time, not that it succeeded: one that exits with 3 gives
// true and a code of 3. When the start fails, exitCode is left untouched.
bool RunAndWait(const std::wstring& commandLine, DWORD timeoutMs, DWORD* exitCode, const wchar_t* workDir) {
    ScopedHandle p(Start(commandLine, workDir));
    if (!p.IsSet()) return false;
    bool ended = WaitForSingleObject(p.Get(), timeoutMs) == WAIT_OBJECT_0;
    if (!ended) TerminateProcess(p.Get(), 99);
    DWORD code = 0;
    GetExitCodeProcess(p.Get(), &code);
    if (exitCode) *exitCode = code;
    return ended;
}

HANDLE StartRecorded(const std::wstring& exePath, const std::wstring& arguments) {
    std::wstring runs = exePath + L".runs";
    // The file may hold lines of earlier runs, so they are counted before the start: with two
    // there, the wait is for the count to change from two.
    size_t before = ReadLines(runs).size();
    std::wstring commandLine = L"\"" + exePath + L"\"";
    if (!arguments.empty()) commandLine += L" " + arguments;
    HANDLE process = Start(commandLine);
    if (!process) return NULL;
    // Gives up after 200 * 25 ms = 5 s and still returns the handle, so a handle alone does not
    // prove that the start was recorded.
    for (int i = 0; i < 200 && ReadLines(runs).size() == before; i++) Sleep(25);
    return process;
}

bool Ended(HANDLE process, DWORD waitMs) { return WaitForSingleObject(process, waitMs) == WAIT_OBJECT_0; }

std::vector<DWORD> ProcessIds(const wchar_t* exeName) {
    std::vector<DWORD> ids;
    ScopedHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot.IsSet()) return ids;
    PROCESSENTRY32W entry = {};
    // Process32FirstW fails unless the size is set beforehand.
    entry.dwSize = sizeof(entry);
    for (BOOL more = Process32FirstW(snapshot.Get(), &entry); more; more = Process32NextW(snapshot.Get(), &entry)) {
        // Id 0 is the idle process. Leaving out this process keeps KillByPath from ending the test
        // itself.
        if (entry.th32ProcessID == 0 || entry.th32ProcessID == GetCurrentProcessId()) continue;
        if (!exeName || _wcsicmp(entry.szExeFile, exeName) == 0) ids.push_back(entry.th32ProcessID);
    }
    return ids;
}

static BOOL CALLBACK PostClose(HWND window, LPARAM param) {
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    if (pid == (DWORD)param) PostMessageW(window, WM_CLOSE, 0, 0);
    // TRUE keeps the enumeration going, since a process can own several top-level windows.
    return TRUE;
}

void CloseWindowsOf(DWORD processId) { EnumWindows(PostClose, (LPARAM)processId); }

// Closes the process's windows; kills it if that does not end it within 5 s.
static void CloseOrKill(HANDLE process, DWORD processId) {
    CloseWindowsOf(processId);
    if (WaitForSingleObject(process, 5000) != WAIT_OBJECT_0) {
        TerminateProcess(process, 99);
        // Without this wait the caller could read STILL_ACTIVE (259) in place of the final exit
        // code.
        WaitForSingleObject(process, 5000);
    }
}

ProgramRun RunProgram(const std::wstring& exePath, DWORD waitMs, const wchar_t* workDir) {
    ProgramRun run = {false, false, 0};
    DWORD id = 0;
    ScopedHandle process(Start(L"\"" + exePath + L"\"", workDir, &id));
    if (!process.IsSet()) return run;
    run.started = true;
    run.endedByItself = WaitForSingleObject(process.Get(), waitMs) == WAIT_OBJECT_0;
    if (!run.endedByItself) CloseOrKill(process.Get(), id);
    GetExitCodeProcess(process.Get(), &run.exitCode);
    return run;
}

struct WindowSearch {
    DWORD processId;
    bool found;
};

static BOOL CALLBACK FindMainWindow(HWND window, LPARAM p) {
    WindowSearch* search = (WindowSearch*)p;
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    wchar_t className[64] = {0};
    GetClassNameW(window, className, 64);
    // "#32770" is the window class of standard dialogs as well as message boxes, so a program
    // whose main window is such a dialog does not count as showing one.
    if (owner == search->processId && IsWindowVisible(window) && wcscmp(className, L"#32770") != 0)
        search->found = true;
    return TRUE;
}

// A visible top-level window of the process other than a message box.
static bool ShowsMainWindow(DWORD processId) {
    WindowSearch search = {processId, false};
    EnumWindows(FindMainWindow, (LPARAM)&search);
    return search.found;
}

bool WaitForMainWindow(HANDLE process, DWORD processId, DWORD waitMs) {
    for (DWORD waited = 0; waited < waitMs; waited += 50) {
        if (ShowsMainWindow(processId)) return true;
        // The wait on the process serves as the 50 ms pause too, so a program that ends early is
        // noticed without using up waitMs.
        if (WaitForSingleObject(process, 50) == WAIT_OBJECT_0) return false;
    }
    return ShowsMainWindow(processId);
}

ProgramRun RunUntilWindow(const std::wstring& exePath, DWORD waitMs) {
    ProgramRun run = {false, false, 0};
    DWORD id = 0;
    ScopedHandle process(Start(L"\"" + exePath + L"\"", nullptr, &id));
    if (!process.IsSet()) return run;
    run.started = true;
    // The result is not needed: window shown, time up or process ended, the zero wait below tells
    // whether anything is left to close.
    WaitForMainWindow(process.Get(), id, waitMs);
    run.endedByItself = WaitForSingleObject(process.Get(), 0) == WAIT_OBJECT_0;
    if (!run.endedByItself) CloseOrKill(process.Get(), id);
    GetExitCodeProcess(process.Get(), &run.exitCode);
    return run;
}

// Ids of the running processes whose executable path equals exePath (any
// case).
static std::vector<DWORD> IdsOfPath(const std::wstring& exePath) {
    typedef BOOL(WINAPI * QueryImageFn)(HANDLE, DWORD, LPWSTR, PDWORD);
    // Looked up at run time because Windows before Vista lacks it, and a direct import would keep
    // the program from loading there. GetModuleFileNameExW is the fallback, and needs the
    // PROCESS_VM_READ right asked for below.
    QueryImageFn query =
        (QueryImageFn)(void*)GetProcAddress(GetModuleHandleW(L"kernel32"), "QueryFullProcessImageNameW");
    std::vector<DWORD> ids;
    for (DWORD id : ProcessIds(nullptr)) {
        ScopedHandle p(OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, id));
        // A process that refuses to be opened is passed over, so it never matches a path.
        if (!p.IsSet()) continue;
        wchar_t path[MAX_PATH] = {0};
        DWORD size = MAX_PATH;
        bool named = query ? query(p.Get(), 0, path, &size) != 0
                           : GetModuleFileNameExW(p.Get(), NULL, path, MAX_PATH) != 0;
        if (named && lstrcmpiW(path, exePath.c_str()) == 0) ids.push_back(id);
    }
    return ids;
}

bool WaitForWindowOfPath(const std::wstring& exePath, DWORD waitMs) {
    // The loop looks before it checks the time, so waitMs = 0 still looks once; 250 looks at 0,
    // 100, 200 and 300 ms. The ids are gathered anew each round, so a process that starts during
    // the wait is found.
    for (DWORD waited = 0;; waited += 100) {
        for (DWORD id : IdsOfPath(exePath))
            if (ShowsMainWindow(id)) return true;
        if (waited >= waitMs) return false;
        Sleep(100);
    }
}

void KillByPath(const std::wstring& exePath) {
    // The ids are gathered once: a copy started after that is not ended.
    for (DWORD id : IdsOfPath(exePath)) {
        ScopedHandle p(OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, id));
        if (!p.IsSet()) continue;
        TerminateProcess(p.Get(), 99);
        // An executable cannot be deleted while it runs, so callers that remove its folder next,
        // as StartupFixture does, depend on this wait.
        WaitForSingleObject(p.Get(), 5000);
    }
}

// ---- child modes ----

struct ChildEntry {
    const char* name;
    ChildMain main;
};
static const int kMaxChildModes = 8;

// Filled by static objects before main runs; a function-local table is
// initialised at its first use, whatever the order of the objects.
static ChildEntry* ChildTable(int** count) {
    static ChildEntry table[kMaxChildModes];
    static int used = 0;
    *count = &used;
    return table;
}

ChildMode::ChildMode(const char* name, ChildMain main) {
    int* count = nullptr;
    ChildEntry* table = ChildTable(&count);
    // Modes past the eighth are not stored, and RunChildMode answers 255 for them.
    if (*count < kMaxChildModes) table[(*count)++] = {name, main};
}

int RunChildMode(const char* name) {
    int* count = nullptr;
    ChildEntry* table = ChildTable(&count);
    // If a name is registered twice, the first entry wins.
    for (int i = 0; i < *count; i++)
        if (strcmp(table[i].name, name) == 0) return table[i].main();
    return 255;
}

std::wstring ChildCommandLine(const std::wstring& exePath, const char* name) {
    return L"\"" + exePath + L"\" --child=" + Wide(name);
}

}  // namespace ts
