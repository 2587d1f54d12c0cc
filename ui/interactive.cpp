#include "ui/interactive.h"

#include "base/log_texts.h"
#include "log/log.h"
#include "ui/gdiplus_flat.h"
#include "ui/main_window.h"
#include "ui/resource.h"
#include "ui/ui_language.h"
#include "ui/window_state.h"

int RunInteractive(HINSTANCE instance, int showCommand, bool keepUserData) {
    g_windowState.keepUserData = keepUserData;
    ApplyUiLanguage();
    LoadStringW(instance, IDS_APP_TITLE, g_windowState.title, 100);
    LoadStringW(instance, IDS_WINDOW_CLASS, g_windowState.className, 100);
    RegisterMainWindowClass(instance);

    GdiplusStartupInputFlat input = {};
    input.GdiplusVersion = 1;
    GdiplusStartup(&g_windowState.gdiplusToken, &input, NULL);

    if (!CreateMainWindow(instance, showCommand)) {
        LogError(kTagStartup, kLogNoWindow, GetLastError());
        return 0;
    }
    HACCEL accelerators = LoadAcceleratorsW(instance, MAKEINTRESOURCEW(IDR_MAIN));

    MSG msg = {};
    BOOL got = FALSE;
    while ((got = GetMessageW(&msg, NULL, 0, 0)) > 0) {
        if (msg.message == WM_KEYDOWN) NoteKeyboardUse();
        // The window's keys as a dialog's: Tab, Shift+Tab and the arrows move
        // the focus, Enter and Escape come as IDOK and IDCANCEL commands.
        if (!TranslateAcceleratorW(msg.hwnd, accelerators, &msg) &&
            !IsDialogMessageW(g_windowState.mainWindow, &msg)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    // Closed while the worker still runs: it finishes first, so the log and
    // the window state it uses stay alive until it has ended.
    WaitForWorker();
    // A failed fetch (-1) leaves msg holding an earlier message: exit 0.
    return got == 0 ? (int)msg.wParam : 0;
}
