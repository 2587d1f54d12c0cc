// test-locales: en_US.UTF-8 zh_CN.UTF-8
// The worker behind the Uninstall button with the real main window: what the
// window sees of a full run and of a run that finds no install directory
// (timer, bar, status text, busy flag, repaint, done message), the status
// text that both threads use, the display name the worker hands on, and
// when what the next restart must remove is scheduled (the run's end, the
// session's end).
#include <doctest/doctest.h>
#include <windows.h>

#include <commctrl.h>

#include <cwchar>
#include <string>
#include <vector>

#include "files.h"
#include "log_capture.h"
#include "pump.h"
#include "registry.h"
#include "staging.h"
#include "staging_checks.h"
#include "ui/resource.h"
#include "ui/uninstall_worker.h"
#include "ui/window_state.h"
#include "window.h"

static const wchar_t kScratch[] = L"C:\\scratch\\worker";

static std::wstring Status() {
    wchar_t text[kStatusTextChars];
    CopyStatusText(text, kStatusTextChars);
    return text;
}

static bool SystemIsChinesePrc() { return GetSystemDefaultLangID() == 0x0804; }

static std::wstring UninstallingText() {
    return SystemIsChinesePrc() ? L"\u6B63\u5728\u5378\u8F7D\u5965\u4E07\u5854" : L"Uninstalling";
}
static std::wstring SuccessText() {
    return SystemIsChinesePrc() ? L"\u5378\u8F7D\u5965\u4E07\u5854\u6210\u529F" : L"Uninstall success";
}
static std::wstring FailureText() {
    return SystemIsChinesePrc() ? L"\u5378\u8F7D\u5965\u4E07\u5854\u5931\u8D25" : L"Uninstall failure";
}

// ---- what the window sees ----

enum EventKind { kTimer, kShow, kHide, kSetPos, kPaint, kDone };

struct Event {
    EventKind kind;
    WPARAM wParam;
    LPARAM lParam;
    std::wstring status;
    bool busy;
    LONG paintTop;
    LRESULT barAt;  // the bar's position as it is shown
};

static std::vector<Event> g_events;
static WNDPROC g_mainProc;
static WNDPROC g_progressProc;

static Event MakeEvent(EventKind kind, WPARAM wParam = 0, LPARAM lParam = 0) {
    Event e;
    e.kind = kind;
    e.wParam = wParam;
    e.lParam = lParam;
    e.status = Status();
    e.busy = g_windowState.busy;
    e.paintTop = -1;
    e.barAt = -1;
    return e;
}

// Notes what reaches the main window, then lets the window handle it.
static LRESULT CALLBACK WatchMain(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_TIMER) g_events.push_back(MakeEvent(kTimer, wParam));
    if (message == WM_UNINSTALL_DONE) g_events.push_back(MakeEvent(kDone, wParam, lParam));
    RECT update;
    if (message == WM_PAINT && GetUpdateRect(window, &update, FALSE)) {
        Event e = MakeEvent(kPaint);
        e.paintTop = update.top;
        g_events.push_back(e);
    }
    return CallWindowProcW(g_mainProc, window, message, wParam, lParam);
}

// The bar's positions that come from the worker (sent from its thread; the
// window's own timer ticks set theirs on this one), and its showing.
static LRESULT CALLBACK WatchProgress(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == PBM_SETPOS && InSendMessage()) g_events.push_back(MakeEvent(kSetPos, wParam));
    if (message == WM_SHOWWINDOW) {
        Event e = MakeEvent(wParam ? kShow : kHide);
        e.barAt = CallWindowProcW(g_progressProc, window, PBM_GETPOS, 0, 0);
        g_events.push_back(e);
    }
    return CallWindowProcW(g_progressProc, window, message, wParam, lParam);
}

struct Run {
    std::vector<Event> events;
    std::vector<ts::LogEntry> log;
    bool done;            // WM_UNINSTALL_DONE arrived in time
    DWORD exitCode;
    BOOL timerStillSet;   // KillTimer afterwards found the progress timer
};

