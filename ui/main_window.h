// ui/ owns everything the user sees: the window state shared with the
// worker (window_state), the UI language (ui_language), the main window
// (this file) and its painting (paint), the resource identifiers
// (resource.h; the resources themselves in res/), the interactive run
// (interactive) and the worker thread behind the Uninstall button
// (uninstall_worker), which runs the uninstall sequence and keeps the window
// up to date. It uses uninstall/, base/ and log/, never app/.
//
// This file: the uninstaller's only window, a borderless, layered,
// drop-shadowed top-level window with four owner-drawn buttons and a
// progress bar.
#pragma once
#include <windows.h>

void RegisterMainWindowClass(HINSTANCE instance);
bool CreateMainWindow(HINSTANCE instance, int showCommand);
// The dots per inch the window is drawn for (see main_window.cpp).
int WindowDpi(HWND window);
LRESULT CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
void LayoutControls();
void StartUninstall();
void ExitApplication();

// Called for each key pressed in the window: the first one shows the focus.
void NoteKeyboardUse();

// Keeps serving the thread's messages until the worker thread, if one was
// started, has ended. The worker sends messages to the windows of this
// thread, so waiting for it without serving them would block both.
void WaitForWorker();
