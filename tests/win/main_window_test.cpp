// The main window, created by the program's own functions in this process:
// its class, children and styles, its size and place, the message handling,
// painting without leaks, a missing background picture, a close while
// the uninstall worker runs, and the keys and status label.
#include <doctest/doctest.h>
#include <windows.h>

#include <commctrl.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/holders.h"
#include "button_faces.h"
#include "files.h"
#include "log_capture.h"
#include "pump.h"
#include "registry.h"
#include "staging.h"
#include "ui/gdiplus_flat.h"
#include "ui/interactive.h"
#include "ui/layout_rules.h"
#include "ui/main_window.h"
#include "ui/paint.h"
#include "ui/resource.h"
#include "ui/restart_request.h"
#include "ui/window_state.h"
#include "window.h"

#ifndef PBM_GETBKCOLOR
#define PBM_GETBKCOLOR (WM_USER + 14)
#endif
#ifndef PBM_GETBARCOLOR
#define PBM_GETBARCOLOR (WM_USER + 15)
#endif
#ifndef CS_DROPSHADOW
#define CS_DROPSHADOW 0x00020000
#endif

static const wchar_t kScratch[] = L"C:\\scratch\\win";

static HINSTANCE Instance() { return GetModuleHandleW(NULL); }

static RECT ChildRect(HWND child) {
    RECT r;
    GetWindowRect(child, &r);
    MapWindowPoints(NULL, GetParent(child), (POINT*)&r, 2);
    return r;
}

static bool RectIs(const RECT& r, int x, int y, int w, int h) {
    return r.left == x && r.top == y && r.right - r.left == w && r.bottom - r.top == h;
}

static std::string RectText(const RECT& r) {
    return std::to_string(r.left) + "," + std::to_string(r.top) + " " + std::to_string(r.right - r.left) + "x" +
           std::to_string(r.bottom - r.top);
}

static void CheckButtonsLaidOut(int w, int h) {
    ControlRect expected[kButtonCount];
    LayoutButtons(w, h, expected);
    HWND buttons[kButtonCount] = {g_windowState.minimizeButton, g_windowState.closeButton,
                                  g_windowState.uninstallButton, g_windowState.cancelButton};
    for (int i = 0; i < kButtonCount; i++) {
        RECT r = ChildRect(buttons[i]);
        INFO("button ", i, " at ", RectText(r));
        CHECK(RectIs(r, expected[i].x, expected[i].y, expected[i].width, expected[i].height));
    }
}

static void CheckCentred(HWND window) {
    RECT r;
    GetWindowRect(window, &r);
    int x = (GetSystemMetrics(SM_CXSCREEN) - 342) / 2;
    int y = (GetSystemMetrics(SM_CYSCREEN) - 224) / 2 - 20;
    INFO("window at ", RectText(r));
    CHECK(RectIs(r, x, y, 342, 224));
}

static void Repaint(HWND window) { RedrawWindow(window, NULL, NULL, RDW_INVALIDATE | RDW_UPDATENOW); }

static std::string Hex(LONG value) {
    char text[16];
    snprintf(text, sizeof(text), "0x%08lx", (unsigned long)value);
    return text;
}

static bool StyleVisible(HWND window) { return (GetWindowLongW(window, GWL_STYLE) & WS_VISIBLE) != 0; }

static std::wstring LoadText(UINT id) {
    wchar_t text[100] = {};
    LoadStringW(Instance(), id, text, 100);
    return text;
}

static std::wstring StatusText() {
    wchar_t text[kStatusTextChars];
    CopyStatusText(text, kStatusTextChars);
    return text;
}

// ---- the window as created ----

static std::wstring ModuleFile(HMODULE module) {
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(module, path, MAX_PATH);
    CharLowerW(path);
    return path;
}

static std::wstring LowerFolder(UINT (WINAPI* get)(LPWSTR, UINT)) {
    wchar_t path[MAX_PATH] = {};
    get(path, MAX_PATH);
    CharLowerW(path);
    return path;
}

// A gdiplus.dll beside the program must not be the one loaded: the program
// takes the system folder's, or on Windows XP the one of GDI+'s assembly
// (Wine has both, so the assembly's way is tried here on its own).
TEST_CASE("GDI+ comes from the system folder, and through its assembly from the Windows folder") {
    struct Planted {
        std::wstring path = ts::BinDir() + L"\\gdiplus.dll";
        ~Planted() {
            DeleteFileW(path.c_str());
            DeleteFileW((path + L".loaded").c_str());
        }
    } planted;
    const std::wstring& beside = planted.path;
    REQUIRE(CopyFileW(ts::BinPath(L"planted_dll.dll").c_str(), beside.c_str(), FALSE));
    ULONG_PTR token = 0;
    GdiplusStartupInputFlat input = {};
    input.GdiplusVersion = 1;
    CHECK(GdiplusStartup(&token, &input, NULL) == 0);
    if (token) GdiplusShutdown(token);
    CHECK(ModuleFile(GdiplusModule()) == LowerFolder(GetSystemDirectoryW) + L"\\gdiplus.dll");

    HMODULE fromAssembly = LoadGdiplusFromAssembly();
    REQUIRE(fromAssembly != NULL);
    std::wstring windows = LowerFolder(GetSystemWindowsDirectoryW) + L"\\";
    CHECK(ModuleFile(fromAssembly).compare(0, windows.size(), windows) == 0);
    CHECK(GetProcAddress(fromAssembly, "GdipDrawImageRectI") != NULL);
    FreeLibrary(fromAssembly);
    CHECK_FALSE(ts::Exists(beside + L".loaded"));
}

TEST_CASE("the class, the six children in creation order and the borderless layered main window") {
    ts::MainWindow w;
    REQUIRE(w.created);
    HWND main = w.window;
    REQUIRE(IsWindow(main));

    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof(wc);
    REQUIRE(GetClassInfoExW(Instance(), g_windowState.className, &wc));
    CHECK(wc.style == (CS_HREDRAW | CS_VREDRAW | CS_DROPSHADOW));
    CHECK((DWORD)GetClassLongW(main, GCL_STYLE) == (CS_HREDRAW | CS_VREDRAW | CS_DROPSHADOW));
    CHECK((void*)wc.lpfnWndProc == (void*)MainWindowProc);
    CHECK(wc.cbClsExtra == 0);
    CHECK(wc.cbWndExtra == 0);
    CHECK(wc.hIcon == LoadIconW(Instance(), MAKEINTRESOURCEW(IDI_APP)));
    CHECK(wc.hIcon != NULL);
    CHECK(wc.hCursor == LoadCursorW(NULL, IDC_ARROW));
    CHECK(wc.hbrBackground == (HBRUSH)(COLOR_WINDOW + 1));
    CHECK(wc.lpszMenuName == NULL);
    CHECK(GetMenu(main) == NULL);

    wchar_t text[100];
    GetWindowTextW(main, text, 100);
    CHECK(std::wstring(text) == LoadText(IDS_APP_TITLE));
    CHECK(std::wstring(text) != L"");

    // No caption, no border: only the visibility bit is left of the style.
    LONG style = GetWindowLongW(main, GWL_STYLE);
    INFO("style ", Hex(style));
    CHECK((style & ~(WS_VISIBLE | WS_CLIPSIBLINGS)) == 0);
    CHECK((style & WS_VISIBLE) != 0);
    LONG exStyle = GetWindowLongW(main, GWL_EXSTYLE);
    INFO("extended style ", Hex(exStyle));
    CHECK(exStyle == WS_EX_LAYERED);
    COLORREF key = 1;
    BYTE alpha = 0;
    DWORD flags = 0;
    REQUIRE(GetLayeredWindowAttributes(main, &key, &alpha, &flags));
    CHECK(alpha == 255);
    CHECK(flags == LWA_ALPHA);

    // The buttons are tab stops named by their captions; the status label
    // (empty while idle) draws nothing and comes just before the bar it names.
    const DWORD button = WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_OWNERDRAW;
    struct Child {
        int id;
        const wchar_t* className;
        DWORD style;
        HWND stored;
        UINT nameId;
    } expected[] = {
        {IDC_BTN_MINIMIZE, L"Button", button, g_windowState.minimizeButton, IDS_BTN_MINIMIZE},
        {IDC_STATUS_LABEL, L"Static", WS_CHILD | WS_VISIBLE | SS_OWNERDRAW, g_windowState.statusLabel, 0},
        {IDC_PROGRESS, L"msctls_progress32", WS_CHILD | PBS_SMOOTH, g_windowState.progressBar, 0},
        {IDC_BTN_CLOSE, L"Button", button, g_windowState.closeButton, IDS_BTN_CLOSE},
        {IDC_BTN_UNINSTALL, L"Button", button, g_windowState.uninstallButton, IDS_BTN_UNINSTALL},
        {IDC_BTN_CANCEL, L"Button", button, g_windowState.cancelButton, IDS_BTN_CANCEL},
    };
    HWND child = GetWindow(main, GW_CHILD);
    for (const Child& c : expected) {
        CAPTURE(c.id);
        REQUIRE(child != NULL);
        CHECK(child == c.stored);
        CHECK(GetDlgCtrlID(child) == c.id);
        wchar_t name[64];
        GetClassNameW(child, name, 64);
        CHECK(lstrcmpiW(name, c.className) == 0);
        INFO("child style ", Hex(GetWindowLongW(child, GWL_STYLE)));
        CHECK((DWORD)GetWindowLongW(child, GWL_STYLE) == c.style);
        CHECK(GetWindowLongW(child, GWL_EXSTYLE) == 0);
        GetWindowTextW(child, text, 100);
        CHECK(std::wstring(text) == (c.nameId ? LoadText(c.nameId) : L""));
        if (c.nameId) CHECK(std::wstring(text) != L"");
        child = GetWindow(child, GW_HWNDNEXT);
    }
    CHECK(child == NULL);

    HWND bar = g_windowState.progressBar;
    CHECK_FALSE(IsWindowVisible(bar));
    CHECK(RectIs(ChildRect(bar), 0, 218, 481, 9));
    CHECK(SendMessageW(bar, PBM_GETRANGE, TRUE, 0) == 0);
    CHECK(SendMessageW(bar, PBM_GETRANGE, FALSE, 0) == 100);
    CHECK(SendMessageW(bar, PBM_GETPOS, 0, 0) == 0);
    CHECK((COLORREF)SendMessageW(bar, PBM_GETBKCOLOR, 0, 0) == RGB(226, 226, 226));
    CHECK((COLORREF)SendMessageW(bar, PBM_GETBARCOLOR, 0, 0) == RGB(83, 142, 58));
    CHECK(RectIs(ChildRect(g_windowState.statusLabel), 10, 186, 150, 18));
}