// Presses Uninstall on the window and serves its messages until the worker
// has posted its done message and ended.
static Run PressUninstall(const ts::MainWindow& w, const wchar_t* logName) {
    g_mainProc = (WNDPROC)SetWindowLongPtrW(w.window, GWLP_WNDPROC, (LONG_PTR)WatchMain);
    g_progressProc =
        (WNDPROC)SetWindowLongPtrW(g_windowState.progressBar, GWLP_WNDPROC, (LONG_PTR)WatchProgress);
    ts::Pump(50);
    ValidateRect(w.window, NULL);
    // Where the timer's ticks would have moved the hidden bar by the time
    // the run shows it.
    SendMessageW(g_windowState.progressBar, PBM_SETPOS, 50, 0);
    g_events.clear();
    ts::LogCapture capture(std::wstring(kScratch) + L"\\" + logName + L".log");

    Run run;
    SendMessageW(w.window, WM_COMMAND, MAKEWPARAM(IDC_BTN_UNINSTALL, BN_CLICKED), (LPARAM)g_windowState.uninstallButton);
    // A handle of the test's own: the done message closes the window's.
    HANDLE worker = NULL;
    REQUIRE(g_windowState.workerThread != NULL);
    REQUIRE(DuplicateHandle(GetCurrentProcess(), g_windowState.workerThread, GetCurrentProcess(), &worker,
                            SYNCHRONIZE | THREAD_QUERY_INFORMATION, FALSE, 0));
    DWORD start = GetTickCount();
    run.done = false;
    while (!run.done && GetTickCount() - start < 300000) {
        ts::Pump(20);
        for (const Event& e : g_events) run.done = run.done || e.kind == kDone;
    }
    ts::AwaitWorker(worker, 5000);
    run.exitCode = 99;
    GetExitCodeThread(worker, &run.exitCode);
    CloseHandle(worker);
    ts::Pump(600);  // late messages, and the status-line paint
    run.timerStillSet = KillTimer(w.window, IDT_PROGRESS);
    run.events = g_events;
    run.log = capture.Entries();
    SetWindowLongPtrW(g_windowState.progressBar, GWLP_WNDPROC, (LONG_PTR)g_progressProc);
    SetWindowLongPtrW(w.window, GWLP_WNDPROC, (LONG_PTR)g_mainProc);
    return run;
}

static std::vector<std::wstring> WindowSteps(const Run& run) {
    std::vector<std::wstring> steps;
    for (const Event& e : run.events) {
        switch (e.kind) {
            case kShow: steps.push_back(L"show"); break;
            case kHide: steps.push_back(L"hide"); break;
            case kSetPos: steps.push_back(L"pos " + std::to_wstring(e.wParam)); break;
            case kDone: steps.push_back(L"done"); break;
            default: break;
        }
    }
    return steps;
}

static int DoneCount(const Run& run) {
    int n = 0;
    for (const Event& e : run.events) n += e.kind == kDone;
    return n;
}

static const Event* FindSetPos(const Run& run, WPARAM position) {
    for (const Event& e : run.events)
        if (e.kind == kSetPos && e.wParam == position) return &e;
    return nullptr;
}

// Every timer message, and none after WM_UNINSTALL_DONE.
static void CheckTimerMessages(const Run& run) {
    bool afterDone = false;
    for (const Event& e : run.events) {
        if (e.kind == kDone) afterDone = true;
        if (e.kind != kTimer) continue;
        CHECK(e.wParam == IDT_PROGRESS);
        CHECK_FALSE(afterDone);
    }
    CHECK_FALSE(run.timerStillSet);
}

// ---- the status text ----

struct Hammer {
    const wchar_t* a;
    const wchar_t* b;
    volatile LONG stop;
    long copies;
    long torn;
};

static DWORD WINAPI ReadStatusRepeatedly(LPVOID p) {
    Hammer* h = (Hammer*)p;
    wchar_t copy[kStatusTextChars];
    while (!h->stop) {
        CopyStatusText(copy, kStatusTextChars);
        h->copies++;
        if (wcscmp(copy, h->a) && wcscmp(copy, h->b)) h->torn++;
    }
    return 0;
}

