#include "ui/uninstall_worker.h"

#include <commctrl.h>

#include "base/pause.h"
#include "base/text_rules.h"
#include "log/log.h"
#include "ui/resource.h"
#include "ui/ui_language.h"
#include "ui/window_state.h"

static const UINT kProgressPeriodMs = 1000;
static const DWORD kSuccessPauseMs = 1000;

bool LoadDisplayName(HINSTANCE instance, wchar_t* out, int cap) {
    if (!out || cap <= 0) return false;
    out[0] = 0;
    // The whole string's length first: a text cut to the buffer would name
    // another item.
    const wchar_t* whole = NULL;
    int length = LoadStringW(instance, IDS_APP_TITLE, (LPWSTR)&whole, 0);
    if (length <= 0 || length >= cap) return false;
    LoadStringW(instance, IDS_APP_TITLE, out, cap);
    if (TextLength(out) == (size_t)length) return true;
    out[0] = 0;
    return false;
}

void PrepareUninstall(HINSTANCE instance, UninstallInputs* inputs) {
    // Strings this thread loads (the display name, the final status text)
    // follow the same rule as the main thread's.
    ApplyUiLanguage();
    ReadInstallRecord(inputs);
    LoadDisplayName(instance, inputs->displayName, kDisplayNameChars);
}

UINT StatusTextFor(UninstallOutcome outcome) {
    switch (outcome) {
    case kUninstallFailed: return IDS_STATUS_FAILURE;
    case kUninstallAtRestart: return IDS_STATUS_RESTART;
    default: return IDS_STATUS_SUCCESS;
    }
}

// The bar appears at 0; the timer's ticks move it on from there. It is set
// to 0 while still hidden: the ticks have moved the hidden bar since the
// press, and shown first it would paint that fill before falling back.
static void ShowProgressBar(void* progressBar) {
    SendMessageW((HWND)progressBar, PBM_SETPOS, 0, 0);
    ShowWindow((HWND)progressBar, SW_SHOW);
}

// The failure's second line in the UI language: how many items stayed and
// the folder of the log that names them.
static void ComposeFailureDetail(int itemsLeft) {
    wchar_t format[kStatusLoadChars] = {};
    wchar_t folder[MAX_PATH] = {};
    LoadStringW(g_windowState.instance, IDS_FAILURE_DETAIL, format, kStatusLoadChars);
    const wchar_t* path = LogFilePath();
    if (path && CopyText(folder, MAX_PATH, path)) {
        size_t n = TextLength(folder);
        while (n > 0 && folder[n - 1] != L'\\') n--;
        folder[n > 0 ? n - 1 : 0] = 0;
    }
    // The format's own text, at most 99 characters, and a folder of at most
    // MAX_PATH fit kStatusTextChars + MAX_PATH; the line is cut to the buffer.
    wchar_t line[kStatusTextChars + MAX_PATH] = {};
    wsprintfW(line, format, itemsLeft, folder);
    line[kStatusTextChars - 1] = 0;
    CopyText(g_windowState.detailText, kStatusTextChars, line);
}

DWORD WINAPI UninstallWorker(LPVOID) {
    HWND mainWindow = g_windowState.mainWindow;
    HWND progressBar = g_windowState.progressBar;

    SetTimer(mainWindow, IDT_PROGRESS, kProgressPeriodMs, NULL);
    UninstallInputs inputs = {};
    inputs.keepUserData = g_windowState.keepUserData;
    PrepareUninstall(g_windowState.instance, &inputs);
    UninstallProgress progress = {(void*)progressBar, ShowProgressBar, 0};
    UninstallOutcome outcome = RunUninstallSequence(inputs, progress);
    // Whatever the next restart must remove is scheduled before the final
    // words: from an ending that waits, the person may restart Windows
    // from elsewhere, which ends the program at any moment.
    if (g_windowState.beforeRestart) g_windowState.beforeRestart();

    if (outcome != kUninstallNothingToDo) {
        if (outcome == kUninstallFailed) ComposeFailureDetail(progress.itemsLeft);
        LoadStatusText(StatusTextFor(outcome));
        InvalidateStatusLine();
        if (outcome == kUninstallSucceeded) {
            // Shown during the pause: the window ends at WM_UNINSTALL_DONE,
            // which it receives before the repaint that the request after
            // the pause asks for.
            Pause(kSuccessPauseMs);
            InvalidateStatusLine();
        } else {
            // The window waits for the person: its buttons come back with
            // the done message.
            g_windowState.ending = outcome == kUninstallAtRestart ? kEndingRestart : kEndingFailure;
        }
        g_windowState.busy = false;
        SendMessageW(progressBar, PBM_SETPOS, 100, 0);
    }
    KillTimer(mainWindow, IDT_PROGRESS);
    PostMessageW(mainWindow, WM_UNINSTALL_DONE, 0, 0);
    return 0;
}