TEST_CASE("the first paint gives the window the picture's size, centres it and lays the buttons out") {
    // Also when started hidden (as the relocated copy is) or with the
    // default show command.
    for (int show : {SW_HIDE, SW_SHOWDEFAULT}) {
        CAPTURE(show);
        ts::MainWindow w(show);
        REQUIRE(w.created);
        CHECK(IsWindowVisible(w.window));
        CHECK_FALSE(IsIconic(w.window));
        CheckCentred(w.window);
        CheckButtonsLaidOut(342, 224);
    }
    ts::MainWindow w;
    REQUIRE(w.created);
    CHECK(IsWindowVisible(w.window));
    CheckCentred(w.window);
    RECT client;
    GetClientRect(w.window, &client);
    CHECK(RectIs(client, 0, 0, 342, 224));
    CHECK(g_windowState.clientWidth == 342);
    CHECK(g_windowState.clientHeight == 224);
    CheckButtonsLaidOut(342, 224);
    CHECK(RectIs(ChildRect(g_windowState.minimizeButton), 298, 10, 14, 14));
    CHECK(RectIs(ChildRect(g_windowState.cancelButton), 257, 181, 80, 35));

    // Dragged away, the window comes back at its next paint.
    MoveWindow(w.window, 5, 7, 342, 224, TRUE);
    Repaint(w.window);
    CheckCentred(w.window);
    CHECK(IsWindowVisible(w.window));
}

// ---- messages ----

TEST_CASE("timer messages of any id step the bar by 9 up to 108, then change nothing") {
    ts::MainWindow w;
    REQUIRE(w.created);
    HWND bar = g_windowState.progressBar;
    const WPARAM ids[] = {IDT_PROGRESS, 0, 77, IDT_PROGRESS, 2, 1, 1, 1, 1, 1, 1, 1};
    for (int tick = 0; tick < 12; tick++) {
        CAPTURE(tick);
        CHECK(SendMessageW(w.window, WM_TIMER, ids[tick], 0) == 0);
        int shown = 9 * (tick + 1) > 100 ? 100 : 9 * (tick + 1);  // 108 shows as full
        CHECK(SendMessageW(bar, PBM_GETPOS, 0, 0) == shown);
        CHECK(g_windowState.timerTicks == tick + 1);
    }
    SendMessageW(bar, PBM_SETPOS, 5, 0);
    for (int tick = 12; tick < 15; tick++) {
        CAPTURE(tick);
        CHECK(SendMessageW(w.window, WM_TIMER, tick == 13 ? 9 : IDT_PROGRESS, 0) == 0);
        CHECK(SendMessageW(bar, PBM_GETPOS, 0, 0) == 5);
        CHECK(g_windowState.timerTicks == tick + 1);
    }
}

TEST_CASE("every point of the window counts as caption") {
    ts::MainWindow w;
    REQUIRE(w.created);
    RECT r;
    GetWindowRect(w.window, &r);
    const POINT points[] = {{r.left, r.top}, {r.left + 171, r.top + 112}, {r.right - 1, r.bottom - 1}, {0, 0}};
    for (const POINT& p : points) {
        CAPTURE(p.x);
        CAPTURE(p.y);
        CHECK(SendMessageW(w.window, WM_NCHITTEST, 0, MAKELPARAM(p.x, p.y)) == HTCAPTION);
    }
}

// A 16 x 16 32-bit surface selected into a memory DC, for draw items.
class Canvas16 {
public:
    Canvas16() : screen_(GetDC(NULL)), dc_(CreateCompatibleDC(screen_)), pixels_(NULL) {
        BITMAPINFO bi = {};
        bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
        bi.bmiHeader.biWidth = 16;
        bi.bmiHeader.biHeight = -16;
        bi.bmiHeader.biPlanes = 1;
        bi.bmiHeader.biBitCount = 32;
        void* bits = NULL;
        bitmap_ = CreateDIBSection(screen_, &bi, DIB_RGB_COLORS, &bits, NULL, 0);
        pixels_ = (DWORD*)bits;
        kept_ = bitmap_ ? SelectObject(dc_, bitmap_) : NULL;
    }
    ~Canvas16() {
        if (bitmap_) {
            SelectObject(dc_, kept_);
            DeleteObject(bitmap_);
        }
        DeleteDC(dc_);
        ReleaseDC(NULL, screen_);
    }
    HDC dc() const { return dc_; }
    DWORD* pixels() const { return pixels_; }  // NULL when the surface could not be made

private:
    HDC screen_;
    HDC dc_;
    HBITMAP bitmap_;
    HGDIOBJ kept_;
    DWORD* pixels_;
};

TEST_CASE("a draw item of a foreign control id returns TRUE and draws nothing") {
    ts::MainWindow w;
    REQUIRE(w.created);
    Canvas16 canvas;
    DWORD* pixels = canvas.pixels();
    REQUIRE(pixels);
    const DWORD marker = 0x00123456;

    struct Case {
        UINT id;
        bool draws;
    } cases[] = {{0, false}, {140, false}, {145, false}, {IDC_PROGRESS, false}, {0xFFFF, false},
                 {IDC_BTN_MINIMIZE, true}, {IDC_BTN_CLOSE, true}};
    for (const Case& c : cases) {
        CAPTURE(c.id);
        for (int i = 0; i < 16 * 16; i++) pixels[i] = marker;
        GdiFlush();
        DRAWITEMSTRUCT item = {};
        item.CtlType = ODT_BUTTON;
        item.CtlID = c.id;
        item.itemAction = ODA_DRAWENTIRE;
        item.hwndItem = g_windowState.progressBar;
        item.hDC = canvas.dc();
        SetRect(&item.rcItem, 0, 0, 16, 16);
        CHECK(SendMessageW(w.window, WM_DRAWITEM, c.id, (LPARAM)&item) == TRUE);
        GdiFlush();
        int changed = 0;
        for (int i = 0; i < 16 * 16; i++) changed += pixels[i] != marker;
        CHECK((changed > 0) == c.draws);
    }
}

