// The uninstaller's only window: a borderless, layered, drop-shadowed
// top-level window with four owner-drawn buttons and a progress bar.
#pragma once
#include <windows.h>

void RegisterMainWindowClass(HINSTANCE instance);
bool CreateMainWindow(HINSTANCE instance, int showCommand);
LRESULT CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
void LayoutControls();
void StartUninstall();
void ExitApplication();

// Keeps serving the thread's messages until the worker thread, if one was
// started, has ended. The worker sends messages to the windows of this
// thread, so waiting for it without serving them would block both.
void WaitForWorker();