TEST_CASE("a reader of the status text sees one whole text or the other, never a mix") {
    std::wstring a(250, L'a');
    std::wstring b = L"\u5378\u8F7D\u5965\u4E07\u5854\u6210\u529F";
    REQUIRE(SetStatusText(a.c_str()));
    Hammer h = {a.c_str(), b.c_str(), 0, 0, 0};
    HANDLE reader = CreateThread(NULL, 0, ReadStatusRepeatedly, &h, 0, NULL);
    REQUIRE(reader);
    DWORD start = GetTickCount();
    long writes = 0;
    while (GetTickCount() - start < 1500) {
        SetStatusText((writes++ & 1) ? a.c_str() : b.c_str());
    }
    InterlockedExchange(&h.stop, 1);
    WaitForSingleObject(reader, INFINITE);
    CloseHandle(reader);
    CAPTURE(h.copies);
    CAPTURE(writes);
    CHECK(h.copies > 1000);
    CHECK(h.torn == 0);

    // A text that does not fit is refused whole; the old one stays.
    REQUIRE(SetStatusText(L"Uninstalling"));
    std::wstring tooLong(kStatusTextChars, L'x');
    CHECK_FALSE(SetStatusText(tooLong.c_str()));
    CHECK(Status() == L"Uninstalling");
    std::wstring longest(kStatusTextChars - 1, L'y');
    CHECK(SetStatusText(longest.c_str()));
    CHECK(Status() == longest);
}

// ---- the display name ----

TEST_CASE("the display name is handed on whole or not at all") {
    HINSTANCE self = GetModuleHandleW(NULL);
    const std::wstring name = ts::ProductDisplayName();  // in this thread's language, as the worker loads it
    REQUIRE(!name.empty());
    HMODULE noStrings = LoadLibraryExW(ts::BinPath(L"locked_proc.exe").c_str(), NULL, LOAD_LIBRARY_AS_DATAFILE);
    REQUIRE(noStrings);
    struct Case { const char* what; HINSTANCE module; int cap; bool whole; } cases[] = {
        {"the program's name", self, kDisplayNameChars, true},
        {"exactly room for it", self, (int)name.size() + 1, true},
        {"one character short", self, (int)name.size(), false},
        {"a module without the string", noStrings, kDisplayNameChars, false},
    };
    for (const Case& c : cases) {
        CAPTURE(c.what);
        wchar_t out[kDisplayNameChars + 4];
        wmemset(out, L'#', kDisplayNameChars + 4);
        // The worker's own thread applies the UI language first; so does the
        // staging's lookup of the expected name.
        UninstallInputs inputs = {};
        if (c.cap == kDisplayNameChars) {
            PrepareUninstall(c.module, &inputs);
            CHECK((std::wstring(inputs.displayName) == name) == c.whole);
            CHECK((inputs.displayName[0] == 0) == !c.whole);
        }
        CHECK(LoadDisplayName(c.module, out, c.cap) == c.whole);
        CHECK(std::wstring(out) == (c.whole ? name : L""));
        CHECK(out[c.cap] == L'#');  // nothing written past the buffer
    }
    FreeLibrary(noStrings);
}

TEST_CASE("the last status text follows the outcome") {
    CHECK(StatusTextFor(kUninstallSucceeded) == IDS_STATUS_SUCCESS);
    CHECK(StatusTextFor(kUninstallFailed) == IDS_STATUS_FAILURE);
    CHECK(StatusTextFor(kUninstallAtRestart) == IDS_STATUS_RESTART);
}

// ---- runs ----

