// test-locales: en_US.UTF-8 zh_CN.UTF-8
// test-timeout: 900
// The uninstall worker against a staged product: what it removes and keeps,
// its log lines, what the window sees of it, the tray requests, the retries
// for a program that can't be stopped, the paths it refuses, the folders the
// folder guard keeps, and the items it reports failed when they stay.
#include <doctest/doctest.h>
#include <windows.h>

#include <commctrl.h>
#include <shlobj.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "log/log.h"
#include "staging.h"
#include "log_support.h"
#include "procs_support.h"
#include "support.h"
#include "ui/resource.h"
#include "ui/ui_language.h"
#include "ui/window_state.h"
#include "uninstall/sequence.h"

static const wchar_t kScratch[] = L"C:\\scratch\\seq";
static const wchar_t kRecordKey[] = L"Software\\Tavrin\\Lumivane";

// ---- the program's log, captured per run ----

struct LogLine {
    std::string level;  // "INFO " or "ERROR"
    std::string tag;
    std::string message;
    long msOfDay;
};


static std::vector<LogLine> ReadLog(const std::wstring& path) {
    std::vector<LogLine> lines;
    for (const std::string& text : ts::ReadLines(path)) {
        LogLine l;
        l.level = ts::LevelOf(text);
        l.tag = ts::TagOf(text);
        l.message = ts::MessageOf(text);
        // "YYYY-MM-DD hh:mm:ss.mmm"
        l.msOfDay = text.size() > 23 ? ((atol(text.substr(11, 2).c_str()) * 60 + atol(text.substr(14, 2).c_str())) * 60 +
                                        atol(text.substr(17, 2).c_str())) * 1000 +
                                           atol(text.substr(20, 3).c_str())
                                     : -1;
        lines.push_back(l);
    }
    return lines;
}

static std::vector<std::string> CleanupLines(const std::vector<LogLine>& log) {
    std::vector<std::string> lines;
    for (const LogLine& l : log)
        if (l.tag == "Cleanup") lines.push_back(l.level + "|" + l.message);
    return lines;
}

static int IndexOf(const std::vector<LogLine>& log, const char* tag, const char* message) {
    for (size_t i = 0; i < log.size(); i++)
        if (log[i].tag == tag && log[i].message == message) return (int)i;
    return -1;
}

static int CountOf(const std::vector<LogLine>& log, const char* tag, const char* message) {
    int n = 0;
    for (const LogLine& l : log) n += l.tag == tag && l.message == message;
    return n;
}

// ---- a window playing the main window ----

enum EventKind { kTimer, kShow, kHide, kSetPos, kPaint, kDone };

struct Event {
    EventKind kind;
    WPARAM wParam;
    LPARAM lParam;
    std::wstring status;
    bool busy;
    LONG paintTop;
};

static std::vector<Event> g_events;
static WNDPROC g_progressProc;

static std::wstring Status() {
    wchar_t text[kStatusTextChars];
    CopyStatusText(text, kStatusTextChars);
    return text;
}

static Event MakeEvent(EventKind kind, WPARAM wParam = 0, LPARAM lParam = 0) {
    Event e;
    e.kind = kind;
    e.wParam = wParam;
    e.lParam = lParam;
    e.status = Status();
    e.busy = g_windowState.busy;
    e.paintTop = -1;
    return e;
}

static LRESULT CALLBACK MainProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_TIMER) {
        g_events.push_back(MakeEvent(kTimer, wParam));
        return 0;
    }
    if (message == WM_UNINSTALL_DONE) {
        g_events.push_back(MakeEvent(kDone, wParam, lParam));
        return 0;
    }
    if (message == WM_PAINT) {
        PAINTSTRUCT ps;
        BeginPaint(window, &ps);
        Event e = MakeEvent(kPaint);
        e.paintTop = ps.rcPaint.top;
        EndPaint(window, &ps);
        g_events.push_back(e);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

static LRESULT CALLBACK ProgressProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == PBM_SETPOS) g_events.push_back(MakeEvent(kSetPos, wParam));
    if (message == WM_SHOWWINDOW) g_events.push_back(MakeEvent(wParam ? kShow : kHide));
    return CallWindowProcW(g_progressProc, window, message, wParam, lParam);
}

