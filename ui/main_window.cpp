#include "ui/main_window.h"

#include <commctrl.h>

#include "base/holders.h"
#include "base/log_texts.h"
#include "base/system_dll.h"
#include "base/text_rules.h"
#include "log/log.h"
#include "ui/gdiplus_flat.h"
#include "ui/layout_rules.h"
#include "ui/paint.h"
#include "ui/resource.h"
#include "ui/restart_request.h"
#include "ui/uninstall_worker.h"
#include "ui/window_state.h"

#ifndef CS_DROPSHADOW
#define CS_DROPSHADOW 0x00020000
#endif
#ifndef WM_DPICHANGED
#define WM_DPICHANGED 0x02E0
#endif

static const COLORREF kProgressBack = RGB(226, 226, 226);
static const COLORREF kProgressBar = RGB(83, 142, 58);

// The progress bar's class comes from the common controls, loaded from the
// system folder rather than imported (see base/system_dll.h). Without them
// the window has no progress bar and works all the same.
static void InitCommonControlsFromSystem() {
    typedef void(WINAPI * InitFn)();
    static const char* const kInit[] = {"InitCommonControls"};
    FARPROC init = NULL;
    // The module stays loaded: its classes are used until the process ends.
    if (FindFunctions(LoadSystemDll(L"comctl32.dll"), kInit, &init, 1)) ((InitFn)(void*)init)();
}

void RegisterMainWindowClass(HINSTANCE instance) {
    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof(wc);
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = MainWindowProc;
    wc.hInstance = instance;
    wc.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(IDI_APP));
    wc.hCursor = LoadCursorW(NULL, IDC_ARROW);
    wc.hbrBackground = (HBRUSH)(COLOR_WINDOW + 1);
    wc.lpszClassName = g_windowState.className;
    wc.hIconSm = LoadIconW(instance, MAKEINTRESOURCEW(IDI_APP));
    RegisterClassExW(&wc);
}

static HWND CreateChild(const wchar_t* className, int id, DWORD style, int x, int y, int w, int h,
                        const wchar_t* text = L"") {
    return CreateWindowExW(0, className, text, WS_CHILD | style, x, y, w, h, g_windowState.mainWindow,
                           (HMENU)(INT_PTR)id, g_windowState.instance, NULL);
}

// A button draws its caption itself; its window text, the caption in the UI
// language, names it for assistive tools and the keyboard.
static HWND CreateButton(int id, UINT nameId) {
    wchar_t name[16] = {};
    LoadStringW(g_windowState.instance, nameId, name, 16);
    return CreateChild(L"BUTTON", id, WS_VISIBLE | WS_TABSTOP | BS_OWNERDRAW, 0, 0, 0, 0, name);
}

// A new caption for a button: its name for assistive tools, announced, and
// the caption it draws (ButtonCaptionId follows the same state).
static void RenameButton(HWND button, UINT nameId) {
    wchar_t name[16] = {};
    LoadStringW(g_windowState.instance, nameId, name, 16);
    if (SetWindowTextW(button, name)) NotifyWinEvent(EVENT_OBJECT_NAMECHANGE, button, OBJID_CLIENT, CHILDID_SELF);
}

// The dots per inch to draw the window for. The manifest makes the program
// aware of the scale, so the system does not stretch it: Windows 10 (1607
// on) tells each window's own (GetDpiForWindow, looked up: older systems
// lack it); before that the screen's system-wide setting is what
// applications draw for, Windows 8.1's later changes of screen come with
// WM_DPICHANGED.
int WindowDpi(HWND window) {
    typedef UINT(WINAPI * DpiForWindowFn)(HWND);
    HMODULE user = GetModuleHandleW(L"user32.dll");
    DpiForWindowFn forWindow = user ? (DpiForWindowFn)(void*)GetProcAddress(user, "GetDpiForWindow") : NULL;
    int dpi = forWindow ? (int)forWindow(window) : 0;
    if (dpi == 0) {
        HDC screen = GetDC(NULL);
        dpi = screen ? GetDeviceCaps(screen, LOGPIXELSY) : 0;
        if (screen) ReleaseDC(NULL, screen);
    }
    return UsableDpi(dpi);
}

