#include "uninstall/process_ops.h"

#include <tlhelp32.h>

#include "base/code_page.h"
#include "base/holders.h"
#include "base/log_texts.h"
#include "base/text_rules.h"
#include "log/log.h"
#include "uninstall/folder_guard.h"
#include "uninstall/process_rules.h"

#ifndef PROCESS_QUERY_LIMITED_INFORMATION
#define PROCESS_QUERY_LIMITED_INFORMATION 0x1000
#endif

static const size_t kExeNameChars = MAX_PATH;

// name in capitals into upper (kExeNameChars); false when it doesn't fit.
// The file system ignores letter case in this way, so "ORVANTA.EXE" is the
// same program file as "Orvanta.exe".
static bool ToUpperName(const wchar_t* name, wchar_t* upper) {
    if (!CopyText(upper, kExeNameChars, name)) return false;
    CharUpperBuffW(upper, (DWORD)TextLength(upper));
    return true;
}

static TerminateFunction g_terminate = NULL;

void SetTerminateFunction(TerminateFunction terminate) { g_terminate = terminate; }

// Terminates the process and waits for its end. A process's files are free
// only once it has ended: the wait needs SYNCHRONIZE beside the terminate
// right. True when it has ended within the wait (also when it was already
// ending and refused the termination).
static bool EndProcess(DWORD id) {
    ScopedHandle process(OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, id));
    if (!process.IsSet()) return false;
    bool asked = (g_terminate ? g_terminate : TerminateProcess)(process.Get(), 4) != FALSE;
    return WaitForSingleObject(process.Get(), asked ? kProcessEndWaitMs : 0) == WAIT_OBJECT_0;
}

static void LogTerminated(const wchar_t* name, bool ended) {
    // The name as the log shows it; a name too long for the buffer is cut at
    // a character boundary by the conversion.
    char narrowName[260] = {};
    WideToAnsi(name, narrowName, sizeof(narrowName));
    LogInfo(kTagTerminate, ended ? kLogTerminateOk : kLogTerminateFailed, narrowName);
}

bool TerminateProcessByName(const wchar_t* name) {
    ScopedHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot.IsSet()) return false;

    // Only the whole file name counts: "MyOrvanta.exe" is someone else's.
    wchar_t wanted[kExeNameChars];
    bool canMatch = name && name[0] && ToUpperName(name, wanted);

    // Every match is tried: one that can't be opened (another user's, or a
    // protected process) must not keep the others running.
    bool allEnded = true;
    PROCESSENTRY32W entry = {};
    entry.dwSize = sizeof(entry);
    BOOL have = Process32FirstW(snapshot.Get(), &entry);
    while (have) {
        wchar_t running[kExeNameChars];
        if (canMatch && ToUpperName(entry.szExeFile, running) && CompareOrdinal(running, wanted) == 0 &&
            entry.th32ProcessID != 0 && entry.th32ProcessID != GetCurrentProcessId() &&
            !EndProcess(entry.th32ProcessID))
            allEnded = false;
        have = Process32NextW(snapshot.Get(), &entry);
    }

    LogTerminated(name, allEnded);
    return allEnded;
}

// QueryFullProcessImageNameW (Vista and later; Windows XP lacks it): looked
// up once.
typedef BOOL(WINAPI* ImageNameFn)(HANDLE, DWORD, LPWSTR, PDWORD);
static ImageNameFn ImageNameFunction() {
    static bool looked = false;
    static ImageNameFn fn = NULL;
    if (!looked) {
        HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
        fn = kernel ? (ImageNameFn)(void*)GetProcAddress(kernel, "QueryFullProcessImageNameW") : NULL;
        looked = true;
    }
    return fn;
}

// The full path of the program the process runs from, into out
// (kGuardPathChars); false when it can't be read. The handle pins the
// process id while the program is looked up and stopped. From Vista on the
// system names the program of any process, 64-bit ones too, with the least
// right there is; on Windows XP the process's first module is its program.
static bool ProcessProgramPath(DWORD id, ScopedHandle* pin, wchar_t* out) {
    ImageNameFn imageName = ImageNameFunction();
    pin->Reset(OpenProcess(imageName ? PROCESS_QUERY_LIMITED_INFORMATION : PROCESS_QUERY_INFORMATION, FALSE, id));
    if (!pin->IsSet()) return false;
    if (imageName) {
        DWORD size = (DWORD)kGuardPathChars;
        return imageName(pin->Get(), 0, out, &size) && size > 0 && size < (DWORD)kGuardPathChars;
    }
    ScopedHandle modules(CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, id));
    if (!modules.IsSet()) return false;
    MODULEENTRY32W module = {};
    module.dwSize = sizeof(module);
    return Module32FirstW(modules.Get(), &module) && CopyText(out, kGuardPathChars, module.szExePath);
}

bool TerminateProcessesInFolder(const wchar_t* folder, const wchar_t* spared) {
    wchar_t canonicalFolder[kGuardPathChars];
    if (!CanonicalFolderPath(folder, canonicalFolder, kGuardPathChars)) return true;
    wchar_t canonicalSpared[kGuardPathChars] = {};
    if (spared && spared[0] && !CanonicalFolderPath(spared, canonicalSpared, kGuardPathChars))
        canonicalSpared[0] = 0;

    ScopedHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot.IsSet()) return false;
    bool allEnded = true;
    DWORD own = GetCurrentProcessId();
    PROCESSENTRY32W entry = {};
    entry.dwSize = sizeof(entry);
    for (BOOL have = Process32FirstW(snapshot.Get(), &entry); have; have = Process32NextW(snapshot.Get(), &entry)) {
        DWORD id = entry.th32ProcessID;
        if (id == 0 || id == own) continue;
        ScopedHandle pin;
        wchar_t program[kGuardPathChars];
        wchar_t canonicalProgram[kGuardPathChars];
        if (!ProcessProgramPath(id, &pin, program) ||
            !CanonicalFolderPath(program, canonicalProgram, kGuardPathChars) ||
            !StopsWithFolder(id, own, canonicalProgram, canonicalFolder, canonicalSpared))
            continue;
        bool ended = EndProcess(id);
        LogTerminated(entry.szExeFile, ended);
        allEnded = allEnded && ended;
    }
    return allEnded;
}