TEST_CASE("a full run as the window sees it: bar shown, success text, busy cleared, bar full, one done message") {
    ts::StagingGuard guard;
    ts::ProductStaging options;
    options.trayCloseAfter = 1;
    ts::RequireStaged(options);

    ts::MainWindow w;
    REQUIRE(w.created);
    Run run = PressUninstall(w, L"full");
    REQUIRE(run.done);
    CHECK(run.exitCode == 0);
    REQUIRE(!run.log.empty());
    CHECK(run.log.back().message == "uninstall ok");
    CHECK(ts::ItemLabels(ts::ProductItems(), true).empty());

    // What the window saw: the bar set to 0 and then shown, while the first
    // text stood, the success text and the cleared flag before the bar's 100,
    // then one done.
    std::vector<std::wstring> steps = {L"pos 0", L"show", L"pos 100", L"done"};
    CHECK(WindowSteps(run) == steps);
    for (const Event& e : run.events)
        if (e.kind == kShow) CHECK(e.barAt == 0);  // never the fill the ticks left
    const Event* zero = FindSetPos(run, 0);
    const Event* full = FindSetPos(run, 100);
    REQUIRE(zero);
    REQUIRE(full);
    CHECK(zero->status == UninstallingText());
    CHECK(zero->busy);
    CHECK(full->status == SuccessText());
    CHECK_FALSE(full->busy);
    CHECK(DoneCount(run) == 1);
    for (const Event& e : run.events) {
        if (e.kind == kDone) CHECK((e.wParam == 0 && e.lParam == 0));
    }
    int ticks = 0;
    for (const Event& e : run.events) ticks += e.kind == kTimer;
    CHECK(ticks >= 1);  // the run takes seconds; the timer ran
    CheckTimerMessages(run);
    // The status line was repainted with the success text.
    bool repainted = false;
    for (const Event& e : run.events)
        repainted = repainted || (e.kind == kPaint && e.paintTop == 180 && e.status == SuccessText());
    CHECK(repainted);
    CHECK(Status() == SuccessText());
    CHECK_FALSE(g_windowState.busy);
    // Success ends the window: no waiting ending.
    CHECK(g_windowState.ending == kEndingNone);
}