TEST_CASE("minimised sizes are stored and move no button; a restored size lays them out again") {
    ts::MainWindow w;
    REQUIRE(w.created);
    RECT before[kButtonCount];
    HWND buttons[kButtonCount] = {g_windowState.minimizeButton, g_windowState.closeButton,
                                  g_windowState.uninstallButton, g_windowState.cancelButton};
    for (int i = 0; i < kButtonCount; i++) before[i] = ChildRect(buttons[i]);
    auto unmoved = [&](int i) {
        RECT now = ChildRect(buttons[i]);
        return EqualRect(&before[i], &now) != 0;
    };

    CHECK(SendMessageW(w.window, WM_SIZE, SIZE_MINIMIZED, MAKELPARAM(0, 0)) == 0);
    CHECK(g_windowState.clientWidth == 0);
    CHECK(g_windowState.clientHeight == 0);
    for (int i = 0; i < kButtonCount; i++) CHECK(unmoved(i));

    // Even a minimised message that carries a size moves nothing.
    CHECK(SendMessageW(w.window, WM_SIZE, SIZE_MINIMIZED, MAKELPARAM(160, 120)) == 0);
    CHECK(g_windowState.clientWidth == 160);
    CHECK(g_windowState.clientHeight == 120);
    for (int i = 0; i < kButtonCount; i++) CHECK(unmoved(i));

    CHECK(SendMessageW(w.window, WM_SIZE, SIZE_RESTORED, MAKELPARAM(400, 300)) == 0);
    CheckButtonsLaidOut(400, 300);
    CHECK(SendMessageW(w.window, WM_SIZE, SIZE_RESTORED, MAKELPARAM(342, 224)) == 0);
    CheckButtonsLaidOut(342, 224);

    // The real thing: minimise and restore.
    ShowWindow(w.window, SW_MINIMIZE);
    ts::Pump(100);
    CHECK(IsIconic(w.window));
    CHECK(g_windowState.clientWidth == 0);
    CHECK(g_windowState.clientHeight == 0);
    for (int i = 0; i < kButtonCount; i++) CHECK(unmoved(i));
    ShowWindow(w.window, SW_RESTORE);
    ts::Pump(200);
    CHECK(g_windowState.clientWidth == 342);
    CHECK(g_windowState.clientHeight == 224);
    CheckButtonsLaidOut(342, 224);
}

TEST_CASE("minimise, close and Cancel act only on a click; other command ids go to default processing") {
    const WORD codes[] = {BN_PAINT, BN_HILITE, BN_DOUBLECLICKED, BN_SETFOCUS, BN_KILLFOCUS, 0xFFFF};
    const int ids[] = {IDC_BTN_MINIMIZE, IDC_BTN_CLOSE, IDC_BTN_CANCEL};
    {
        ts::MainWindow w;
        REQUIRE(w.created);
        ULONG_PTR token = g_windowState.gdiplusToken;
        for (int id : ids) {
            for (WORD code : codes) {
                CAPTURE(id);
                CAPTURE(code);
                CHECK(SendMessageW(w.window, WM_COMMAND, MAKEWPARAM(id, code), 0) == 0);
                CHECK_FALSE(IsIconic(w.window));
                CHECK(IsWindowVisible(w.window));
                CHECK_FALSE(ts::QuitPending());
                CHECK(g_windowState.gdiplusToken == token);
            }
        }
        // The About command of the accelerators does nothing visible.
        CHECK(SendMessageW(w.window, WM_COMMAND, MAKEWPARAM(IDM_ABOUT, 1), 0) == 0);
        CHECK(SendMessageW(w.window, WM_COMMAND, MAKEWPARAM(IDM_ABOUT, 0), 0) == 0);
        CHECK(IsWindow(w.window));
        CHECK(IsWindowVisible(w.window));
        CHECK_FALSE(ts::QuitPending());
        CHECK_FALSE(g_windowState.busy);
        CHECK(g_windowState.workerThread == NULL);

        CHECK(SendMessageW(w.window, WM_COMMAND, MAKEWPARAM(IDC_BTN_MINIMIZE, BN_CLICKED), 0) == 0);
        ts::Pump(100);
        CHECK(IsIconic(w.window));
        CHECK(ts::Pumped().quits == 0);
    }
    for (int id : {IDC_BTN_CLOSE, IDC_BTN_CANCEL}) {
        CAPTURE(id);
        ts::MainWindow w;
        REQUIRE(w.created);
        REQUIRE(g_windowState.gdiplusToken != 0);
        CHECK(SendMessageW(w.window, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0) == 0);
        // Idle: GDI+ is shut down and the loop is asked to end with code 0;
        // the window itself is left alone.
        CHECK(g_windowState.gdiplusToken == 0);
        CHECK(ts::PumpUntilQuit(2000));
        CHECK(ts::Pumped().quitCode == 0);
        CHECK(IsWindow(w.window));
    }
    {
        ts::MainWindow w;
        REQUIRE(w.created);
        CHECK(SendMessageW(w.window, WM_COMMAND, MAKEWPARAM(IDM_EXIT, 0), 0) == 0);
        CHECK_FALSE(IsWindow(w.window));
        CHECK(g_windowState.gdiplusToken == 0);
        CHECK(ts::PumpUntilQuit(2000));
        CHECK(ts::Pumped().quitCode == 0);
    }
}

// ---- Uninstall ----

TEST_CASE("a second Uninstall command starts no second worker") {
    ts::InstallDirSetting noRecord;
    noRecord.Remove();  // a started worker gives up at once
    const WORD seconds[] = {BN_DOUBLECLICKED, BN_CLICKED};
    for (WORD second : seconds) {
        CAPTURE(second);
        ts::MainWindow w;
        REQUIRE(w.created);
        CHECK(SendMessageW(w.window, WM_COMMAND, MAKEWPARAM(IDC_BTN_UNINSTALL, BN_CLICKED),
                           (LPARAM)g_windowState.uninstallButton) == 0);
        HANDLE first = g_windowState.workerThread;
        REQUIRE(first != NULL);
        CHECK(g_windowState.busy);
        CHECK(SendMessageW(w.window, WM_COMMAND, MAKEWPARAM(IDC_BTN_UNINSTALL, second),
                           (LPARAM)g_windowState.uninstallButton) == 0);
        CHECK(g_windowState.workerThread == first);

        // Each worker ends early and posts one done message.
        DWORD start = GetTickCount();
        while (ts::Pumped().done == 0 && GetTickCount() - start < 30000) ts::Pump(20);
        ts::AwaitWorker(first, 30000);
        CHECK(WaitForSingleObject(first, 0) == WAIT_OBJECT_0);
        ts::Pump(1500);
        CHECK(ts::Pumped().done == 1);
        CHECK(g_windowState.workerThread == first);
        // It gave up early: busy stays set, the handle stays open, GDI+ runs.
        CHECK(g_windowState.busy);
        CHECK(g_windowState.gdiplusToken != 0);
        CHECK(ts::Pumped().quits >= 1);
        CHECK_FALSE(IsWindowVisible(w.window));
    }
}

TEST_CASE("an Uninstall command after the run has ended starts nothing") {
    ts::InstallDirSetting noRecord;
    noRecord.Remove();  // a started worker gives up at once
    ts::MainWindow w;
    REQUIRE(w.created);
    SendMessageW(w.window, WM_COMMAND, MAKEWPARAM(IDC_BTN_UNINSTALL, BN_CLICKED),
                 (LPARAM)g_windowState.uninstallButton);
    HANDLE first = g_windowState.workerThread;
    REQUIRE(first != NULL);
    ts::AwaitWorker(first, 30000);
    ts::Pump(500);
    // As at the end of a successful run: busy cleared, then the done message
    // closes the worker's handle.
    g_windowState.busy = false;
    ExitApplication();
    REQUIRE(g_windowState.workerThread == NULL);
    SendMessageW(w.window, WM_COMMAND, MAKEWPARAM(IDC_BTN_UNINSTALL, BN_CLICKED),
                 (LPARAM)g_windowState.uninstallButton);
    CHECK(g_windowState.workerThread == NULL);
    CHECK_FALSE(g_windowState.busy);
}

