/*
 * Runs a program to its end and ends running programs by executable path. RunProgram waits first,
 * then posts WM_CLOSE through CloseWindowsOf, and kills only if 5 s more do not help. KillByPath
 * goes through the ids from ProcessIds and compares each full path, so a program of the same name
 * in another folder is left alone.
 */
#include "program_support.h"

#include <psapi.h>

#include <vector>

#include "support.h"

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
    // The path is passed as the application name too, so exactly that file is started and no
    // search takes place.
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
    // Read after the waits, so it is the program's own code or, for a killed one, 99.
    GetExitCodeProcess(pi.hProcess, &run.exitCode);
    CloseHandle(pi.hProcess);
    return run;
}

void KillByPath(const std::wstring& exePath) {
    typedef BOOL(WINAPI * QueryImageFn)(HANDLE, DWORD, LPWSTR, PDWORD);
    QueryImageFn query =
        (QueryImageFn)(void*)GetProcAddress(GetModuleHandleW(L"kernel32"), "QueryFullProcessImageNameW");
    for (DWORD id : ProcessIds(nullptr)) {
        // One handle serves to name, kill and wait for the process, so all these rights are asked
        // for at once; a process that refuses them is skipped.
        HANDLE p = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE | PROCESS_QUERY_INFORMATION | PROCESS_VM_READ,
                               FALSE, id);
        if (!p) continue;
        wchar_t path[MAX_PATH] = {0};
        DWORD size = MAX_PATH;
        bool named = query ? query(p, 0, path, &size) != 0 : GetModuleFileNameExW(p, NULL, path, MAX_PATH) != 0;
        if (named && lstrcmpiW(path, exePath.c_str()) == 0) {
            TerminateProcess(p, 99);
            // Up to 5 s for the process to be really gone, since TerminateProcess does not wait
            // for that.
            WaitForSingleObject(p, 5000);
        }
        CloseHandle(p);
    }
}

}  // namespace ts
