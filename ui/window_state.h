// The process-wide record shared by start-up, the main window, painting and
// the uninstall worker, and the two identifiers the worker and window share.
#pragma once
#include <windows.h>

#include <cstdint>

const UINT_PTR IDT_PROGRESS = 1;
const UINT WM_UNINSTALL_DONE = WM_USER + 201;  // 1225

struct WindowState {
    HINSTANCE instance;
    wchar_t title[100];
    wchar_t className[100];
    HWND mainWindow;
    HWND minimizeButton;
    HWND closeButton;
    HWND uninstallButton;
    HWND cancelButton;
    HWND progressBar;
    ULONG_PTR gdiplusToken;
    wchar_t statusText[256];
    volatile bool busy;
    HANDLE workerThread;
    int32_t timerTicks;
    int32_t clientWidth;
    int32_t clientHeight;
    DRAWITEMSTRUCT* drawItem;
};

extern WindowState g_windowState;

// Marks the lower part of the main window (from y 180) for repaint.
void InvalidateStatusLine();
