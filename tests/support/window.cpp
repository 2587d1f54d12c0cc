/*
 * Brings up the program's real main window for a test, takes it down again and measures what the
 * process holds meanwhile. Constructor and destructor work on the one global g_windowState, so
 * only one MainWindow can exist at a time. Teardown runs in a fixed order: worker, window, GDI+,
 * class, state. The counting functions are independent of the window and can be called before,
 * during and after its life to compare values.
 */
#include "window.h"

#include <psapi.h>

#include <cstring>

#include <doctest/doctest.h>

#include "pump.h"
#include "ui/gdiplus_flat.h"
#include "ui/main_window.h"
#include "ui/resource.h"
#include "ui/ui_language.h"
#include "ui/window_state.h"

namespace ts {

// Handles in the state are overwritten, not released, so whoever owns them must close them first.
void ResetWindowState() { memset((void*)&g_windowState, 0, sizeof(g_windowState)); }

void AwaitWorker(HANDLE worker, DWORD ms) {
    // The unsigned difference stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 gives
    // 32 ms.
    DWORD start = GetTickCount();
    while (WaitForSingleObject(worker, 0) == WAIT_TIMEOUT && GetTickCount() - start < ms) Pump(20);
}

static HINSTANCE Instance() { return GetModuleHandleW(NULL); }

static void StartGdiplus() {
    // The output argument may be NULL because the zeroed input leaves GDI+'s background thread
    // enabled.
    GdiplusStartupInputFlat input = {};
    input.GdiplusVersion = 1;
    GdiplusStartup(&g_windowState.gdiplusToken, &input, NULL);
}

MainWindow::MainWindow(int showCommand) : created(false), window(NULL) {
    ResetWindowState();
    Pumped() = PumpTally();
    ApplyUiLanguage();
    g_windowState.instance = Instance();
    LoadStringW(Instance(), IDS_APP_TITLE, g_windowState.title, 100);
    LoadStringW(Instance(), IDS_WINDOW_CLASS, g_windowState.className, 100);
    // The destructor unregisters by this copy, whatever has become of the shared state by then.
    memcpy(className, g_windowState.className, sizeof(className));
    RegisterMainWindowClass(Instance());
    StartGdiplus();
    created = CreateMainWindow(Instance(), showCommand);
    window = g_windowState.mainWindow;
    Pump(300);
}

MainWindow::~MainWindow() {
    if (g_windowState.workerThread) {
        AwaitWorker(g_windowState.workerThread, 120000);
        CloseHandle(g_windowState.workerThread);
        g_windowState.workerThread = NULL;
    }
    // A test may already have closed the window itself.
    if (IsWindow(window)) DestroyWindow(window);
    Pump(50);
    if (g_windowState.gdiplusToken) GdiplusShutdown(g_windowState.gdiplusToken);
    // Fails while a window of the class still exists, so this also checks that the window is gone.
    CHECK(UnregisterClassW(className, Instance()));
    ResetWindowState();
}

// Wine keeps its GDI objects in a table of 0x10000 entries that the PEB's
// GdiSharedHandleTable points to; an entry whose Type byte is 0 is free.
struct WineGdiEntry {
    UINT64 object;
    ULONG owner;
    USHORT unique;
    UCHAR type;
    UCHAR flags;
    UINT64 userPointer;
};
// The size is the stride of table[i]: 8 + 4 + 2 + 1 + 1 + 8 = 24. With another size, the scan
// would read wrong type bytes from entry 1 on.
static_assert(sizeof(WineGdiEntry) == 24, "Wine's GDI handle entry has 24 bytes");

static bool RunsOnWine() {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version") != NULL;
}

static long WineGdiObjectCount() {
#if defined(__i386__)
    // 32-bit layout: fs:0x30 holds the PEB, PEB+0x94 the table.
    const BYTE* peb = NULL;
    __asm__("movl %%fs:0x30, %0" : "=r"(peb));
    const WineGdiEntry* table = *(const WineGdiEntry* const*)(peb + 0x94);
    if (!table) return -1;
    long live = 0;
    for (int i = 0; i < 0x10000; i++) live += table[i].type != 0;
    return live;
#else
    return -1;
#endif
}

long GdiObjectCount() {
    SetLastError(0);
    DWORD n = GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS);
    if (n) return (long)n;
    if (RunsOnWine()) return WineGdiObjectCount();
    return GetLastError() == ERROR_CALL_NOT_IMPLEMENTED ? -1 : 0;
}

long UserObjectCount() {
    SetLastError(0);
    DWORD n = GetGuiResources(GetCurrentProcess(), GR_USEROBJECTS);
    if (n) return (long)n;
    return RunsOnWine() || GetLastError() == ERROR_CALL_NOT_IMPLEMENTED ? -1 : 0;
}

MemoryUse ProcessMemory() {
    PROCESS_MEMORY_COUNTERS counters = {};
    counters.cb = sizeof(counters);
    GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof(counters));
    MemoryUse use = {counters.WorkingSetSize, counters.PagefileUsage};
    return use;
}

}  // namespace ts
