// The main window as start-up makes it, for the tests of the window and of
// the worker behind it, and counts of the process's GUI objects and memory
// for leak checks.
#pragma once
#include <windows.h>

namespace ts {

// Clears the program's WindowState, as at process start.
void ResetWindowState();

// Serves this thread's messages until worker has ended or ms have passed:
// the worker sends messages to this thread's windows.
void AwaitWorker(HANDLE worker, DWORD ms);

// The window as start-up makes it: UI language, strings, class, GDI+,
// window, then a short pump so that it is painted. Its end waits for a
// worker the window started, destroys the window, unregisters the class and
// clears the window state. The pump tally starts at zero.
struct MainWindow {
    bool created;
    HWND window;
    wchar_t className[100];

    explicit MainWindow(int showCommand = SW_SHOWNORMAL);
    ~MainWindow();

private:
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;
};

// GDI objects of this process: GetGuiResources where it works; under Wine,
// whose GetGuiResources always answers 0, the live entries of its GDI handle
// table. -1 when neither can be read.
long GdiObjectCount();

// USER objects of this process (GetGuiResources); -1 when the system cannot
// count them (Wine).
long UserObjectCount();

struct MemoryUse {
    SIZE_T workingSet;
    SIZE_T pagefileUsage;  // private committed memory
};
MemoryUse ProcessMemory();

}  // namespace ts
