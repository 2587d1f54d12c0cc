#include "program_support.h"

#include <psapi.h>
#include <tlhelp32.h>

#include <vector>

namespace ts {

static BOOL CALLBACK PostClose(HWND window, LPARAM param) {
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    if (pid == (DWORD)param) PostMessageW(window, WM_CLOSE, 0, 0);
    return TRUE;
}

void CloseWindowsOf(DWORD processId) { EnumWindows(PostClose, (LPARAM)processId); }

ProgramRun RunProgram(const std::wstring& exePath, DWORD waitMs, const wchar_t* workDir) {
    ProgramRun run = {false, false, 0};
    STARTUPINFOW si;
    memset(&si, 0, sizeof(si));
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi;
    std::wstring cmd = L"\"" + exePath + L"\"";
    std::vector<wchar_t> buf(cmd.begin(), cmd.end());
    buf.push_back(0);
    if (!CreateProcessW(exePath.c_str(), buf.data(), NULL, NULL, FALSE, 0, NULL, workDir, &si, &pi))
        return run;
    run.started = true;
    CloseHandle(pi.hThread);
    if (WaitForSingleObject(pi.hProcess, waitMs) == WAIT_OBJECT_0) {
        run.endedByItself = true;
    } else {
        CloseWindowsOf(pi.dwProcessId);
        if (WaitForSingleObject(pi.hProcess, 5000) != WAIT_OBJECT_0) {
            TerminateProcess(pi.hProcess, 99);
            WaitForSingleObject(pi.hProcess, 5000);
        }
    }
    GetExitCodeProcess(pi.hProcess, &run.exitCode);
    CloseHandle(pi.hProcess);
    return run;
}

void KillByPath(const std::wstring& exePath) {
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snap == INVALID_HANDLE_VALUE) return;
    PROCESSENTRY32W entry;
    memset(&entry, 0, sizeof(entry));
    entry.dwSize = sizeof(entry);
    for (BOOL more = Process32FirstW(snap, &entry); more; more = Process32NextW(snap, &entry)) {
        if (entry.th32ProcessID == GetCurrentProcessId() || entry.th32ProcessID == 0) continue;
        HANDLE p = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE | PROCESS_QUERY_INFORMATION | PROCESS_VM_READ,
                               FALSE, entry.th32ProcessID);
        if (!p) continue;
        wchar_t path[MAX_PATH] = {0};
        DWORD size = MAX_PATH;
        typedef BOOL(WINAPI * QueryImageFn)(HANDLE, DWORD, LPWSTR, PDWORD);
        QueryImageFn query =
            (QueryImageFn)(void*)GetProcAddress(GetModuleHandleW(L"kernel32"), "QueryFullProcessImageNameW");
        bool named = query ? query(p, 0, path, &size) != 0 : GetModuleFileNameExW(p, NULL, path, MAX_PATH) != 0;
        if (named && lstrcmpiW(path, exePath.c_str()) == 0) {
            TerminateProcess(p, 99);
            WaitForSingleObject(p, 5000);
        }
        CloseHandle(p);
    }
    CloseHandle(snap);
}

}  // namespace ts
