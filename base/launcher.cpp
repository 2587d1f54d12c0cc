#include "base/launcher.h"

#include <windows.h>

#include <shellapi.h>

#include "base/code_page.h"
#include "base/holders.h"
#include "base/log_texts.h"
#include "base/system_info.h"
#include "base/text_rules.h"
#include "log/log.h"

static DWORD g_waitLimitMs = kLaunchWaitMs;

void SetLaunchWaitLimit(unsigned long ms) { g_waitLimitMs = ms ? ms : kLaunchWaitMs; }

// The start itself: logged under loggedName, run as file. The process when
// bWait and the start succeeded (the caller closes it), else NULL;
// *started (when given) says whether the shell made the start.
static HANDLE Start(const wchar_t* loggedName, const wchar_t* file, bool bWait, const wchar_t* parameters,
                    const wchar_t* folder, char* narrowFile, size_t narrowFileBytes, bool* started = NULL) {
    if (started) *started = false;
    if (!parameters) parameters = L"";
    // Narrow copies for the log only; a text too long for 259 bytes is cut
    // at a character boundary by the conversion.
    char narrowParameters[260] = {};
    WideToAnsi(loggedName, narrowFile, (int)narrowFileBytes);
    WideToAnsi(parameters, narrowParameters, sizeof(narrowParameters));
    LogInfo(kTagInstall, kLogLaunch, narrowFile, narrowParameters, bWait ? kLogTrue : kLogFalse);
    if (!file) return NULL;

    SHELLEXECUTEINFOW info = {};
    info.cbSize = sizeof(info);
    info.lpVerb = LaunchVerb();
    // A start that fails stays silent: the shell's error box would hold the
    // calling thread until someone closes it.
    info.fMask = SEE_MASK_FLAG_NO_UI;
    if (bWait) info.fMask |= SEE_MASK_NOCLOSEPROCESS;
    info.lpFile = file;
    info.lpParameters = parameters;
    info.lpDirectory = folder;
    info.nShow = SW_HIDE;
    if (!ShellExecuteExW(&info)) return NULL;
    if (started) *started = true;
    return bWait ? info.hProcess : NULL;
}

static void Launch(const wchar_t* loggedName, const wchar_t* file, bool bWait, const wchar_t* parameters,
                   const wchar_t* folder) {
    char narrowFile[260] = {};
    ScopedHandle process(Start(loggedName, file, bWait, parameters, folder, narrowFile, sizeof(narrowFile)));
    if (!bWait || !process.IsSet()) return;
    if (WaitForSingleObject(process.Get(), g_waitLimitMs) == WAIT_TIMEOUT)
        LogError(kTagInstall, kLogLaunchTimeout, narrowFile, (unsigned long)(g_waitLimitMs / 1000));
}

void LanchApp(const wchar_t* file, bool bWait, const wchar_t* parameters) {
    Launch(file, file, bWait, parameters, NULL);
}

void LanchAppIn(const wchar_t* file, const wchar_t* folder, const wchar_t* parameters) {
    Launch(file, file, false, parameters, folder);
}

WaitedLaunch LanchAppAndWait(const wchar_t* file, const wchar_t* parameters, const wchar_t* folder,
                             unsigned long* exitCode, void* const* held, size_t heldCount) {
    char narrowFile[260] = {};
    bool started = false;
    ScopedHandle process(Start(file, file, true, parameters, folder, narrowFile, sizeof(narrowFile), &started));
    for (size_t i = 0; i < heldCount; i++)
        if (held[i] && held[i] != INVALID_HANDLE_VALUE) CloseHandle(held[i]);
    DWORD code = 0;
    if (!process.IsSet() || WaitForSingleObject(process.Get(), INFINITE) != WAIT_OBJECT_0 ||
        !GetExitCodeProcess(process.Get(), &code)) {
        LogError(kTagInstall, kLogLaunchNoEnd, narrowFile);
        // A shell may hand a start on without a process (through another
        // program, say): made, yet nothing to wait for.
        return started ? kWaitedNotFollowed : kWaitedNotStarted;
    }
    *exitCode = code;
    return kWaitedEnded;
}

bool SystemProgramPath(const wchar_t* name, wchar_t* out, size_t cap) {
    if (!out || cap == 0) return false;
    out[0] = 0;
    UINT n = GetSystemDirectoryW(out, (UINT)cap);
    if (n == 0 || n >= cap) {
        out[0] = 0;
        return false;
    }
    if (AppendText(out, cap, L"\\") && AppendText(out, cap, name)) return true;
    out[0] = 0;
    return false;
}

void LanchSystemApp(const wchar_t* name, bool bWait, const wchar_t* parameters) {
    wchar_t path[MAX_PATH];
    wchar_t file[64];
    bool found = CopyText(file, 64, name) && AppendText(file, 64, L".exe") &&
                 SystemProgramPath(file, path, MAX_PATH);
    Launch(name, found ? path : NULL, bWait, parameters, NULL);
}