static void Pump(DWORD ms) {
    DWORD start = GetTickCount();
    do {
        MSG msg;
        while (PeekMessageW(&msg, NULL, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        MsgWaitForMultipleObjects(0, NULL, FALSE, 10, QS_ALLINPUT);
    } while (GetTickCount() - start < ms);
}

static void MakeWindows() {
    if (g_windowState.mainWindow) return;
    ApplyUiLanguage();  // as start-up does for the main thread
    InitCommonControls();
    HINSTANCE instance = GetModuleHandleW(NULL);
    g_windowState.instance = instance;
    WNDCLASSW wc;
    memset(&wc, 0, sizeof(wc));
    wc.lpfnWndProc = MainProc;
    wc.hInstance = instance;
    wc.lpszClassName = L"SequenceTestMain";
    wc.hbrBackground = (HBRUSH)(COLOR_WINDOW + 1);
    RegisterClassW(&wc);
    g_windowState.mainWindow = CreateWindowExW(0, L"SequenceTestMain", L"Orvanta", WS_POPUP | WS_VISIBLE, 0, 0,
                                               342, 224, NULL, NULL, instance, NULL);
    g_windowState.progressBar = CreateWindowExW(0, L"msctls_progress32", L"", WS_CHILD | PBS_SMOOTH, 0, 218, 342,
                                                6, g_windowState.mainWindow, (HMENU)153, instance, NULL);
    SendMessageW(g_windowState.progressBar, PBM_SETRANGE, 0, MAKELPARAM(0, 100));
    g_progressProc = (WNDPROC)SetWindowLongPtrW(g_windowState.progressBar, GWLP_WNDPROC, (LONG_PTR)ProgressProc);
    Pump(200);
}

static bool SystemIsChinesePrc() { return GetSystemDefaultLangID() == kLangChinesePrc; }

static std::wstring UninstallingText() { return SystemIsChinesePrc() ? L"\u6B63\u5728\u5378\u8F7D\u5965\u4E07\u5854" : L"Uninstalling"; }
static std::wstring SuccessText() { return SystemIsChinesePrc() ? L"\u5378\u8F7D\u5965\u4E07\u5854\u6210\u529F" : L"Uninstall success"; }

struct Run {
    std::vector<Event> events;
    std::vector<LogLine> log;
    DWORD elapsedMs;
    bool done;            // WM_UNINSTALL_DONE arrived in time
    DWORD exitCode;
    BOOL timerStillSet;   // KillTimer afterwards found the progress timer
};

// Runs the worker on a thread of its own while this thread plays the main
// window's message loop, from the state StartUninstall leaves behind.
static Run RunWorker(const wchar_t* logName) {
    MakeWindows();
    HWND main = g_windowState.mainWindow;
    g_windowState.busy = true;
    LoadStatusText(IDS_STATUS_UNINSTALLING);
    ShowWindow(g_windowState.progressBar, SW_HIDE);
    SendMessageW(g_windowState.progressBar, PBM_SETPOS, 0, 0);
    KillTimer(main, IDT_PROGRESS);
    Pump(50);
    ValidateRect(main, NULL);
    g_events.clear();

    std::wstring logPath = std::wstring(kScratch) + L"\\" + logName + L".log";
    ts::MakeDirs(kScratch);
    ts::DropLoggers();
    DeleteFileW(logPath.c_str());
    TheLogMgr().AddLogger(new FileLogger(ts::Narrow(logPath).c_str(), true));

    Run run;
    DWORD start = GetTickCount();
    HANDLE thread = CreateThread(NULL, 0, UninstallWorker, NULL, 0, NULL);
    run.done = false;
    while (thread && GetTickCount() - start < 300000) {
        Pump(0);
        bool seen = false;
        for (const Event& e : g_events) seen = seen || e.kind == kDone;
        if (seen) break;
        MsgWaitForMultipleObjects(0, NULL, FALSE, 20, QS_ALLINPUT);
    }
    run.elapsedMs = GetTickCount() - start;
    for (const Event& e : g_events) run.done = run.done || e.kind == kDone;
    run.exitCode = 99;
    if (thread) {
        // The worker ends right after its message; a late send would still
        // be served by Pump.
        for (int i = 0; i < 500 && WaitForSingleObject(thread, 0) == WAIT_TIMEOUT; i++) Pump(10);
        GetExitCodeThread(thread, &run.exitCode);
        CloseHandle(thread);
    }
    Pump(600);  // late messages, and the status-line paint
    run.timerStillSet = KillTimer(main, IDT_PROGRESS);
    run.events = g_events;
    ts::DropLoggers();
    run.log = ReadLog(logPath);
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

static bool Windows7OrLater() {
    OSVERSIONINFOW v;
    memset(&v, 0, sizeof(v));
    v.dwOSVersionInfoSize = sizeof(v);
    GetVersionExW(&v);
    return v.dwMajorVersion > 6 || (v.dwMajorVersion == 6 && v.dwMinorVersion > 0);
}

struct StagingGuard {
    std::wstring appData;
    wchar_t cwd[MAX_PATH];
    StagingGuard() : appData(ts::GetEnv(L"APPDATA")) { GetCurrentDirectoryW(MAX_PATH, cwd); }
    ~StagingGuard() {
        SetEnvironmentVariableW(L"APPDATA", appData.c_str());
        SetCurrentDirectoryW(cwd);
        g_windowState.instance = GetModuleHandleW(NULL);
        ts::UnstageProduct();
    }
};

static void RequireStaged(const ts::ProductStaging& options) {
    std::wstring failure;
    bool staged = ts::StageProduct(options, &failure);
    INFO("staging failed at: ", ts::Narrow(failure));
    REQUIRE(staged);
    INFO("missing before the run: ", ts::Narrow(ts::ItemLabels(ts::ProductItems(), false)));
    REQUIRE(ts::ItemLabels(ts::ProductItems(), false).empty());
    std::wstring missing;
    INFO("canaries missing before the run: ", ts::Narrow(missing));
    REQUIRE(ts::CanariesSurvive(&missing));
}

static void RemoveInstallDirValue(bool empty) {
    if (empty) {
        REQUIRE(ts::SetString(HKEY_LOCAL_MACHINE, kRecordKey, L"InstallDir", L""));
        return;
    }
    HKEY key;
    REQUIRE(RegOpenKeyExW(HKEY_LOCAL_MACHINE, kRecordKey, 0, KEY_SET_VALUE, &key) == ERROR_SUCCESS);
    RegDeleteValueW(key, L"InstallDir");
    RegCloseKey(key);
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

// ---- the sequence ----

TEST_CASE("a full run removes everything the product owns, keeps the canaries and logs its steps in order") {
    StagingGuard guard;
    ts::ProductStaging options;
    options.trayCloseAfter = 1;
    RequireStaged(options);
    const std::wstring name = ts::StagedProductPaths().shortcutName;
    if (SystemIsChinesePrc()) {
        // The Chinese name, found through the double-byte code page.
        CHECK(GetACP() == 936);
        CHECK(name == L"\u5965\u4E07\u5854");
    } else {
        CHECK(name == L"Orvanta");
    }

    Run run = RunWorker(L"full");
    REQUIRE(run.done);
    CHECK(run.exitCode == 0);

    INFO("still present: ", ts::Narrow(ts::ItemLabels(ts::ProductItems(), true)));
    CHECK(ts::ItemLabels(ts::ProductItems(), true).empty());
    std::wstring missing;
    INFO("canaries gone: ", ts::Narrow(missing));
    CHECK(ts::CanariesSurvive(&missing));
    CHECK(ts::TrayRequestCount() == 1);

    std::vector<std::string> expected = {
        "INFO |stop main app", "INFO |remove temp data ok", "INFO |remove desktop link ok",
        "INFO |remove startmenu link ok", "INFO |remove AppUninstall link ok", "INFO |remove app dir ok",
    };
    if (Windows7OrLater()) expected.push_back("INFO |netsh wlan stop hostednetwork");
    expected.push_back("INFO |uninstall ok");
    CHECK(CleanupLines(run.log) == expected);
    CHECK(run.log.back().message == "uninstall ok");

    // The programs are stopped in their order before "stop main app"; the
    // components are unregistered before the application data goes.
    int lumivane = IndexOf(run.log, "install", "Terminate Lumivane.exe ok");
    int orvanta = IndexOf(run.log, "install", "Terminate Orvanta.exe ok");
    int udp = IndexOf(run.log, "install", "Terminate OrvantaUdp.exe ok");
    int stopped = IndexOf(run.log, "Cleanup", "stop main app");
    int menuhook = IndexOf(run.log, "Install", "unregister menuhook");
    int appData = IndexOf(run.log, "Cleanup", "remove temp data ok");
    CHECK(lumivane >= 0);
    CHECK(lumivane < orvanta);
    CHECK(orvanta < udp);
    CHECK(udp < stopped);
    CHECK(stopped < menuhook);
    CHECK(menuhook < appData);
    CHECK(CountOf(run.log, "install", "Terminate Orvanta.exe ok") == 1);

    // What the window saw: the bar shown at 0 while the first text stood, the
    // success text and the cleared flag before the bar's 100, then one done.
    std::vector<std::wstring> steps = {L"show", L"pos 0", L"pos 100", L"done"};
    CHECK(WindowSteps(run) == steps);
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
}

TEST_CASE("without an install directory the run ends at once and touches nothing") {
    struct Case { const char* what; bool empty; } cases[] = {{"InstallDir missing", false}, {"InstallDir empty", true}};
    for (const Case& c : cases) {
        INFO("case: ", c.what);
        StagingGuard guard;
        RequireStaged(ts::ProductStaging());
        RemoveInstallDirValue(c.empty);

        Run run = RunWorker(L"early");
        REQUIRE(run.done);
        CHECK(run.exitCode == 0);
        REQUIRE(run.log.size() == 1);
        CHECK(run.log[0].level == "ERROR");
        CHECK(run.log[0].tag == "Cleanup");
        CHECK(run.log[0].message == "no found install dir");

        INFO("removed: ", ts::Narrow(ts::ItemLabels(ts::ProductItems(), false)));
        CHECK(ts::ItemLabels(ts::ProductItems(), false).empty());
        CHECK(ts::CanariesSurvive(nullptr));

        std::vector<std::wstring> steps = {L"done"};
        CHECK(WindowSteps(run) == steps);  // the bar was never shown nor moved
        CheckTimerMessages(run);
        CHECK(g_windowState.busy);
        CHECK(Status() == UninstallingText());
    }
}

TEST_CASE("the tray window gets a quit request a second until it goes, five at most") {
    struct Case { const char* what; int closeAfter; int requests; DWORD minMs; DWORD maxMs; bool staysOpen; } cases[] = {
        {"no tray window", -1, -1, 0, 900, false},
        {"gone after the second request", 2, 2, 1900, 4500, false},
        {"never gone", 0, 5, 4900, 8000, true},
    };
    for (const Case& c : cases) {
        INFO("case: ", c.what);
        StagingGuard guard;
        ts::ProductStaging options;
        options.startPrograms = false;
        options.trayCloseAfter = c.closeAfter;
        std::wstring failure;
        INFO("staging failed at: ", ts::Narrow(failure));
        REQUIRE(ts::StageProduct(options, &failure));
        // Without an install directory the run ends right after the requests.
        RemoveInstallDirValue(false);

        Run run = RunWorker(L"tray");
        REQUIRE(run.done);
        CAPTURE(run.elapsedMs);
        CHECK(ts::TrayRequestCount() == c.requests);
        CHECK(run.elapsedMs >= c.minMs);
        CHECK(run.elapsedMs < c.maxMs);
        CHECK((FindWindowW(NULL, L"Orvanta Tray") != NULL) == c.staysOpen);
        // The sequence went on after the requests.
        REQUIRE(run.log.size() == 1);
        CHECK(run.log[0].message == "no found install dir");
        CHECK(DoneCount(run) == 1);
        CheckTimerMessages(run);
    }
}

TEST_CASE("a main program that can't be opened is tried five times, 100 ms apart, and the run goes on") {
    StagingGuard guard;
    ts::ProductStaging options;
    options.lockedMainProgram = true;
    options.version = L"0.9.4.0";  // compares greater than 0.9.36.240 as text
    RequireStaged(options);

    Run run = RunWorker(L"locked");
    REQUIRE(run.done);

    std::vector<int> failed;
    for (size_t i = 0; i < run.log.size(); i++)
        if (run.log[i].tag == "install" && run.log[i].message == "Terminate Orvanta.exe failed") failed.push_back((int)i);
    REQUIRE(failed.size() == 5);
    CHECK(CountOf(run.log, "install", "Terminate Orvanta.exe ok") == 0);
    int udp = IndexOf(run.log, "install", "Terminate OrvantaUdp.exe ok");
    REQUIRE(udp > failed.back());
    // A pause of 100 ms after every failed call, the fifth included.
    for (size_t k = 0; k < failed.size(); k++) {
        int next = k + 1 < failed.size() ? failed[k + 1] : udp;
        long gap = run.log[next].msOfDay - run.log[failed[k]].msOfDay;
        CAPTURE(k);
        CHECK(gap >= 90);
    }
    // The version is above the threshold as text: the old program is left alone.
    CHECK(CountOf(run.log, "install", "Terminate Lumivane.exe ok") == 0);
    CHECK(ts::ProgramRuns(L"Lumivane.exe"));
    CHECK(ts::ProgramRuns(L"Orvanta.exe"));

    std::vector<std::string> lines = CleanupLines(run.log);
    REQUIRE(!lines.empty());
    CHECK(lines.front() == "INFO |stop main app");
    CHECK(lines.back() == "INFO |uninstall ok");
    // Lumivane.exe, still running from the install directory, holds its
    // file: three file-by-file passes and the shell's four attempts fail, and
    // the outcome is logged at INFO.
    int tree = IndexOf(run.log, "Cleanup", "remove app dir failed");
    REQUIRE(tree > udp);
    CHECK(run.log[tree].level == "INFO ");
    CHECK(CountOf(run.log, "DeleteDirectory", "delete dir C:\\Program Files\\Orvanta failed") == 1);
    CHECK(ts::CanariesSurvive(nullptr));
}

// The module whose strings the worker loads; one without string 103 leaves
// the shortcut name empty.
static HMODULE g_noStrings;

TEST_CASE("paths that don't name the product's own items are refused, and nothing else is deleted") {
    enum Setup { kAppDataUnset, kAppDataRelative, kAppData244, kAppData300, kNoName };
    struct Case {
        const char* what;
        Setup setup;
        const wchar_t* kept;    // product items the refusal keeps (start of their labels)
        const wchar_t* kept2;
        const char* failedLine;  // the step's "failed" line
        const char* failedLine2;
    } cases[] = {
        {"APPDATA unset", kAppDataUnset, L"application data", nullptr, "ERROR|remove temp data failed", nullptr},
        {"APPDATA relative", kAppDataRelative, L"application data", nullptr, "ERROR|remove temp data failed",
         nullptr},
        {"APPDATA of 244 characters", kAppData244, L"application data", nullptr, "ERROR|remove temp data failed",
         nullptr},
        {"APPDATA of 300 characters", kAppData300, L"application data", nullptr, "ERROR|remove temp data failed",
         nullptr},
        {"no shortcut name", kNoName, L"desktop shortcut", L"program group", "ERROR|remove desktop link failed",
         "ERROR|remove startmenu link failed"},
    };
    for (const Case& c : cases) {
        INFO("case: ", c.what);
        StagingGuard guard;
        ts::ProductStaging options;
        if (c.setup == kAppDataUnset) options.version = L"";  // and no Version value
        RequireStaged(options);

        // Places a wrong treatment would reach.
        std::wstring relativeRoot = std::wstring(kScratch) + L"\\cwd";
        std::wstring relativeCanary = relativeRoot + L"\\rel\\Tavrin\\Lumivane\\keep.txt";
        std::wstring longValue;
        switch (c.setup) {
            case kAppDataUnset: SetEnvironmentVariableW(L"APPDATA", NULL); break;
            case kAppDataRelative:
                REQUIRE(ts::MakeDirs(relativeRoot + L"\\rel\\Tavrin\\Lumivane"));
                REQUIRE(ts::WriteBytes(relativeCanary, "keep"));
                REQUIRE(SetCurrentDirectoryW(relativeRoot.c_str()));
                SetEnvironmentVariableW(L"APPDATA", L"rel");
                break;
            case kAppData244:
            case kAppData300:
                longValue = std::wstring(kScratch) + L"\\";
                longValue += std::wstring((c.setup == kAppData244 ? 244 : 300) - longValue.size(), L'a');
                REQUIRE(longValue.size() == (c.setup == kAppData244 ? 244u : 300u));
                SetEnvironmentVariableW(L"APPDATA", longValue.c_str());
                break;
            case kNoName:
                if (!g_noStrings)
                    g_noStrings = LoadLibraryExW(ts::BinPath(L"locked_proc.exe").c_str(), NULL, LOAD_LIBRARY_AS_DATAFILE);
                REQUIRE(g_noStrings);
                g_windowState.instance = g_noStrings;
                break;
        }

        Run run = RunWorker(L"refused");
        REQUIRE(run.done);
        g_windowState.instance = GetModuleHandleW(NULL);

        // Only the refused items stay.
        for (const ts::StagedItem& item : ts::ProductItems()) {
            CAPTURE(ts::Narrow(item.label));
            bool kept = item.label.find(c.kept) == 0 || (c.kept2 && item.label.find(c.kept2) == 0);
            CHECK(item.present == kept);
        }
        std::wstring missing;
        INFO("canaries gone: ", ts::Narrow(missing));
        CHECK(ts::CanariesSurvive(&missing));  // C:\Tavrin\Lumivane and the desktop's ".lnk" among them
        if (c.setup == kAppDataRelative) CHECK(ts::Exists(relativeCanary));
        SetCurrentDirectoryW(guard.cwd);

        std::vector<std::string> lines = CleanupLines(run.log);
        int found = 0;
        for (const std::string& l : lines) found += l == c.failedLine || (c.failedLine2 && l == c.failedLine2);
        CHECK(found == (c.failedLine2 ? 2 : 1));
        REQUIRE(!lines.empty());
        CHECK(lines.back() == "INFO |uninstall ok");
        if (c.setup == kAppDataUnset) CHECK(CountOf(run.log, "install", "Terminate Lumivane.exe ok") == 1);
        CHECK(DoneCount(run) == 1);
        ts::RemoveTree(relativeRoot);
    }
}

// ---- the folder guard and honest outcomes ----

static std::wstring ShellFolderPath(int csidl) {
    wchar_t path[MAX_PATH] = {0};
    if (SHGetFolderPathW(NULL, csidl | CSIDL_FLAG_CREATE, NULL, SHGFP_TYPE_CURRENT, path) != S_OK) return L"";
    return path;
}

static int CountLine(const std::vector<std::string>& lines, const std::string& line) {
    int n = 0;
    for (const std::string& l : lines) n += l == line;
    return n;
}

// Only the items whose labels begin with kept stay; every canary survives.
static void CheckOnlyKept(const wchar_t* kept) {
    for (const ts::StagedItem& item : ts::ProductItems()) {
        CAPTURE(ts::Narrow(item.label));
        CHECK(item.present == (item.label.find(kept) == 0));
    }
    std::wstring missing;
    INFO("canaries gone: ", ts::Narrow(missing));
    CHECK(ts::CanariesSurvive(&missing));
}

TEST_CASE("an install directory that is a protected folder is refused, and nothing in it is deleted") {
    std::wstring documents = ShellFolderPath(CSIDL_PERSONAL);
    REQUIRE(!documents.empty());
    wchar_t shortName[MAX_PATH] = {0};
    GetShortPathNameW(documents.c_str(), shortName, MAX_PATH);
    REQUIRE(shortName[0]);
    struct Case { const char* what; std::wstring installDir; } cases[] = {
        {"the documents folder", documents},
        {"the documents folder by its 8.3 name, with a trailing separator", std::wstring(shortName) + L"\\"},
    };
    std::wstring canary = documents + L"\\guard canary.txt";
    std::wstring folderCanary = documents + L"\\guard canary\\keep.txt";
    for (const Case& c : cases) {
        INFO("case: ", c.what, " ", ts::Narrow(c.installDir));
        StagingGuard guard;
        RequireStaged(ts::ProductStaging());
        REQUIRE(ts::WriteBytes(canary, "keep"));
        REQUIRE(ts::MakeDirs(documents + L"\\guard canary"));
        REQUIRE(ts::WriteBytes(folderCanary, "keep"));
        REQUIRE(ts::SetString(HKEY_LOCAL_MACHINE, kRecordKey, L"InstallDir", c.installDir));

        Run run = RunWorker(L"guarded");
        REQUIRE(run.done);
        CHECK(ts::Exists(canary));
        CHECK(ts::Exists(folderCanary));
        // The staged install directory is no longer the recorded one: it
        // stays, and everything else of the product goes.
        CheckOnlyKept(L"install directory");

        std::vector<std::string> lines = CleanupLines(run.log);
        std::string refusal = "ERROR|refuse to delete " + ts::Narrow(c.installDir) +
                              ": it is the protected folder " + ts::Narrow(documents);
        int at = -1;
        for (size_t i = 0; i < lines.size(); i++)
            if (lines[i] == refusal) at = (int)i;
        INFO("lines: ", ts::Join(lines));
        REQUIRE(at >= 0);
        CHECK(CountLine(lines, refusal) == 1);
        REQUIRE(at + 1 < (int)lines.size());
        CHECK(lines[at + 1] == "ERROR|remove app dir failed");
        CHECK(lines.back() == "INFO |uninstall ok");
        DeleteFileW(canary.c_str());
        ts::RemoveTree(documents + L"\\guard canary");
    }
}

TEST_CASE("the application data and a program group the guard refuses stay, and their steps report failed") {
    // The temporary folder is protected; pointed at the product's folder, it
    // makes the guard refuse that folder.
    struct Case { const char* what; bool programGroup; const char* failedLine; const wchar_t* kept; } cases[] = {
        {"application data", false, "ERROR|remove temp data failed", L"application data"},
        {"the user's program group", true, "ERROR|remove startmenu link failed", L"program group (user)"},
    };
    for (const Case& c : cases) {
        INFO("case: ", c.what);
        StagingGuard guard;
        RequireStaged(ts::ProductStaging());
        const ts::StagedPaths& p = ts::StagedProductPaths();
        std::wstring refused = c.programGroup ? p.userPrograms + L"\\" + p.shortcutName : p.appDataFolder;
        std::wstring tmp = ts::GetEnv(L"TMP");
        std::wstring temp = ts::GetEnv(L"TEMP");
        SetEnvironmentVariableW(L"TMP", refused.c_str());
        SetEnvironmentVariableW(L"TEMP", refused.c_str());
        Run run = RunWorker(L"guarded-temp");
        SetEnvironmentVariableW(L"TMP", tmp.c_str());
        SetEnvironmentVariableW(L"TEMP", temp.c_str());
        REQUIRE(run.done);

        CHECK(ts::Exists(refused));
        CheckOnlyKept(c.kept);
        std::vector<std::string> lines = CleanupLines(run.log);
        INFO("lines: ", ts::Join(lines));
        // The temporary folder as the system names it ends with "\".
        std::string refusal = "ERROR|refuse to delete " + ts::Narrow(refused) + ": it is the protected folder " +
                              ts::Narrow(refused) + "\\";
        CHECK(CountLine(lines, refusal) == 1);
        CHECK(CountLine(lines, c.failedLine) == 1);
        CHECK(lines.back() == "INFO |uninstall ok");
    }
}

TEST_CASE("an item that can't be deleted is reported failed, never ok") {
    enum Held { kAppDataFile, kGroupShortcut, kDesktopShortcut };
    struct Case { const char* what; Held held; const char* failedLine; const char* okLine; const wchar_t* kept; } cases[] = {
        {"a file of the application data held open", kAppDataFile, "ERROR|remove temp data failed",
         "INFO |remove temp data ok", L"application data"},
        {"a shortcut in the user's program group held open", kGroupShortcut, "ERROR|remove startmenu link failed",
         "INFO |remove startmenu link ok", L"program group (user)"},
        {"the user's desktop shortcut held open", kDesktopShortcut, "ERROR|remove desktop link failed",
         "INFO |remove desktop link ok", L"desktop shortcut (user)"},
    };
    for (const Case& c : cases) {
        INFO("case: ", c.what);
        StagingGuard guard;
        RequireStaged(ts::ProductStaging());
        const ts::StagedPaths& p = ts::StagedProductPaths();
        const std::wstring& n = p.shortcutName;
        std::wstring held = c.held == kAppDataFile     ? p.appDataFolder + L"\\settings.ini"
                            : c.held == kGroupShortcut ? p.userPrograms + L"\\" + n + L"\\" + n + L".lnk"
                                                       : p.userDesktop + L"\\" + n + L".lnk";
        // Open without delete sharing: the system refuses to delete the file.
        HANDLE file = CreateFileW(held.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                                  OPEN_EXISTING, 0, NULL);
        REQUIRE(file != INVALID_HANDLE_VALUE);
        Run run = RunWorker(L"held");
        CloseHandle(file);
        REQUIRE(run.done);

        CHECK(ts::Exists(held));
        CheckOnlyKept(c.kept);
        std::vector<std::string> lines = CleanupLines(run.log);
        INFO("lines: ", ts::Join(lines));
        CHECK(CountLine(lines, c.failedLine) == 1);
        CHECK(CountLine(lines, c.okLine) == 0);
        CHECK(lines.back() == "INFO |uninstall ok");
    }
}
