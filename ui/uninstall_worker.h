// The worker thread behind the Uninstall button: it runs the uninstall
// sequence and keeps the window up to date meanwhile (progress timer,
// progress bar, status text, busy flag, the done message).
#pragma once
#include <windows.h>

#include "uninstall/sequence.h"

// The product's display name (string IDS_APP_TITLE) in the calling thread's
// language, whole, into out (cap characters). False, out empty, when the
// string is missing, holds a NUL or does not fit.
bool LoadDisplayName(HINSTANCE instance, wchar_t* out, int cap);

// What the sequence needs, gathered on the thread that will run it: the UI
// language applied to that thread, the install record read and the display
// name loaded from instance.
void PrepareUninstall(HINSTANCE instance, UninstallInputs* inputs);

// The status text (a string id) that tells the user how a run ended.
UINT StatusTextFor(UninstallOutcome outcome);

// The thread routine StartUninstall starts (parameter unused, result 0).
// Towards the window, in this order: the progress timer is set; the bar is
// shown at 0 when the sequence reaches its visible part; at the end the
// status text is replaced and repainted, busy is cleared, the bar is set to
// 100, the timer killed and WM_UNINSTALL_DONE posted. A run that finds no
// install directory only kills the timer and posts WM_UNINSTALL_DONE.
DWORD WINAPI UninstallWorker(LPVOID parameter);