TEST_CASE("after Uninstall the status line reads string 154 and the next paint hides Uninstall and Cancel") {
    ts::InstallDirSetting noRecord;
    noRecord.Remove();  // a started worker gives up at once
    ts::MainWindow w;
    REQUIRE(w.created);
    CHECK(StatusText() == L"");
    Repaint(w.window);
    CHECK(StyleVisible(g_windowState.uninstallButton));
    CHECK(StyleVisible(g_windowState.cancelButton));

    ValidateRect(w.window, NULL);
    CHECK(SendMessageW(w.window, WM_COMMAND, MAKEWPARAM(IDC_BTN_UNINSTALL, BN_CLICKED),
                       (LPARAM)g_windowState.uninstallButton) == 0);
    CHECK(g_windowState.busy);
    CHECK(StatusText() == LoadText(IDS_STATUS_UNINSTALLING));
    CHECK(StatusText() != L"");
    // Only the status line is marked for repaint.
    RECT update;
    REQUIRE(GetUpdateRect(w.window, &update, FALSE));
    CHECK(RectIs(update, 0, 180, 342, 44));
    // The buttons stay until that paint.
    CHECK(StyleVisible(g_windowState.uninstallButton));
    CHECK(StyleVisible(g_windowState.cancelButton));

    UpdateWindow(w.window);
    CHECK_FALSE(StyleVisible(g_windowState.uninstallButton));
    CHECK_FALSE(StyleVisible(g_windowState.cancelButton));
    CHECK(StyleVisible(g_windowState.minimizeButton));
    CHECK(StyleVisible(g_windowState.closeButton));
    CHECK(IsWindowVisible(w.window));
    CHECK(StatusText() == LoadText(IDS_STATUS_UNINSTALLING));

    // Nothing shows them again.
    Repaint(w.window);
    CHECK_FALSE(StyleVisible(g_windowState.uninstallButton));
    CHECK_FALSE(StyleVisible(g_windowState.cancelButton));
}

// ---- painting ----