// The status label and the progress bar at the window's scale; the buttons
// follow the window's size (LayoutControls). The bar is wider than the
// window: 340 of its 481 pixels show at 100 %.
static void PlaceStatusAndBar() {
    static const ControlRect kPlaces[2] = {{10, 186, 150, 18}, {0, 218, 481, 9}};
    HWND controls[2] = {g_windowState.statusLabel, g_windowState.progressBar};
    for (int i = 0; i < 2; i++) {
        ControlRect r = ScaleRectForDpi(kPlaces[i], g_windowState.dpi);
        MoveWindow(controls[i], r.x, r.y, r.width, r.height, TRUE);
    }
}

// A move to a screen of another scale (or a change of its scale): the
// window takes the size and place the system suggests and is drawn anew,
// children and all, at the new scale.
static void OnDpiChanged(HWND window, WPARAM wParam, const RECT* suggested) {
    g_windowState.dpi = UsableDpi(HIWORD(wParam));
    PlaceStatusAndBar();
    if (suggested)
        SetWindowPos(window, NULL, suggested->left, suggested->top, suggested->right - suggested->left,
                     suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
    LayoutControls();
    RedrawWindow(window, NULL, NULL, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

bool CreateMainWindow(HINSTANCE instance, int showCommand) {
    g_windowState.instance = instance;
    HWND window = CreateWindowExW(0, g_windowState.className, g_windowState.title, WS_OVERLAPPED, CW_USEDEFAULT,
                                  CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, NULL, NULL, instance, NULL);
    if (!window) return false;
    SetClassLongW(window, GCL_STYLE, GetClassLongW(window, GCL_STYLE) | CS_DROPSHADOW);
    g_windowState.mainWindow = window;
    g_windowState.dpi = WindowDpi(window);
    InitCommonControlsFromSystem();

    g_windowState.minimizeButton = CreateButton(IDC_BTN_MINIMIZE, IDS_BTN_MINIMIZE);
    // Over the status line, left of the buttons; just before the bar, whose
    // accessible name is the text of the label before it.
    g_windowState.statusLabel = CreateChild(L"STATIC", IDC_STATUS_LABEL, WS_VISIBLE | SS_OWNERDRAW, 0, 0, 0, 0);
    g_windowState.progressBar = CreateChild(PROGRESS_CLASSW, IDC_PROGRESS, PBS_SMOOTH, 0, 0, 0, 0);
    PlaceStatusAndBar();
    SendMessageW(g_windowState.progressBar, PBM_SETRANGE, 0, MAKELPARAM(0, 100));
    SendMessageW(g_windowState.progressBar, PBM_SETBKCOLOR, 0, (LPARAM)kProgressBack);
    SendMessageW(g_windowState.progressBar, PBM_SETBARCOLOR, 0, (LPARAM)kProgressBar);
    g_windowState.closeButton = CreateButton(IDC_BTN_CLOSE, IDS_BTN_CLOSE);
    g_windowState.uninstallButton = CreateButton(IDC_BTN_UNINSTALL, IDS_BTN_UNINSTALL);
    g_windowState.cancelButton = CreateButton(IDC_BTN_CANCEL, IDS_BTN_CANCEL);
    // The keyboard cues hidden, as in a dialog opened with the mouse; the
    // dialog keys (IsDialogMessage) show them. The system ignores this when
    // the user has them shown always.
    SendMessageW(window, WM_CHANGEUISTATE, MAKEWPARAM(UIS_SET, UISF_HIDEFOCUS | UISF_HIDEACCEL), 0);

    SetWindowLongW(window, GWL_STYLE, 0);
    SetWindowLongW(window, GWL_EXSTYLE, 0);
    SetWindowLongW(window, GWL_EXSTYLE, GetWindowLongW(window, GWL_EXSTYLE) ^ WS_EX_LAYERED);
    SetLayeredWindowAttributes(window, 0, 255, LWA_ALPHA);

    // Started hidden (the relocated copy is launched that way), the window
    // must still appear: the system applies the starter's show state to the
    // first ShowWindow call, so a hiding first call takes that up and the
    // window is then shown normally. A hidden window would never get the
    // paint that shows it.
    if (showCommand == SW_HIDE) {
        ShowWindow(window, SW_HIDE);
        showCommand = SW_SHOWNORMAL;
    }
    ShowWindow(window, showCommand);
    UpdateWindow(window);
    return true;
}

void LayoutControls() {
    ControlRect rects[kButtonCount];
    LayoutButtonsForDpi(g_windowState.clientWidth, g_windowState.clientHeight, g_windowState.dpi, rects);
    // The failure ending's one button, Close, stands where Cancel stood.
    if (g_windowState.ending == kEndingFailure) rects[2] = rects[3];
    HWND buttons[kButtonCount] = {g_windowState.minimizeButton, g_windowState.closeButton,
                                  g_windowState.uninstallButton, g_windowState.cancelButton};
    for (int i = 0; i < kButtonCount; i++)
        MoveWindow(buttons[i], rects[i].x, rects[i].y, rects[i].width, rects[i].height, TRUE);
}

void StartUninstall() {
    // One uninstall per process: a second command (the button's double-click
    // notification, a click before the repaint hides it, or one that arrives
    // after the run has ended) is turned away.
    if (g_windowState.busy || g_windowState.workerThread || g_windowState.uninstallStarted) return;
    g_windowState.uninstallStarted = true;
    g_windowState.busy = true;
    LoadStatusText(IDS_STATUS_UNINSTALLING);
    InvalidateStatusLine();
    g_windowState.workerThread = CreateThread(NULL, 0, UninstallWorker, NULL, 0, NULL);
}

void ExitApplication() {
    if (!g_windowState.busy) {
        // Once only: the worker's done message can follow a close that came
        // in just after it cleared busy, and then runs this a second time.
        if (g_windowState.gdiplusToken) {
            GdiplusShutdown(g_windowState.gdiplusToken);
            g_windowState.gdiplusToken = 0;
        }
        if (g_windowState.workerThread) {
            CloseHandle(g_windowState.workerThread);
            g_windowState.workerThread = NULL;
        }
    } else if (g_windowState.mainWindow && IsWindow(g_windowState.mainWindow)) {
        // Closed while the worker runs: the window goes away at once, and
        // the worker finishes the removal the user has started (see
        // WaitForWorker).
        ShowWindow(g_windowState.mainWindow, SW_HIDE);
    }
    PostQuitMessage(0);
}

void NoteKeyboardUse() {
    if (g_windowState.keyboardUsed) return;
    g_windowState.keyboardUsed = true;
    HWND focus = GetFocus();
    if (GetParent(focus) == g_windowState.mainWindow) InvalidateRect(focus, NULL, FALSE);
}

void WaitForWorker() {
    // A handle of its own: the worker's done message, served below, runs
    // ExitApplication, which closes workerThread while this still waits.
    ScopedHandle worker;
    if (!g_windowState.workerThread ||
        !DuplicateHandle(GetCurrentProcess(), g_windowState.workerThread, GetCurrentProcess(), worker.Receive(),
                         SYNCHRONIZE, FALSE, 0))
        return;
    HANDLE waitFor = worker.Get();
    // The worker's last act is its done message; once the thread has ended
    // the messages still queued are served too, so that message always is.
    bool ended = false;
    while (!ended) {
        DWORD r = MsgWaitForMultipleObjects(1, &waitFor, FALSE, INFINITE, QS_ALLINPUT);
        if (r != WAIT_OBJECT_0 + 1) ended = true;
        MSG msg;
        while (PeekMessageW(&msg, NULL, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) continue;
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
}

// The run is over and the window waits: the final words stand where the
// headline stood; the restart ending offers Restart now (the green face)
// and Later (the grey), the failure one Close (green) with a second line.
// Neither button is pressed by the click that started the run: that came
// seconds before.
static void ShowEnding(HWND window) {
    HWND green = g_windowState.uninstallButton;
    HWND grey = g_windowState.cancelButton;
    if (g_windowState.ending == kEndingRestart) {
        RenameButton(green, IDS_BTN_RESTART_NOW);
        RenameButton(grey, IDS_BTN_LATER);
        ShowWindow(grey, SW_SHOW);
    } else {
        RenameButton(green, IDS_BTN_CLOSE);
        // The status label names the second line too.
        wchar_t text[kStatusTextChars * 2] = {};
        CopyStatusText(text, kStatusTextChars);
        AppendText(text, kStatusTextChars * 2, L" ");
        AppendText(text, kStatusTextChars * 2, g_windowState.detailText);
        HWND label = g_windowState.statusLabel;
        if (label && SetWindowTextW(label, text))
            NotifyWinEvent(EVENT_OBJECT_NAMECHANGE, label, OBJID_CLIENT, CHILDID_SELF);
    }
    LayoutControls();
    ShowWindow(green, SW_SHOW);
    SetFocus(green);
    InvalidateRect(window, NULL, TRUE);
}

// The restart ending's way out without a restart: Later, the close button,
// Escape, Alt+F4.
static void EndWithoutRestart() {
    if (g_windowState.ending == kEndingRestart) LogInfo(kTagStartup, kLogRestartLater);
    ExitApplication();
}

static void OnRestartNow() {
    if (g_windowState.beforeRestart) g_windowState.beforeRestart();
    DWORD error = RequestRestart();
    if (error != ERROR_SUCCESS) {
        // Refused (a program with unsaved work, say) or failed: the window
        // stays for another try or Later.
        LogError(kTagStartup, kLogRestartRefused, error);
        return;
    }
    // The system ends the program as it restarts (WM_ENDSESSION).
    LogInfo(kTagStartup, kLogRestartAsked);
}

// Where the focus goes when the window gets it: back to the button that had
// it, else the first visible one of Uninstall, Cancel, minimise and close
// (the run hides the first two).
static HWND FocusTarget() {
    HWND order[] = {g_windowState.focusButton, g_windowState.uninstallButton, g_windowState.cancelButton,
                    g_windowState.minimizeButton, g_windowState.closeButton};
    for (HWND button : order)
        if (button && IsWindowVisible(button) && GetParent(button) == g_windowState.mainWindow) return button;
    return NULL;
}

// The status label draws nothing: its rectangle shows the window's own
// picture and status line. But a child that paints while its parent still
// has a repaint pending takes its rectangle out of that repaint, and the
// parent's background erase (the class brush, white) may already have hit it:
// the first paint's move erases the whole window, and UpdateWindow then paints
// the children before the window's own second paint. So whenever the label
// has been asked to draw, the window repaints the rectangle under it, that
// rectangle alone and without its children, so the label is not asked again.
static void RepaintUnderStatusLabel(HWND window, const DRAWITEMSTRUCT* item) {
    if (!item || item->CtlType != ODT_STATIC || item->hwndItem != g_windowState.statusLabel) return;
    RECT area;
    if (!GetWindowRect(item->hwndItem, &area)) return;
    MapWindowPoints(NULL, window, (POINT*)&area, 2);
    RedrawWindow(window, &area, NULL, RDW_INVALIDATE | RDW_NOCHILDREN);
}

// Enter (IsDialogMessage's IDOK: owner-drawn buttons are never the default
// button) presses the button that has the focus.
static void PressFocusedButton(HWND window) {
    HWND focus = GetFocus();
    int id = GetDlgCtrlID(focus);
    if (GetParent(focus) == window && IsWindowVisible(focus) && (UINT)(id - IDC_BTN_MINIMIZE) <= 3u)
        SendMessageW(window, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), (LPARAM)focus);
}

static void OnCommand(HWND window, WPARAM wParam, LPARAM lParam, LRESULT* result, bool* handled) {
    int id = LOWORD(wParam);
    int code = HIWORD(wParam);
    *handled = true;
    *result = 0;
    switch (id) {
        case IDM_EXIT:
            DestroyWindow(window);
            break;
        case IDC_BTN_MINIMIZE:
            if (code == BN_CLICKED) ShowWindow(window, SW_SHOWMINIMIZED);
            break;
        case IDC_BTN_CLOSE:
        case IDC_BTN_CANCEL:
            if (code == BN_CLICKED) EndWithoutRestart();
            break;
        case IDC_BTN_UNINSTALL:
            if (g_windowState.ending == kEndingNone) StartUninstall();
            else if (code != BN_CLICKED) break;
            else if (g_windowState.ending == kEndingRestart) OnRestartNow();
            else ExitApplication();
            break;
        case IDOK:
            PressFocusedButton(window);
            break;
        case IDCANCEL:
            // Escape: Cancel before the run; during it, nothing; in an
            // ending that waits, Later or Close.
            if (!g_windowState.uninstallStarted || (g_windowState.ending && !g_windowState.busy)) EndWithoutRestart();
            break;
        default:
            *handled = false;
            *result = DefWindowProcW(window, WM_COMMAND, wParam, lParam);
            break;
    }
}

LRESULT CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_SIZE:
            g_windowState.clientWidth = LOWORD(lParam);
            g_windowState.clientHeight = HIWORD(lParam);
            if (wParam != SIZE_MINIMIZED) LayoutControls();
            return 0;
        case WM_PAINT:
            PaintMainWindow(window);
            return 0;
        case WM_DRAWITEM:
            g_windowState.drawItem = (DRAWITEMSTRUCT*)lParam;
            if ((UINT)(wParam - IDC_BTN_MINIMIZE) <= 3u) DrawOwnerButton();
            else if (wParam == IDC_STATUS_LABEL) RepaintUnderStatusLabel(window, (const DRAWITEMSTRUCT*)lParam);
            g_windowState.drawItem = NULL;
            return TRUE;
        case WM_NCHITTEST:
            return HTCAPTION;
        case WM_DPICHANGED:
            OnDpiChanged(window, wParam, (const RECT*)lParam);
            return 0;
        case WM_ACTIVATE:
            if (LOWORD(wParam) == WA_INACTIVE && GetParent(GetFocus()) == window) g_windowState.focusButton = GetFocus();
            return DefWindowProcW(window, message, wParam, lParam);
        case WM_SETFOCUS: {
            // Activation, or the focused button was hidden: a button takes it.
            HWND target = FocusTarget();
            if (target) SetFocus(target);
            return 0;
        }
        case WM_CLOSE:
            // Alt+F4: what the close button does.
            EndWithoutRestart();
            return 0;
        case WM_ENDSESSION:
            // The restart asked for (or any other) ends the session: the
            // program ends with it, and Windows may end it as soon as this
            // returns, so what the restart must remove is scheduled first.
            if (wParam) {
                if (g_windowState.beforeRestart) g_windowState.beforeRestart();
                ExitApplication();
            }
            return 0;
        case WM_COMMAND: {
            LRESULT result = 0;
            bool handled = false;
            OnCommand(window, wParam, lParam, &result, &handled);
            return result;
        }
        case WM_TIMER: {
            int ticksBefore = g_windowState.timerTicks++;
            int position = 0;
            if (ProgressTickPosition(ticksBefore, &position))
                SendMessageW(g_windowState.progressBar, PBM_SETPOS, (WPARAM)position, 0);
            return 0;
        }
        case WM_DESTROY:
            ExitApplication();
            return 0;
        default:
            if (message == WM_UNINSTALL_DONE) {
                // A window closed during the run is hidden: it ends as before.
                if (g_windowState.ending && IsWindowVisible(window)) ShowEnding(window);
                else ExitApplication();
                return 0;
            }
            return DefWindowProcW(window, message, wParam, lParam);
    }
}
