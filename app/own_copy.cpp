#include "app/own_copy.h"

#include <tlhelp32.h>

#include "app/relocate.h"
#include "app/relocation_rules.h"
#include "base/holders.h"
#include "base/log_texts.h"
#include "base/path_rules.h"
#include "base/text_rules.h"
#include "uninstall/restart_removal.h"
#include "uninstall/restart_rules.h"

// Splits path into its folder (written into folder, kModulePathChars) and
// returns its file name inside path; NULL without a folder part.
static const wchar_t* SplitFolder(const wchar_t* path, wchar_t* folder) {
    if (!CopyText(folder, kModulePathChars, path)) return NULL;
    size_t n = TextLength(folder);
    while (n > 0 && folder[n - 1] != L'\\') n--;
    if (n == 0) return NULL;
    folder[n - 1] = 0;
    return path + n;
}

// Schedules the files of folder (kModulePathChars) that bear a unique
// removal name (program files moved here by a run); true when the folder
// holds nothing but those and the file named keep.
static bool ScheduleMovedFiles(wchar_t* folder, const wchar_t* keep, RestartLog* log) {
    size_t length = TextLength(folder);
    if (!AppendText(folder, kModulePathChars, L"\\*")) return false;
    WIN32_FIND_DATAW found;
    ScopedFind listing(FindFirstFileW(folder, &found));
    folder[length] = 0;
    if (!listing.IsSet()) return false;
    bool alone = true;
    do {
        if (IsDotEntry(found.cFileName) || lstrcmpiW(found.cFileName, keep) == 0) continue;
        if (!ParseRemovalName(found.cFileName, NULL)) {
            alone = false;
            continue;
        }
        if (!AppendText(folder, kModulePathChars, L"\\") || !AppendText(folder, kModulePathChars, found.cFileName) ||
            !ScheduleRemovalAtRestart(folder, log))
            alone = false;
        folder[length] = 0;
    } while (FindNextFileW(listing.Get(), &found));
    return alone;
}

void ScheduleOwnCopyRemoval() {
    // Once: at the run's end in the window, before a restart, at the
    // session's end or at the program's end, from the worker's thread or
    // the window's.
    static volatile LONG scheduled = 0;
    if (InterlockedExchange(&scheduled, 1)) return;
    wchar_t modulePath[kModulePathChars] = {};
    DWORD n = GetModuleFileNameW(NULL, modulePath, kModulePathChars);
    if (n == 0 || n >= kModulePathChars || !IsRelocatedCopy(modulePath)) return;

    // The maker's folder: the copy's path without its file name.
    wchar_t folder[kModulePathChars];
    const wchar_t* fileName = SplitFolder(modulePath, folder);
    if (!fileName) return;
    RestartLog log = {kTagStartup, 0};
    // Asked before the copy is scheduled: scheduling renames it.
    bool alone = ScheduleMovedFiles(folder, fileName, &log);
    if (!ScheduleRemovalAtRestart(modulePath, &log)) return;
    if (alone) ScheduleRemovalAtRestart(folder, &log);
    FinishRestartLog(&log);
}

// The path of the program file the process with the given id runs from.
static bool ProcessProgram(DWORD id, wchar_t* out) {
    ScopedHandle modules(CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, id));
    if (!modules.IsSet() || modules.Get() == INVALID_HANDLE_VALUE) return false;
    MODULEENTRY32W module = {};
    module.dwSize = sizeof(module);
    // The first module of a process is its program.
    return Module32FirstW(modules.Get(), &module) && CopyText(out, kModulePathChars, module.szExePath);
}

// The id of the process that started this one; 0 when unknown.
static DWORD ParentProcessId() {
    ScopedHandle processes(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!processes.IsSet() || processes.Get() == INVALID_HANDLE_VALUE) return 0;
    PROCESSENTRY32W entry = {};
    entry.dwSize = sizeof(entry);
    DWORD self = GetCurrentProcessId();
    for (BOOL more = Process32FirstW(processes.Get(), &entry); more; more = Process32NextW(processes.Get(), &entry))
        if (entry.th32ProcessID == self) return entry.th32ParentProcessID;
    return 0;
}

bool FindWaitingProgram(const wchar_t* installDir, wchar_t* program, wchar_t* target) {
    program[0] = 0;
    target[0] = 0;
    DWORD parent = ParentProcessId();
    wchar_t parentProgram[kModulePathChars];
    if (!parent || !ProcessProgram(parent, parentProgram)) return false;
    wchar_t parentFolder[kModulePathChars];
    const wchar_t* name = SplitFolder(parentProgram, parentFolder);
    // Only this program's own file in the install directory: the one the
    // uninstall entry starts, waiting for its copy.
    if (!name || lstrcmpiW(name, L"cleanup.exe") != 0 || !ProgramInsideInstallDir(installDir, parentProgram))
        return false;
    wchar_t copy[kRelocatePathChars];
    if (!RelocationTargetPath(copy)) return false;
    if (!ComposeRemovalName(copy, GetTickCount() ^ (parent << 16), target, kModulePathChars)) return false;
    return CopyText(program, kModulePathChars, parentProgram);
}