// One round of painting: the window and its buttons, and every button once
// held down and released.
static void PaintRound(HWND window, bool pressed) {
    RedrawWindow(window, NULL, NULL, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    HWND buttons[kButtonCount] = {g_windowState.minimizeButton, g_windowState.closeButton,
                                  g_windowState.uninstallButton, g_windowState.cancelButton};
    for (HWND button : buttons) {
        SendMessageW(button, BM_SETSTATE, pressed, 0);
        UpdateWindow(button);
    }
}

TEST_CASE("500 forced repaints leave the process's GUI objects and memory unchanged") {
    ts::MainWindow w;
    REQUIRE(w.created);
    SetStatusText(LoadText(IDS_STATUS_UNINSTALLING).c_str());
    for (int i = 0; i < 40; i++) PaintRound(w.window, i & 1);
    ts::Pump(100);

    long gdiBefore = ts::GdiObjectCount();
    long userBefore = ts::UserObjectCount();
    REQUIRE(gdiBefore > 0);
    // Two halves, each measured: a leak grows the memory in both, while the
    // allocator or Wine itself may grow it once, in either (seen: 660 KB
    // once under Wine 10 on a loaded machine).
    long long workingSetGrowth[2] = {}, privateGrowth[2] = {};
    for (int half = 0; half < 2; half++) {
        ts::MemoryUse before = ts::ProcessMemory();
        for (int i = 0; i < 250; i++) PaintRound(w.window, i & 1);
        ts::Pump(100);
        ts::MemoryUse after = ts::ProcessMemory();
        workingSetGrowth[half] = (long long)after.workingSet - (long long)before.workingSet;
        privateGrowth[half] = (long long)after.pagefileUsage - (long long)before.pagefileUsage;
    }
    long gdiAfter = ts::GdiObjectCount();
    long userAfter = ts::UserObjectCount();

    CAPTURE(gdiBefore);
    CAPTURE(gdiAfter);
    CHECK(gdiAfter == gdiBefore);
    CAPTURE(userBefore);
    CAPTURE(userAfter);
    if (userBefore < 0) MESSAGE("the system cannot count USER objects; only GDI objects and memory are compared");
    CHECK(userAfter == userBefore);
    CAPTURE(workingSetGrowth[0]);
    CAPTURE(workingSetGrowth[1]);
    CAPTURE(privateGrowth[0]);
    CAPTURE(privateGrowth[1]);
    // A leaked copy of the picture (about 5.7 KB) per paint would add some
    // 1.4 MB in each half; allow a fifth of that for the allocator's noise.
    CHECK(std::min(privateGrowth[0], privateGrowth[1]) < 300 * 1024);
    CHECK(std::min(workingSetGrowth[0], workingSetGrowth[1]) < 300 * 1024);
    CheckCentred(w.window);
}

// The faces are PNGs that the program decodes with GDI+ on each draw; what it
// draws must be, pixel for pixel, the faces as drawn (and once stored as
// 24-bit bitmaps): the hash of ts::kButtonFaces.
TEST_CASE("each button face decodes to an 80 x 35 bitmap of exactly the faces' pixels") {
    ts::MainWindow w;
    REQUIRE(w.created);
    for (const ts::ButtonFace& f : ts::kButtonFaces) {
        CAPTURE(f.id);
        HBITMAP face = LoadButtonFace(f.id);
        REQUIRE(face != NULL);
        BITMAP info = {};
        GetObjectW(face, sizeof(info), &info);
        CHECK(info.bmWidth == 80);
        CHECK(info.bmHeight == 35);
        std::vector<DWORD> pixels(80 * 35);
        BITMAPINFO request = {};
        request.bmiHeader.biSize = sizeof(request.bmiHeader);
        request.bmiHeader.biWidth = 80;
        request.bmiHeader.biHeight = -35;  // top row first
        request.bmiHeader.biPlanes = 1;
        request.bmiHeader.biBitCount = 32;
        request.bmiHeader.biCompression = BI_RGB;
        HDC screen = GetDC(NULL);
        CHECK(GetDIBits(screen, face, 0, 35, pixels.data(), &request, DIB_RGB_COLORS) == 35);
        ReleaseDC(NULL, screen);
        DeleteObject(face);
        CHECK(ts::FacePixelsHash(pixels) == f.hash);
    }
    // Where the program holds no faces there is nothing to draw.
    g_windowState.instance = GetModuleHandleW(L"kernel32.dll");
    CHECK(LoadButtonFace(IDB_UNINSTALL) == NULL);
    g_windowState.instance = Instance();
}

TEST_CASE("without its background picture the window keeps 342 x 224 and stays usable") {
    ts::MainWindow w;
    REQUIRE(w.created);
    // A module that holds none of the program's resources.
    g_windowState.instance = GetModuleHandleW(L"kernel32.dll");
    REQUIRE(g_windowState.instance != NULL);
    IStream* stream = OpenBackgroundStream();
    CHECK(stream == NULL);
    CloseBackgroundStream(stream);

    MoveWindow(w.window, 0, 0, 100, 80, TRUE);
    CheckButtonsLaidOut(100, 80);
    Repaint(w.window);
    ts::Pump(200);
    CheckCentred(w.window);
    CHECK(IsWindowVisible(w.window));
    CHECK(g_windowState.clientWidth == 342);
    CHECK(g_windowState.clientHeight == 224);
    CheckButtonsLaidOut(342, 224);
    CHECK(IsWindowVisible(g_windowState.cancelButton));

    // A click on Cancel still ends the loop.
    SendMessageW(g_windowState.cancelButton, BM_CLICK, 0, 0);
    CHECK(ts::PumpUntilQuit(3000));
    CHECK(ts::Pumped().quitCode == 0);
    CHECK(g_windowState.gdiplusToken == 0);
}

// ---- closing while the worker runs ----

// Ends as the worker does at its successful end: busy cleared, the done
// message posted; then, as asked, takes its time over the rest of its life.
static DWORD WINAPI EndingWorker(LPVOID lingerMs) {
    g_windowState.busy = false;
    PostMessageW(g_windowState.mainWindow, WM_UNINSTALL_DONE, 0, 0);
    Sleep((DWORD)(UINT_PTR)lingerMs);
    return 0;
}

TEST_CASE("WaitForWorker returns only once the worker has ended, and its done message is served") {
    struct Case {
        DWORD lingerMs;
        bool endedBeforeWait;  // the thread is over before the wait begins
    } cases[] = {{1500, false}, {0, true}};
    for (const Case& c : cases) {
        CAPTURE(c.lingerMs);
        ts::MainWindow w;
        REQUIRE(w.created);
        DWORD start = GetTickCount();
        WaitForWorker();  // no worker: nothing to wait for
        CHECK(GetTickCount() - start < 500);

        g_windowState.busy = true;
        HANDLE thread = CreateThread(NULL, 0, EndingWorker, (LPVOID)(UINT_PTR)c.lingerMs, CREATE_SUSPENDED, NULL);
        REQUIRE(thread != NULL);
        HANDLE mine = NULL;
        REQUIRE(DuplicateHandle(GetCurrentProcess(), thread, GetCurrentProcess(), &mine, SYNCHRONIZE, FALSE, 0));
        g_windowState.workerThread = thread;
        start = GetTickCount();
        ResumeThread(thread);
        if (c.endedBeforeWait) REQUIRE(WaitForSingleObject(mine, 10000) == WAIT_OBJECT_0);
        WaitForWorker();
        DWORD took = GetTickCount() - start;
        CAPTURE(took);
        CHECK(WaitForSingleObject(mine, 0) == WAIT_OBJECT_0);
        CHECK(took >= c.lingerMs * 2 / 3);
        // The done message was served: the handle is closed and GDI+ shut down.
        CHECK(g_windowState.workerThread == NULL);
        CHECK(g_windowState.gdiplusToken == 0);
        CloseHandle(mine);
    }
}

struct InteractiveRun {
    volatile HANDLE worker;  // a duplicate of the worker's handle, for the checks
    volatile LONG loopEndedAt;
    volatile LONG workerAliveAtLoopEnd;
    volatile LONG quitsSeen;
    volatile LONG workerEndedAtReturn;
    volatile LONG result;
    HHOOK hook;
};
static InteractiveRun g_run;

// Sees every message the interactive thread takes from its queue; the first
// quit message taken ends the message loop.
static LRESULT CALLBACK WatchQueue(int code, WPARAM wParam, LPARAM lParam) {
    const MSG* msg = (const MSG*)lParam;
    if (code == HC_ACTION && wParam == PM_REMOVE && msg->message == WM_QUIT) {
        if (InterlockedIncrement(&g_run.quitsSeen) == 1) {
            g_run.workerAliveAtLoopEnd = g_run.worker && WaitForSingleObject(g_run.worker, 0) == WAIT_TIMEOUT;
            g_run.loopEndedAt = (LONG)GetTickCount();
        }
    }
    return CallNextHookEx(NULL, code, wParam, lParam);
}

static DWORD WINAPI Interactive(LPVOID) {
    g_run.hook = SetWindowsHookExW(WH_GETMESSAGE, WatchQueue, NULL, GetCurrentThreadId());
    g_run.result = RunInteractive(Instance(), SW_SHOWNORMAL);
    g_run.workerEndedAtReturn = g_run.worker && WaitForSingleObject(g_run.worker, 0) == WAIT_OBJECT_0;
    if (g_run.hook) UnhookWindowsHookEx(g_run.hook);
    // The window is this thread's; it goes before the class.
    if (IsWindow(g_windowState.mainWindow)) DestroyWindow(g_windowState.mainWindow);
    MSG msg;
    while (PeekMessageW(&msg, NULL, 0, 0, PM_REMOVE)) {
    }
    UnregisterClassW(g_windowState.className, Instance());
    return 0;
}

static bool WholeLogLine(const std::string& line) {
    // "YYYY-MM-DD hh:mm:ss.mmm-LEVEL-thread-tag-message"
    if (line.size() < 23 + 1 + 5 + 1 + 4 + 1 + 20 + 1) return false;
    if (line[4] != '-' || line[7] != '-' || line[10] != ' ' || line[13] != ':' || line[16] != ':' ||
        line[19] != '.' || line[23] != '-')
        return false;
    std::string level = line.substr(24, 5);
    if (level != "INFO " && level != "ERROR") return false;
    if (line.find('\r') != std::string::npos || line.find('\n') != std::string::npos) return false;
    return ts::MessageOf(line).compare(0, 10, "<unparsed:") != 0;
}

TEST_CASE("closed while the worker runs: hidden at once, the loop ends, the worker finishes first") {
    ts::MakeDirs(kScratch);
    std::wstring appData = ts::GetEnv(L"APPDATA");
    ts::ProductStaging options;
    options.trayCloseAfter = 0;  // a tray that never closes keeps the worker busy for five seconds
    std::wstring failure;
    bool staged = ts::StageProduct(options, &failure);
    INFO("staging failed at: ", ts::Narrow(failure));
    REQUIRE(staged);

    ts::LogCapture capture(std::wstring(kScratch) + L"\\close.log");
    ts::ResetWindowState();
    memset((void*)&g_run, 0, sizeof(g_run));
    HANDLE ui = CreateThread(NULL, 0, Interactive, NULL, 0, NULL);
    REQUIRE(ui != NULL);

    DWORD start = GetTickCount();
    while (!(g_windowState.mainWindow && IsWindowVisible(g_windowState.mainWindow)) &&
           GetTickCount() - start < 30000)
        Sleep(20);
    HWND main = g_windowState.mainWindow;
    REQUIRE(IsWindowVisible(main));

    SendMessageW(main, WM_COMMAND, MAKEWPARAM(IDC_BTN_UNINSTALL, BN_CLICKED), (LPARAM)g_windowState.uninstallButton);
    HANDLE worker = NULL;
    REQUIRE(g_windowState.workerThread != NULL);
    REQUIRE(DuplicateHandle(GetCurrentProcess(), g_windowState.workerThread, GetCurrentProcess(), &worker,
                            SYNCHRONIZE, FALSE, 0));
    g_run.worker = worker;
    DWORD closedAt = GetTickCount();
    SendMessageW(main, WM_COMMAND, MAKEWPARAM(IDC_BTN_CLOSE, BN_CLICKED), (LPARAM)g_windowState.closeButton);
    DWORD closeHandledAt = GetTickCount();
    CHECK_FALSE(IsWindowVisible(main));
    CHECK(WaitForSingleObject(worker, 0) == WAIT_TIMEOUT);

    // Watched from here: the window stays hidden while the worker finishes.
    bool shownAgain = false;
    bool ended = false;
    while (!ended && GetTickCount() - closedAt < 240000) {
        ended = WaitForSingleObject(ui, 20) == WAIT_OBJECT_0;
        if (!ended && IsWindow(main) && IsWindowVisible(main)) shownAgain = true;
    }
    if (!ended) {
        FAIL_CHECK("the interactive thread did not end within four minutes (deadlock?)");
        fflush(stdout);
        TerminateProcess(GetCurrentProcess(), 3);
    }
    CloseHandle(ui);
    // Whatever the outcome, the worker ends before its log goes away.
    if (WaitForSingleObject(worker, 240000) != WAIT_OBJECT_0) {
        FAIL_CHECK("the worker did not end within four minutes");
        fflush(stdout);
        TerminateProcess(GetCurrentProcess(), 3);
    }
    CHECK_FALSE(shownAgain);
    CHECK(g_run.result == 0);
    CHECK(g_run.quitsSeen >= 1);
    // The loop ended while the worker still ran, right after the close was
    // handled (hiding the window may itself take a moment).
    CHECK(g_run.workerAliveAtLoopEnd);
    CHECK(g_run.loopEndedAt != 0);
    LONG loopEndAfterClose = (LONG)((DWORD)g_run.loopEndedAt - closedAt);
    LONG loopEndAfterHandled = (LONG)((DWORD)g_run.loopEndedAt - closeHandledAt);
    CAPTURE(loopEndAfterClose);
    CAPTURE(loopEndAfterHandled);
    CHECK(loopEndAfterClose >= 0);
    CHECK(loopEndAfterHandled < 1000);
    // RunInteractive returned only once the worker had ended.
    CHECK(g_run.workerEndedAtReturn);
    CloseHandle(worker);
    // It finished successfully and its done message released what it could.
    CHECK_FALSE(g_windowState.busy);
    CHECK(g_windowState.workerThread == NULL);
    CHECK(g_windowState.gdiplusToken == 0);

    capture.Stop();
    std::string bytes = ts::ReadBytes(capture.Path());
    REQUIRE(!bytes.empty());
    CHECK(bytes.compare(bytes.size() - 2, 2, "\r\n") == 0);
    std::vector<std::string> lines = ts::ReadLines(capture.Path());
    std::string lastCleanup;
    for (const std::string& line : lines) {
        INFO("log line: ", line);
        CHECK(WholeLogLine(line));
        if (ts::TagOf(line) == "Cleanup") lastCleanup = ts::MessageOf(line);
    }
    CHECK(lastCleanup == "uninstall ok");
    // The worker went on to the end: the product is gone (the tray window,
    // which ignores quit requests here, aside).
    std::vector<ts::StagedItem> items;
    for (const ts::StagedItem& item : ts::ProductItems())
        if (item.label.compare(0, 11, L"tray window") != 0) items.push_back(item);
    INFO("still present: ", ts::Narrow(ts::ItemLabels(items, true)));
    CHECK(ts::ItemLabels(items, true).empty());

    SetEnvironmentVariableW(L"APPDATA", appData.c_str());
    ts::UnstageProduct();
    ts::RemoveTree(kScratch);
    ts::ResetWindowState();
}

// ---- keys ----
// Last in the file: the memory count of the repaint test above is sensitive to
// what the process allocated before it (Wine's heap grows in 2 MB steps).

// Pixels of a 16 x 16 draw of a button's face with the given item state.
static std::vector<DWORD> DrawnFace(HWND window, UINT id, HWND button, UINT state) {
    Canvas16 canvas;
    DWORD* bits = canvas.pixels();
    if (!bits) return std::vector<DWORD>();
    memset(bits, 0x40, 16 * 16 * 4);
    DRAWITEMSTRUCT item = {};
    item.CtlType = ODT_BUTTON;
    item.CtlID = id;
    item.itemAction = ODA_DRAWENTIRE;
    item.itemState = state;
    item.hwndItem = button;
    item.hDC = canvas.dc();
    SetRect(&item.rcItem, 0, 0, 14, 14);
    SendMessageW(window, WM_DRAWITEM, id, (LPARAM)&item);
    GdiFlush();
    return std::vector<DWORD>(bits, bits + 16 * 16);
}

TEST_CASE("the focus is drawn only on the focused button, once a key is used, unless the cues hide it") {
    ts::MainWindow w;
    REQUIRE(w.created);
    CHECK(GetFocus() == g_windowState.uninstallButton);
    const std::vector<DWORD> plain = DrawnFace(w.window, IDC_BTN_CLOSE, g_windowState.closeButton, 0);
    REQUIRE(plain.size() == 16 * 16);
    struct Case {
        bool keyboardUsed;
        UINT state;
        bool drawn;
    } cases[] = {{false, ODS_FOCUS, false},
                 {true, ODS_FOCUS, true},
                 {true, ODS_FOCUS | ODS_NOFOCUSRECT, false},
                 {true, ODS_FOCUS | ODS_SELECTED | ODS_NOFOCUSRECT, false},
                 {true, 0, false}};
    for (const Case& c : cases) {
        CAPTURE(c.keyboardUsed);
        CAPTURE(c.state);
        g_windowState.keyboardUsed = c.keyboardUsed;
        std::vector<DWORD> face = DrawnFace(w.window, IDC_BTN_CLOSE, g_windowState.closeButton, c.state);
        if (c.state & ODS_SELECTED) continue;  // the pressed face differs anyway; only no crash asked
        CHECK((face != plain) == c.drawn);
    }
    // The first key pressed repaints the focused button with its focus.
    g_windowState.keyboardUsed = false;
    ValidateRect(g_windowState.uninstallButton, NULL);
    NoteKeyboardUse();
    CHECK(g_windowState.keyboardUsed);
    CHECK(GetUpdateRect(g_windowState.uninstallButton, NULL, FALSE));
}

TEST_CASE("Enter presses the focused button, Space too; hidden buttons give the focus to one still shown") {
    ts::MainWindow w;
    REQUIRE(w.created);
    // Enter comes from the dialog keys as IDOK.
    SetFocus(g_windowState.minimizeButton);
    CHECK(SendMessageW(w.window, WM_COMMAND, IDOK, 0) == 0);
    ts::Pump(100);
    CHECK(IsIconic(w.window));
    ShowWindow(w.window, SW_RESTORE);
    ts::Pump(200);
    CHECK_FALSE(IsIconic(w.window));

    // The run hides Uninstall and Cancel: the focus goes to minimise.
    SetFocus(g_windowState.uninstallButton);
    REQUIRE(GetFocus() == g_windowState.uninstallButton);
    ShowWindow(g_windowState.uninstallButton, SW_HIDE);
    ShowWindow(g_windowState.cancelButton, SW_HIDE);
    CHECK(GetFocus() == g_windowState.minimizeButton);
    // IDOK with the focus nowhere in the window presses nothing.
    SetFocus(NULL);
    CHECK(SendMessageW(w.window, WM_COMMAND, IDOK, 0) == 0);
    ts::Pump(50);
    CHECK_FALSE(IsIconic(w.window));
    CHECK_FALSE(ts::QuitPending());

    // Space on the focused close button: the button itself clicks.
    ShowWindow(g_windowState.cancelButton, SW_SHOW);
    SetFocus(g_windowState.closeButton);
    SendMessageW(g_windowState.closeButton, WM_KEYDOWN, VK_SPACE, 0x00390001);
    SendMessageW(g_windowState.closeButton, WM_KEYUP, VK_SPACE, (LPARAM)0xC0390001);
    CHECK(g_windowState.gdiplusToken == 0);
    CHECK(ts::PumpUntilQuit(2000));
}

TEST_CASE("Escape (IDCANCEL) cancels only before a run; Alt+F4 (WM_CLOSE) does what the close button does") {
    struct Case {
        UINT message;
        WPARAM wParam;
        bool started;
        bool ends;
    } cases[] = {{WM_COMMAND, IDCANCEL, false, true},
                 {WM_COMMAND, IDCANCEL, true, false},
                 {WM_CLOSE, 0, false, true},
                 {WM_SYSCOMMAND, SC_CLOSE, false, true}};  // Alt+F4's way to WM_CLOSE
    for (const Case& c : cases) {
        CAPTURE(c.message);
        CAPTURE(c.started);
        ts::MainWindow w;
        REQUIRE(w.created);
        g_windowState.uninstallStarted = c.started;
        CHECK(SendMessageW(w.window, c.message, c.wParam, 0) == 0);
        CHECK((g_windowState.gdiplusToken == 0) == c.ends);
        CHECK(ts::PumpUntilQuit(c.ends ? 2000 : 200) == c.ends);
        // Like the close button, it leaves the window itself alone.
        CHECK(IsWindow(w.window));
    }
}

// The status label's name-change events, counted by a hook in this process.
static int g_nameChanges = 0;
static void CALLBACK OnNameChange(HWINEVENTHOOK, DWORD, HWND window, LONG object, LONG child, DWORD, DWORD) {
    if (window == g_windowState.statusLabel && object == OBJID_CLIENT && child == CHILDID_SELF) g_nameChanges++;
}

TEST_CASE("each status text becomes the status label's text and is announced as a name change") {
    ts::MainWindow w;
    REQUIRE(w.created);
    HWINEVENTHOOK hook = SetWinEventHook(EVENT_OBJECT_NAMECHANGE, EVENT_OBJECT_NAMECHANGE, NULL, OnNameChange,
                                         GetCurrentProcessId(), 0, WINEVENT_OUTOFCONTEXT);
    REQUIRE(hook != NULL);
    for (UINT id : {IDS_STATUS_UNINSTALLING, IDS_STATUS_SUCCESS, IDS_STATUS_FAILURE, IDS_STATUS_RESTART}) {
        CAPTURE(id);
        g_nameChanges = 0;
        LoadStatusText(id);
        ts::Pump(100);
        wchar_t text[kStatusTextChars] = {};
        GetWindowTextW(g_windowState.statusLabel, text, kStatusTextChars);
        CHECK(std::wstring(text) == LoadText(id));
        CHECK(std::wstring(text) == StatusText());
        CHECK(g_nameChanges >= 1);
    }
    UnhookWinEvent(hook);
}

// The lower band left of the buttons, where the status line and its label
// are, as the screen shows it: rows 173 to 217 (above the progress bar),
// columns 1 to 171 (inside the frame).
static const int kBandLeft = 1;
static const int kBandTop = 173;
static const int kBandWidth = 171;
static const int kBandHeight = 45;

// The w x h pixels at (x, y) of the screen (0xRRGGBB), row by row; empty
// when they can't be read.
static std::vector<DWORD> ScreenPixels(int x, int y, int w, int h) {
    ScopedWindowDc screen(NULL);
    ScopedMemoryDc memory(CreateCompatibleDC(screen.Get()));
    BITMAPINFO bi = {};
    bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
    bi.bmiHeader.biWidth = w;
    bi.bmiHeader.biHeight = -h;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    void* bits = NULL;
    ScopedBitmap surface(CreateDIBSection(screen.Get(), &bi, DIB_RGB_COLORS, &bits, NULL, 0));
    if (!surface.IsSet() || !bits) return std::vector<DWORD>();
    HGDIOBJ kept = SelectObject(memory.Get(), surface.Get());
    BOOL copied = BitBlt(memory.Get(), 0, 0, w, h, screen.Get(), x, y, SRCCOPY | CAPTUREBLT);
    GdiFlush();
    std::vector<DWORD> pixels;
    if (copied)
        for (int i = 0; i < w * h; i++) pixels.push_back(((const DWORD*)bits)[i] & 0xFFFFFF);
    SelectObject(memory.Get(), kept);
    return pixels;
}

static std::vector<DWORD> StatusBandOnScreen(HWND window) {
    RECT r;
    if (!GetWindowRect(window, &r)) return std::vector<DWORD>();
    return ScreenPixels(r.left + kBandLeft, r.top + kBandTop, kBandWidth, kBandHeight);
}

// "x,y #rrggbb" of the first pixel where two captures of the band differ.
static std::string FirstDifference(const std::vector<DWORD>& a, const std::vector<DWORD>& b) {
    for (size_t i = 0; i < a.size() && i < b.size(); i++)
        if (a[i] != b[i]) {
            char text[48];
            snprintf(text, sizeof(text), "%d,%d #%06lx instead of #%06lx", kBandLeft + (int)(i % kBandWidth),
                     kBandTop + (int)(i / kBandWidth), (unsigned long)a[i], (unsigned long)b[i]);
            return text;
        }
    return "";
}

// The label draws nothing: the band looks the same with it and without it.
// Each case goes the way of the first paint (from another size and place,
// painted at once with the children: the paint's own move erases the whole
// window, and the children are painted before the window's second paint).
TEST_CASE("the status label changes no pixel of the window: idle, running and with the final words") {
    const UINT cases[] = {0, IDS_STATUS_UNINSTALLING, IDS_STATUS_SUCCESS, IDS_STATUS_RESTART};
    for (UINT status : cases) {
        CAPTURE(status);
        ts::MainWindow w;
        REQUIRE(w.created);
        HWND label = g_windowState.statusLabel;
        if (status) {
            LoadStatusText(status);
            InvalidateStatusLine();
        }
        if (!status) {
            // The window as created.
            std::vector<DWORD> created = StatusBandOnScreen(w.window);
            REQUIRE(created.size() == (size_t)(kBandWidth * kBandHeight));
            std::vector<DWORD> band(created.size(), 0xEBEBEB);  // the picture's lower band
            INFO("as created: ", FirstDifference(created, band));
            CHECK(created == band);
        }
        MoveWindow(w.window, 0, 0, 500, 400, TRUE);
        UpdateWindow(w.window);
        ts::Pump(300);
        REQUIRE(IsWindowVisible(label));
        std::vector<DWORD> shown = StatusBandOnScreen(w.window);

        ShowWindow(label, SW_HIDE);
        RedrawWindow(w.window, NULL, NULL, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
        ts::Pump(300);
        std::vector<DWORD> without = StatusBandOnScreen(w.window);
        REQUIRE(without.size() == (size_t)(kBandWidth * kBandHeight));
        // The capture holds the window's status line: its text, or the bare band.
        int ink = 0;
        for (DWORD p : without) ink += (p & 0xFF) < 0xA0 && ((p >> 8) & 0xFF) < 0xA0 && ((p >> 16) & 0xFF) < 0xA0;
        CHECK((ink > 0) == (status != 0));
        INFO("with the label: ", FirstDifference(shown, without));
        CHECK(shown == without);
    }
}

// ---- the endings that wait ----

static int g_restartAsks = 0;
static DWORD g_restartAnswer = 0;
static DWORD FakeRestart() {
    g_restartAsks++;
    return g_restartAnswer;
}
static int g_beforeRestart = 0;
static void NoteBeforeRestart() { g_beforeRestart++; }

static std::wstring WindowText(HWND window) {
    wchar_t text[600] = {};
    GetWindowTextW(window, text, 600);
    return text;
}

// The run as the worker leaves it at a waiting ending: the buttons hidden,
// the final words set, the ending named, then its done message.
static void ShowEnding(HWND window, WindowEnding ending, int pumpMs) {
    g_windowState.uninstallStarted = true;
    ShowWindow(g_windowState.uninstallButton, SW_HIDE);
    ShowWindow(g_windowState.cancelButton, SW_HIDE);
    LoadStatusText(ending == kEndingRestart ? IDS_STATUS_RESTART : IDS_STATUS_FAILURE);
    wcscpy(g_windowState.detailText, L"Items left: 4. Log: C:\\log");
    g_windowState.ending = ending;
    SendMessageW(window, WM_UNINSTALL_DONE, 0, 0);
    ts::Pump(pumpMs);
}

TEST_CASE("a waiting ending keeps the window: its buttons, names and focus, and what each way out does") {
    enum Press { kGreen, kGrey, kCloseGlyph, kEscape, kEnter, kAltF4 };
    struct Case {
        WindowEnding ending;
        Press press;
        DWORD answer;       // the system's answer to a restart request
        bool ends;
        const char* logged; // the window's last log line ("" none)
        bool error;
    } cases[] = {
        {kEndingRestart, kGreen, 0, false, "restart requested by the user", false},
        {kEndingRestart, kEnter, 1190, false, "restart request failed, error 1190", true},
        {kEndingRestart, kGreen, ERROR_NOT_ALL_ASSIGNED, false, "restart request failed, error 1300", true},
        {kEndingRestart, kGrey, 0, true, "restart left for later", false},
        {kEndingRestart, kCloseGlyph, 0, true, "restart left for later", false},
        {kEndingRestart, kEscape, 0, true, "restart left for later", false},
        {kEndingRestart, kAltF4, 0, true, "restart left for later", false},
        {kEndingFailure, kGreen, 0, true, "", false},
        {kEndingFailure, kEnter, 0, true, "", false},
        {kEndingFailure, kEscape, 0, true, "", false},
        {kEndingFailure, kCloseGlyph, 0, true, "", false},
    };
    ts::MakeDirs(kScratch);
    int row = 0;
    for (const Case& c : cases) {
        row++;
        CAPTURE(row);
        ts::LogCapture capture(std::wstring(kScratch) + L"\\ending.log");
        ts::MainWindow w;
        REQUIRE(w.created);
        g_restartRequestHook = FakeRestart;
        g_restartAsks = 0;
        g_restartAnswer = c.answer;
        g_beforeRestart = 0;
        g_windowState.beforeRestart = NoteBeforeRestart;
        ShowEnding(w.window, c.ending, 300);
        REQUIRE_FALSE(ts::QuitPending());
        REQUIRE(g_windowState.gdiplusToken != 0);

        HWND green = g_windowState.uninstallButton;
        HWND grey = g_windowState.cancelButton;
        CHECK(IsWindowVisible(green));
        CHECK(GetFocus() == green);
        ControlRect rects[kButtonCount];
        LayoutButtons(342, 224, rects);
        if (c.ending == kEndingRestart) {
            CHECK(WindowText(green) == LoadText(IDS_BTN_RESTART_NOW));
            CHECK(WindowText(grey) == LoadText(IDS_BTN_LATER));
            CHECK(IsWindowVisible(grey));
            CHECK(RectIs(ChildRect(green), rects[2].x, rects[2].y, rects[2].width, rects[2].height));
            CHECK(WindowText(g_windowState.statusLabel) == LoadText(IDS_STATUS_RESTART));
        } else {
            CHECK(WindowText(green) == LoadText(IDS_BTN_CLOSE));
            CHECK_FALSE(IsWindowVisible(grey));
            // Close stands where Cancel stood.
            CHECK(RectIs(ChildRect(green), rects[3].x, rects[3].y, rects[3].width, rects[3].height));
            CHECK(WindowText(g_windowState.statusLabel) ==
                  LoadText(IDS_STATUS_FAILURE) + L" Items left: 4. Log: C:\\log");
        }

        switch (c.press) {
            case kGreen: SendMessageW(w.window, WM_COMMAND, MAKEWPARAM(IDC_BTN_UNINSTALL, BN_CLICKED), (LPARAM)green); break;
            case kGrey: SendMessageW(w.window, WM_COMMAND, MAKEWPARAM(IDC_BTN_CANCEL, BN_CLICKED), (LPARAM)grey); break;
            case kCloseGlyph:
                SendMessageW(w.window, WM_COMMAND, MAKEWPARAM(IDC_BTN_CLOSE, BN_CLICKED), (LPARAM)g_windowState.closeButton);
                break;
            case kEscape: SendMessageW(w.window, WM_COMMAND, IDCANCEL, 0); break;
            case kEnter: SendMessageW(w.window, WM_COMMAND, IDOK, 0); break;
            case kAltF4: SendMessageW(w.window, WM_CLOSE, 0, 0); break;
        }
        CHECK(ts::PumpUntilQuit(c.ends ? 2000 : 300) == c.ends);
        bool asked = c.ending == kEndingRestart && (c.press == kGreen || c.press == kEnter);
        CHECK(g_restartAsks == (asked ? 1 : 0));
        CHECK(g_beforeRestart == (asked ? 1 : 0));
        if (!c.ends) {
            // The window waits on: another try is possible.
            CHECK(IsWindowVisible(green));
            CHECK(g_windowState.gdiplusToken != 0);
        }
        std::vector<ts::LogEntry> entries = capture.Entries();
        if (c.logged[0]) {
            REQUIRE_FALSE(entries.empty());
            CHECK(entries.back().message == c.logged);
            CHECK(entries.back().level == (c.error ? "ERROR" : "INFO "));
        } else {
            for (const ts::LogEntry& e : entries) CHECK(e.message.find("restart") == std::string::npos);
        }
        g_restartRequestHook = NULL;
    }
}

TEST_CASE("a window closed during the run ends at the done message, whatever the ending") {
    ts::MainWindow w;
    REQUIRE(w.created);
    g_windowState.uninstallStarted = true;
    ShowWindow(w.window, SW_HIDE);
    g_windowState.ending = kEndingRestart;
    SendMessageW(w.window, WM_UNINSTALL_DONE, 0, 0);
    CHECK(ts::PumpUntilQuit(2000));
}

// ---- the scale ----

#ifndef WM_DPICHANGED
#define WM_DPICHANGED 0x02E0
#endif

// The window's pixels as the screen shows them (0xRRGGBB), row by row.
static std::vector<DWORD> WindowOnScreen(HWND window, int* width) {
    RECT r;
    if (!GetWindowRect(window, &r)) return std::vector<DWORD>();
    *width = r.right - r.left;
    return ScreenPixels(r.left, r.top, r.right - r.left, r.bottom - r.top);
}

static void CheckLaidOutAt(int dpi, WindowEnding ending) {
    int w = ScaleForDpi(342, dpi);
    int h = ScaleForDpi(224, dpi);
    RECT client;
    GetClientRect(g_windowState.mainWindow, &client);
    CHECK(RectIs(client, 0, 0, w, h));
    ControlRect expected[kButtonCount];
    LayoutButtonsForDpi(w, h, dpi, expected);
    if (ending == kEndingFailure) expected[2] = expected[3];
    HWND buttons[kButtonCount] = {g_windowState.minimizeButton, g_windowState.closeButton,
                                  g_windowState.uninstallButton, g_windowState.cancelButton};
    for (int i = 0; i < kButtonCount; i++) {
        RECT r = ChildRect(buttons[i]);
        INFO("button ", i, " at ", RectText(r));
        CHECK(RectIs(r, expected[i].x, expected[i].y, expected[i].width, expected[i].height));
    }
    ControlRect label = ScaleRectForDpi(ControlRect{10, 186, 150, 18}, dpi);
    ControlRect bar = ScaleRectForDpi(ControlRect{0, 218, 481, 9}, dpi);
    CHECK(RectIs(ChildRect(g_windowState.statusLabel), label.x, label.y, label.width, label.height));
    CHECK(RectIs(ChildRect(g_windowState.progressBar), bar.x, bar.y, bar.width, bar.height));
}

TEST_CASE("WM_DPICHANGED: the window takes the suggested rectangle and is laid out and drawn at the new scale") {
    struct Case {
        WindowEnding ending;
        int dpi;
        RECT suggested;
    } cases[] = {
        {kEndingNone, 144, {40, 30, 40 + 513, 30 + 336}},
        {kEndingNone, 192, {-100, 20, -100 + 684, 20 + 448}},
        {kEndingNone, 120, {0, 0, 428, 280}},
        {kEndingRestart, 192, {10, 10, 10 + 684, 10 + 448}},
        {kEndingFailure, 144, {60, 50, 60 + 513, 50 + 336}},
        {kEndingRestart, 120, {5, 6, 5 + 428, 6 + 280}},
    };
    int row = 0;
    for (const Case& c : cases) {
        row++;
        CAPTURE(row);
        ts::MainWindow w;
        REQUIRE(w.created);
        REQUIRE(g_windowState.dpi == 96);
        if (c.ending != kEndingNone) ShowEnding(w.window, c.ending, 200);
        RECT suggested = c.suggested;
        CHECK(SendMessageW(w.window, WM_DPICHANGED, MAKEWPARAM(c.dpi, c.dpi), (LPARAM)&suggested) == 0);
        CHECK(g_windowState.dpi == c.dpi);
        RECT r;
        GetWindowRect(w.window, &r);
        INFO("window at ", RectText(r));
        CHECK(EqualRect(&r, &c.suggested));
        CheckLaidOutAt(c.dpi, c.ending);

        // Its next paint: the new size, centred on its screen, the
        // background and the faces drawn for the scale.
        Repaint(w.window);
        ts::Pump(200);
        int width = ScaleForDpi(342, c.dpi);
        int height = ScaleForDpi(224, c.dpi);
        MONITORINFO screen = {};
        screen.cbSize = sizeof(screen);
        REQUIRE(GetMonitorInfoW(MonitorFromWindow(w.window, MONITOR_DEFAULTTOPRIMARY), &screen));
        const RECT& m = screen.rcMonitor;
        int x = 0, y = 0;
        CentredOnScreen(m.left, m.top, m.right - m.left, m.bottom - m.top, width, height, c.dpi, &x, &y);
        GetWindowRect(w.window, &r);
        CHECK(RectIs(r, x, y, width, height));
        CheckLaidOutAt(c.dpi, c.ending);
        CHECK(IsWindowVisible(g_windowState.uninstallButton));
        CHECK(IsWindowVisible(g_windowState.cancelButton) == (c.ending != kEndingFailure));

        int shown = 0;
        std::vector<DWORD> pixels = WindowOnScreen(w.window, &shown);
        REQUIRE(pixels.size() == (size_t)(width * height));
        ControlRect parts[kPartCount];
        BackgroundPartsForDpi(c.dpi, parts);
        auto at = [&](int px, int py) { return pixels[(size_t)(py * shown + px)]; };
        const ControlRect& sep = parts[kPartSeparator];
        for (int px : {sep.x, width / 2, sep.x + sep.width - 1}) {
            CAPTURE(px);
            CHECK(at(px, 0) == 0xABABABu);
            CHECK(at(px, sep.y) == 0xB0B0B0u);
            CHECK(at(px, sep.y + sep.height - 1) == 0xB0B0B0u);
            CHECK(at(px, sep.y - 1) == 0xF9F9F9u);
            CHECK(at(px, height - 1) == 0xABABABu);
        }
        // The emblem's middle is its blue; the green face's border where
        // its 200 % picture has it (at 192 dpi every pixel is the picture's).
        const ControlRect& emblem = parts[kPartEmblem];
        DWORD middle = at(emblem.x + emblem.width / 2, emblem.y + emblem.height - emblem.height / 8);
        CHECK((middle & 0xFF) > ((middle >> 16) & 0xFF) + 60);
        RECT green = ChildRect(g_windowState.uninstallButton);
        DWORD border = at(green.left + (green.right - green.left) / 2, green.top);
        if (c.dpi == 192) CHECK(border == 0x5E8F4Du);
        else CHECK(((border >> 8) & 0xFF) > (border & 0xFF) + 30);

        // Back on a screen at 100 %: the window as it always was.
        RECT back = {0, 0, 342, 224};
        SendMessageW(w.window, WM_DPICHANGED, MAKEWPARAM(96, 96), (LPARAM)&back);
        Repaint(w.window);
        CHECK(g_windowState.dpi == 96);
        CheckCentred(w.window);
        CheckLaidOutAt(96, c.ending);
    }
}
