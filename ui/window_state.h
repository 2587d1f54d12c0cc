// The process-wide record shared by start-up, the main window, painting and
// the uninstall worker, and the two identifiers the worker and window share.
#pragma once
#include <windows.h>

#include <cstdint>

const UINT_PTR IDT_PROGRESS = 1;
const UINT WM_UNINSTALL_DONE = WM_USER + 201;  // 1225

const int kStatusTextChars = 256;

// How the window ends once the run is over: at once after the final words
// (success, or nothing to do), or waiting for the person with buttons of
// its own (a restart that finishes the removal; items that stayed).
enum WindowEnding { kEndingNone, kEndingRestart, kEndingFailure };
const int kStatusLoadChars = 100;  // a loaded status text: 99 characters and the NUL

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
    // Draws nothing (the window paints the status line); its text is the
    // status text, for assistive tools, and it labels the progress bar.
    HWND statusLabel;
    // The button that had the focus when the window was last deactivated.
    HWND focusButton;
    // A key has been pressed in the window: from then on the focused button
    // shows its focus, unless the system's keyboard cues hide it.
    bool keyboardUsed;
    ULONG_PTR gdiplusToken;
    // Written and read only through SetStatusText, LoadStatusText and
    // CopyStatusText, which hold statusLock while they touch it.
    wchar_t statusText[kStatusTextChars];
    volatile LONG statusLock;  // 0 free, 1 held
    volatile bool busy;
    HANDLE workerThread;
    int32_t timerTicks;
    int32_t clientWidth;
    int32_t clientHeight;
    DRAWITEMSTRUCT* drawItem;
    // Set by the first Uninstall command; one process runs one uninstall.
    bool uninstallStarted;
    // Set by the worker before its done message; the window then waits.
    WindowEnding ending;
    // The failure ending's second line: how many items stayed, the log's folder.
    wchar_t detailText[kStatusTextChars];
    // Run before the PC may restart with the program still there: by the
    // worker before any ending is shown, before the restart is asked for and
    // at the session's end (the relocated copy schedules its own file: once
    // Windows restarts or the session ends, the program ends where it
    // stands). Acts once, whichever thread calls it first.
    void (*beforeRestart)();
    // The command line asked that every user's settings stay (/KEEPDATA).
    bool keepUserData;
    // The dots per inch the window is drawn for (0 until the window is made:
    // 96); see WindowDpi.
    int dpi;
};

extern WindowState g_windowState;

// A place or length of the 100 % layout at the window's scale.
int Scaled(int value);

// Marks the main window from y 180 (at 100 %) down for repaint.
void InvalidateStatusLine();

// The status text is replaced by one thread (the window's when the uninstall
// starts, the worker's at its end) while the other may paint it: each call below holds a small lock for the copy, so a
// reader sees the old text or the new one, never a mix.
// Publishes text as the status text; false (nothing changed) when it does not
// fit kStatusTextChars.
bool SetStatusText(const wchar_t* text);
// Loads string id of the program's instance (at most kStatusLoadChars - 1 characters) into a
// local buffer, then publishes it, also as the status label's text, which is
// announced as a name change. A missing string gives the empty text.
void LoadStatusText(UINT id);
// Copies the status text into dest (cap characters, cap >= kStatusTextChars
// keeps every text whole; a smaller dest gets a cut, terminated copy).
void CopyStatusText(wchar_t* dest, size_t cap);