TEST_CASE("a run that leaves a product item behind ends with the failure text, waiting with the items left") {
    ts::StagingGuard guard;
    ts::ProductStaging options;
    options.startPrograms = false;
    ts::RequireStaged(options);
    // A subkey keeps the uninstall entry from being deleted.
    static const wchar_t kEntryChild[] =
        L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Lumivane\\Extra";
    REQUIRE(ts::SetString(HKEY_LOCAL_MACHINE, kEntryChild, L"x", L"1"));

    ts::MainWindow w;
    REQUIRE(w.created);
    Run run = PressUninstall(w, L"failed");
    ts::DeleteTree(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Lumivane");
    REQUIRE(run.done);
    CHECK(run.exitCode == 0);
    REQUIRE(run.log.size() >= 2);
    CHECK(run.log[run.log.size() - 2].message == "left behind: AppUninstall link");
    CHECK(run.log.back().message == "uninstall failed");
    CHECK(run.log.back().level == "ERROR");

    std::vector<std::wstring> steps = {L"pos 0", L"show", L"pos 100", L"done"};
    CHECK(WindowSteps(run) == steps);
    const Event* full = FindSetPos(run, 100);
    REQUIRE(full);
    CHECK(full->status == FailureText());
    CHECK_FALSE(full->busy);
    CHECK(DoneCount(run) == 1);
    CHECK(Status() == FailureText());
    CHECK(g_windowState.ending == kEndingFailure);
    // The window waits with a second line: as many items as the log names
    // left behind.
    int left = 0;
    for (const ts::LogEntry& e : run.log) left += e.message.find("left behind: ") == 0;
    std::wstring detail = g_windowState.detailText;
    CAPTURE(ts::Narrow(detail));
    CHECK(left == 2);  // the entry, and the record kept for it
    CHECK(detail.find(std::to_wstring(left)) != std::wstring::npos);
}

TEST_CASE("a run whose InstallDir can't be read shows the failure text and removes nothing") {
    ts::StagingGuard guard;
    ts::ProductStaging options;
    options.startPrograms = false;
    ts::RequireStaged(options);
    ts::InstallDirSetting setting;
    REQUIRE(setting.Set(std::wstring(L"C:\\") + std::wstring(297, L'x')));  // 300 characters

    ts::MainWindow w;
    REQUIRE(w.created);
    Run run = PressUninstall(w, L"unreadable");
    REQUIRE(run.done);
    CHECK(run.exitCode == 0);
    REQUIRE(!run.log.empty());
    CHECK(run.log[0].message == "the install record's InstallDir can't be read: nothing removed");
    CHECK(run.log.back().message == "uninstall failed");
    for (const ts::StagedItem& item : ts::ProductItems()) {
        if (item.label.find(L"running") == 0) continue;  // none was started
        CAPTURE(ts::Narrow(item.label));
        CHECK(item.present);
    }

    std::vector<std::wstring> steps = {L"pos 100", L"done"};
    CHECK(WindowSteps(run) == steps);  // the bar was never shown
    const Event* full = FindSetPos(run, 100);
    REQUIRE(full);
    CHECK(full->status == FailureText());
    CHECK_FALSE(full->busy);
    CHECK(DoneCount(run) == 1);
    CHECK(Status() == FailureText());
    CHECK(g_windowState.ending == kEndingFailure);
}

TEST_CASE("a run without an install directory only stops the timer and sends its done message") {
    ts::StagingGuard guard;
    ts::ProductStaging options;
    options.startPrograms = false;
    ts::RequireStaged(options);
    ts::InstallDirSetting setting;
    setting.Remove();

    ts::MainWindow w;
    REQUIRE(w.created);
    Run run = PressUninstall(w, L"early");
    REQUIRE(run.done);
    CHECK(run.exitCode == 0);
    REQUIRE(run.log.size() == 1);
    CHECK(run.log[0].message == "no found install dir");

    std::vector<std::wstring> steps = {L"done"};
    CHECK(WindowSteps(run) == steps);  // the bar was never shown nor moved
    CHECK(DoneCount(run) == 1);
    CheckTimerMessages(run);
    CHECK(g_windowState.busy);
    CHECK(Status() == UninstallingText());
}

// ---- what the next restart must remove, scheduled before any way out ----

struct SchedulingSeen {
    int calls;
    std::wstring status;  // the status text at the first call
    bool doneSeen;        // the done message had reached the window by then
};
static SchedulingSeen g_scheduling;

static void NoteScheduling() {
    if (g_scheduling.calls++ > 0) return;
    g_scheduling.status = Status();
    for (const Event& e : g_events) g_scheduling.doneSeen = g_scheduling.doneSeen || e.kind == kDone;
}

TEST_CASE("what the restart must remove is scheduled before the final words, and when the session ends first") {
    ts::StagingGuard guard;
    ts::ProductStaging options;
    options.startPrograms = false;
    ts::RequireStaged(options);
    {
        // The run's end: before its final words and its done message, so
        // that no ending can be left without it (the person may restart the
        // PC from elsewhere while one waits).
        ts::MainWindow w;
        REQUIRE(w.created);
        g_scheduling = SchedulingSeen();
        g_windowState.beforeRestart = NoteScheduling;
        Run run = PressUninstall(w, L"scheduled");
        REQUIRE(run.done);
        CHECK(g_scheduling.calls == 1);
        CHECK(g_scheduling.status == UninstallingText());
        CHECK_FALSE(g_scheduling.doneSeen);
    }
    struct Case {
        const char* what;
        BOOL ending;  // WM_ENDSESSION's wParam: the session ends
        int calls;
        bool quits;
    } cases[] = {
        {"a session's end that was called off", FALSE, 0, false},
        {"the session ends while the window waits for the press", TRUE, 1, true},
    };
    for (const Case& c : cases) {
        CAPTURE(c.what);
        ts::MainWindow w;
        REQUIRE(w.created);
        g_scheduling = SchedulingSeen();
        g_windowState.beforeRestart = NoteScheduling;
        // As Windows sends them: the question, then the end; the program
        // may be ended as soon as the second returns.
        CHECK(SendMessageW(w.window, WM_QUERYENDSESSION, 0, 0) == TRUE);
        CHECK(g_scheduling.calls == 0);
        SendMessageW(w.window, WM_ENDSESSION, c.ending, 0);
        CHECK(g_scheduling.calls == c.calls);
        CHECK(ts::PumpUntilQuit(c.quits ? 2000 : 300) == c.quits);
    }
}
