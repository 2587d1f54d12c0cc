// The real cleanup.exe at start-up: the first log line, the single-instance
// guard, and relocation out of the install directory.
#include <doctest/doctest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <windows.h>
#include <sddl.h>

#include "app/instance_guard.h"
#include "app/relocate.h"
#include "files.h"
#include "log_capture.h"
#include "processes.h"
#include "registry.h"

// Each case starts with no log, no install directory and the real APPDATA;
// the install record is put back as it was at the end.
struct StartupFixture {
    std::wstring appData;
    ts::InstallDirSetting record;
    StartupFixture() {
        appData = ts::GetEnv(L"APPDATA");
        DeleteFileW(ts::LogPath().c_str());
        record.Remove();
        ts::RemoveTree(appData + L"\\Tavrin");
    }
    ~StartupFixture() {
        SetEnvironmentVariableW(L"APPDATA", appData.c_str());
        ts::KillByPath(appData + L"\\Tavrin\\cleanup.exe");
        ts::RemoveTree(appData + L"\\Tavrin");
    }
};

static std::vector<std::string> Messages() {
    std::vector<std::string> out;
    for (const std::string& line : ts::ReadLines(ts::LogPath())) out.push_back(ts::MessageOf(line));
    return out;
}

static bool StartsWith(const std::string& text, const std::string& head) { return text.compare(0, head.size(), head) == 0; }

static bool EndsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

struct InPlaceRun {
    bool windowShown;    // the uninstaller's window opened in this process
    bool secondRefused;  // meanwhile another start was turned away by the guard
    DWORD exitCode;
};

// Starts the program, waits for its window, starts a second instance while
// the window stands, then closes the window.
static InPlaceRun RunInPlace(const std::wstring& exe) {
    InPlaceRun r = {false, false, 99};
    HANDLE process = ts::Start(L"\"" + exe + L"\"");
    if (!process) return r;
    DWORD id = GetProcessId(process);
    r.windowShown = ts::WaitForMainWindow(process, id, 30000);
    if (r.windowShown) {
        ts::ProgramRun second = ts::RunProgram(exe, 10000);
        r.secondRefused = second.endedByItself && second.exitCode == 0;
    }
    ts::CloseWindowsOf(id);
    if (WaitForSingleObject(process, 10000) != WAIT_OBJECT_0) TerminateProcess(process, 98);
    GetExitCodeProcess(process, &r.exitCode);
    CloseHandle(process);
    return r;
}

// Waits until the log holds at least n lines (the relaunched copy writes too).
static bool WaitForLines(size_t n, DWORD ms) {
    for (DWORD waited = 0; waited < ms; waited += 100) {
        if (ts::ReadLines(ts::LogPath()).size() >= n) return true;
        Sleep(100);
    }
    return false;
}

// An event under the guard's plain name, made with the security given in
// the system's text form; Wine, unlike Windows, lets any owner be set.
static HANDLE MakeEvent(const wchar_t* security) {
    PSECURITY_DESCRIPTOR sd = NULL;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(security, SDDL_REVISION_1, &sd, NULL)) return NULL;
    SECURITY_ATTRIBUTES sa = {sizeof(sa), sd, FALSE};
    HANDLE event = CreateEventW(&sa, TRUE, FALSE, L"Orvanta.CleanUP");
    LocalFree(sd);
    return event;
}

// Another user of the PC, whom the program does not trust.
static const wchar_t kOtherUser[] = L"S-1-5-21-1-2-3-1001";

TEST_CASE_FIXTURE(StartupFixture, "an instance refused by the guard logs only its start and ends with 0") {
    // The guard is held by another run of the program, or the name by an
    // event of an account the program trusts, which counts as one.
    struct Case { const char* what; const wchar_t* security; } cases[] = {
        {"another run's guard", NULL},
        {"an event of the running account", L"D:(A;;GA;;;WD)"},
        {"an event of the Administrators group", L"O:BAD:(A;;GA;;;WD)"},
        {"an event of the system", L"O:SYD:(A;;GA;;;WD)"},
    };
    for (const Case& c : cases) {
        CAPTURE(c.what);
        DeleteFileW(ts::LogPath().c_str());
        HANDLE held = NULL;
        if (c.security) {
            held = MakeEvent(c.security);
        } else {
            REQUIRE(TakeInstanceGuard(&held) == kGuardTaken);
            DeleteFileW(ts::LogPath().c_str());
        }
        REQUIRE(held != NULL);
        ts::ProgramRun run = ts::RunProgram(ts::BinPath(L"cleanup.exe"), 10000);
        CloseHandle(held);
        CHECK(run.started);
        CHECK(run.endedByItself);
        CHECK(run.exitCode == 0);
        std::vector<std::string> lines = ts::ReadLines(ts::LogPath());
        REQUIRE(lines.size() == 1);
        CHECK(ts::MessageOf(lines[0]) == "uninstall start");
        CHECK(ts::TagOf(lines[0]) == "cleanup");
        CHECK(ts::LevelOf(lines[0]) == "INFO ");
    }
}

// What a user without administrator rights can put under the guard's plain
// name before the program starts. None of it is a run of the program.
struct TakenName {
    const char* what;
    const wchar_t* security;  // an event with this security; NULL: kind
    int kind;                 // 0 a mutex, 1 a semaphore
    std::string line;         // why the start goes on without the guard
};

static const std::string kOwnedByOther =
    "the single-instance guard's name Orvanta.CleanUP is held by another account (owner S-1-5-21-1-2-3-1001): "
    "going on without the guard";
static const std::string kMutexThere =
    "the single-instance guard's name Orvanta.CleanUP is taken by an object this run can't use (error 6): "
    "going on without the guard";

static HANDLE TakeName(const TakenName& t) {
    if (t.security) return MakeEvent(t.security);
    if (t.kind == 0) return CreateMutexW(NULL, FALSE, L"Orvanta.CleanUP");
    return CreateSemaphoreW(NULL, 0, 1, L"Orvanta.CleanUP");
}

TEST_CASE_FIXTURE(StartupFixture, "a guard name someone else took first stops no start") {
    // The guard itself, taken by this process as the program takes it.
    const std::string shutOut =
        "the single-instance guard's name Orvanta.CleanUP is taken by an object this run can't use (error 5): "
        "going on without the guard";
    const std::string usersGroup =
        "the single-instance guard's name Orvanta.CleanUP is held by another account (owner S-1-5-32-545): "
        "going on without the guard";
    const std::wstring shutOutSecurity = std::wstring(L"O:") + kOtherUser + L"D:(A;;GA;;;" + kOtherUser + L")";
    const std::wstring otherSecurity = std::wstring(L"O:") + kOtherUser + L"D:(A;;GA;;;WD)";
    TakenName cases[] = {
        {"a mutex", NULL, 0, kMutexThere},
        {"a semaphore", NULL, 1, kMutexThere},
        {"an event of another user", otherSecurity.c_str(), 0, kOwnedByOther},
        {"an event of the Users group", L"O:BUD:(A;;GA;;;WD)", 0, usersGroup},
        {"an event of another user that shuts everyone else out", shutOutSecurity.c_str(), 0, shutOut},
    };
    for (const TakenName& c : cases) {
        CAPTURE(c.what);
        HANDLE taken = TakeName(c);
        REQUIRE(taken != NULL);
        HANDLE guard = NULL;
        GuardTake take;
        std::vector<std::string> m;
        {
            ts::LogCapture capture(L"C:\\scratch\\startup-guard.log");
            take = TakeInstanceGuard(&guard);
            m = capture.Messages();
        }
        CHECK(take == kGuardGoOnWithout);
        CHECK(guard == NULL);
        REQUIRE(m.size() == 1);
        CHECK(m[0] == c.line);
        if (guard) CloseHandle(guard);
        CloseHandle(taken);
    }

    // Once the name is free again, the guard is this start's, and the next
    // start is turned away by it.
    HANDLE guard = NULL;
    REQUIRE(TakeInstanceGuard(&guard) == kGuardTaken);
    HANDLE second = NULL;
    CHECK(TakeInstanceGuard(&second) == kGuardRefused);
    CHECK(second == NULL);
    CloseHandle(guard);
}

// The real program, started while the name is taken: its window opens.
TEST_CASE_FIXTURE(StartupFixture, "with the guard's name taken first, the program's window still opens") {
    const std::wstring otherSecurity = std::wstring(L"O:") + kOtherUser + L"D:(A;;GA;;;WD)";
    TakenName cases[] = {
        {"a mutex", NULL, 0, kMutexThere},
        {"an event of another user", otherSecurity.c_str(), 0, kOwnedByOther},
    };
    for (const TakenName& c : cases) {
        CAPTURE(c.what);
        DeleteFileW(ts::LogPath().c_str());
        HANDLE taken = TakeName(c);
        REQUIRE(taken != NULL);
        DWORD id = 0;
        HANDLE process = ts::Start(L"\"" + ts::BinPath(L"cleanup.exe") + L"\"", nullptr, &id);
        REQUIRE(process != NULL);
        CHECK(ts::WaitForMainWindow(process, id, 30000));
        ts::CloseWindowsOf(id);
        if (WaitForSingleObject(process, 10000) != WAIT_OBJECT_0) TerminateProcess(process, 98);
        DWORD exitCode = 99;
        GetExitCodeProcess(process, &exitCode);
        CloseHandle(process);
        CloseHandle(taken);
        CHECK(exitCode == 0);
        std::vector<std::string> lines = ts::ReadLines(ts::LogPath());
        REQUIRE(lines.size() >= 2);
        CHECK(ts::MessageOf(lines[0]) == "uninstall start");
        CHECK(ts::MessageOf(lines[1]) == c.line);
        CHECK(ts::LevelOf(lines[1]) == "ERROR");
        CHECK(ts::TagOf(lines[1]) == "cleanup");
    }
}

TEST_CASE_FIXTURE(StartupFixture, "started inside the install directory, the program relocates") {
    std::wstring bin = ts::BinDir();
    std::wstring copy = appData + L"\\Tavrin\\cleanup.exe";
    std::string copyNarrow = ts::Narrow(copy);

    struct Case { const char* what; std::wstring installDir; bool oldCopy; } cases[] = {
        {"exact folder", bin, false},
        {"folder with trailing backslash, old copy present", bin + L"\\", true},
        {"leading part of the folder name (substring)", bin.substr(0, bin.size() - 1), false},
    };
    for (const Case& c : cases) {
        CAPTURE(c.what);
        DeleteFileW(ts::LogPath().c_str());
        ts::RemoveTree(appData + L"\\Tavrin");
        if (c.oldCopy) {
            REQUIRE(ts::MakeDirs(appData + L"\\Tavrin"));
            REQUIRE(ts::WriteBytes(copy, "an older copy"));
        }
        REQUIRE(record.Set(c.installDir));

        ts::ProgramRun run = ts::RunProgram(bin + L"\\cleanup.exe", 10000);
        CHECK(run.endedByItself);
        CHECK(run.exitCode == 0);
        CHECK(ts::ReadBytes(copy) == ts::ReadBytes(bin + L"\\cleanup.exe"));

        // The relocating instance's three lines, then the copy's own start.
        REQUIRE(WaitForLines(4, 10000));
        std::vector<std::string> m = Messages();
        CHECK(m[0] == "uninstall start");
        CHECK(m[1] == "copy as " + copyNarrow);
        CHECK(m[2] == "LanchApp " + copyNarrow + "  bWait=false");
        CHECK(m[3] == "uninstall start");
        // The copy was not turned away by its parent's guard and did not
        // relocate again: nothing follows its start.
        ts::KillByPath(copy);
        CHECK(Messages().size() == 4);
    }
}

TEST_CASE_FIXTURE(StartupFixture, "a relative /LOG file and /KEEPDATA reach the relocated copy, which logs to that file") {
    // Without the silent switch too. The file is named relative to the
    // folder the program was started in; the copy works in its own folder
    // and is given the full path.
    std::wstring bin = ts::BinDir();
    std::wstring copy = appData + L"\\Tavrin\\cleanup.exe";
    const std::wstring folder = L"C:\\scratch\\startlog";
    const std::wstring asked = folder + L"\\asked for.log";
    ts::RemoveTree(folder);
    REQUIRE(ts::MakeDirs(folder));
    REQUIRE(record.Set(bin));
    DWORD code = 99;
    REQUIRE(ts::RunAndWait(L"\"" + bin + L"\\cleanup.exe\" -log=\"asked for.log\" /KeepData", 10000, &code,
                           folder.c_str()));
    CHECK(code == 0);
    std::vector<std::string> m;
    for (DWORD waited = 0; waited < 10000 && m.size() < 4; waited += 100) {
        Sleep(100);
        m.clear();
        for (const std::string& line : ts::ReadLines(asked)) m.push_back(ts::MessageOf(line));
    }
    ts::KillByPath(copy);
    REQUIRE(m.size() >= 4);
    CHECK(m[0] == "uninstall start");
    CHECK(m[1] == "copy as " + ts::Narrow(copy));
    CHECK(m[2] == "LanchApp " + ts::Narrow(copy) + " /LOG=\"" + ts::Narrow(asked) + "\" /KEEPDATA bWait=false");
    CHECK(m[3] == "uninstall start");
    CHECK_FALSE(ts::Exists(ts::LogPath()));
    ts::RemoveTree(folder);
}

TEST_CASE_FIXTURE(StartupFixture, "the program runs in place when its path does not contain the install directory") {
    std::wstring bin = ts::BinDir();
    std::wstring lower = bin;
    CharLowerW(&lower[0]);
    std::wstring upper = bin;
    CharUpperW(&upper[0]);
    const std::wstring installDirs[] = {L"C:\\Program Files\\Orvanta", upper != bin ? upper : lower, L""};
    for (const std::wstring& dir : installDirs) {
        CAPTURE(ts::Narrow(dir));
        DeleteFileW(ts::LogPath().c_str());
        ts::ClearPendingOperations();
        REQUIRE(record.Set(dir));
        ts::ProgramRun run = ts::RunUntilWindow(bin + L"\\cleanup.exe", 5000);
        CHECK(run.exitCode == 0);
        std::vector<std::string> m = Messages();
        REQUIRE(!m.empty());
        CHECK(m[0] == "uninstall start");
        for (const std::string& s : m) CHECK(s.find("copy as") == std::string::npos);
        CHECK_FALSE(ts::Exists(appData + L"\\Tavrin\\cleanup.exe"));
        // Not the relocated copy: the program leaves its own file alone.
        CHECK(ts::PendingRemovals().empty());
        ts::ClearPendingOperations();
    }
}

TEST_CASE_FIXTURE(StartupFixture, "the relocated copy never relocates again") {
    // An install directory that is a leading part of the application-data
    // folder contains the copy's own path too.
    std::wstring copy = appData + L"\\Tavrin\\cleanup.exe";
    REQUIRE(ts::MakeDirs(appData + L"\\Tavrin"));
    REQUIRE(CopyFileW(ts::BinPath(L"cleanup.exe").c_str(), copy.c_str(), FALSE));
    REQUIRE(record.Set(appData.substr(0, 8)));
    ts::ClearPendingOperations();
    ts::ProgramRun run = ts::RunUntilWindow(copy, 5000);
    CHECK(run.exitCode == 0);
    std::vector<std::string> m = Messages();
    REQUIRE(!m.empty());
    CHECK(m[0] == "uninstall start");
    for (const std::string& s : m) CHECK(s.find("copy as") == std::string::npos);
    // Once its window has closed, the copy leaves its file, and the maker's
    // folder that holds nothing else, for the next restart.
    // The copy goes under a unique name of its own, which a file put there
    // as cleanup.exe before the restart can't share.
    std::vector<std::wstring> pending = ts::PendingRemovals();
    ts::ClearPendingOperations();
    std::wstring folder = appData + L"\\Tavrin\\";
    REQUIRE(pending.size() == 2);
    std::wstring name = pending[0].compare(0, folder.size(), folder) == 0 ? pending[0].substr(folder.size()) : L"";
    CHECK(name.compare(0, 9, L"~cleanup-") == 0);
    CHECK(pending[1] == appData + L"\\Tavrin");
    CHECK_FALSE(ts::Exists(copy));
    REQUIRE(m.size() >= 2);
    CHECK(m[m.size() - 2] == "remove at restart: " + ts::Narrow(copy) + ", renamed " + ts::Narrow(name));
    CHECK(m.back() == "remove at restart: " + ts::Narrow(appData + L"\\Tavrin"));
    if (!name.empty()) DeleteFileW((folder + name).c_str());
    REQUIRE(CopyFileW(ts::BinPath(L"cleanup.exe").c_str(), copy.c_str(), FALSE));

    // With something else in the maker's folder, only the copy is scheduled.
    REQUIRE(ts::WriteBytes(appData + L"\\Tavrin\\other.txt", "keep"));
    run = ts::RunUntilWindow(copy, 5000);
    pending = ts::PendingRemovals();
    ts::ClearPendingOperations();
    REQUIRE(pending.size() == 1);
    CHECK(pending[0].compare(0, folder.size() + 9, folder + L"~cleanup-") == 0);
    DeleteFileW((appData + L"\\Tavrin\\other.txt").c_str());
    DeleteFileW(pending[0].c_str());
}

static bool g_boxSeen = false;
static std::wstring g_boxText;

static DWORD WINAPI CloseInfoBox(void*) {
    for (int i = 0; i < 1600; i++) {
        HWND box = FindWindowW(NULL, L"info");
        // The box is found as soon as it exists; its text control may come
        // a moment later on a loaded machine: it is read once shown.
        if (box && IsWindowVisible(box)) {
            g_boxSeen = true;
            // The text is the static control of the box.
            HWND label = FindWindowExW(box, NULL, L"Static", NULL);
            while (label) {
                wchar_t text[512] = {0};
                GetWindowTextW(label, text, 512);
                if (text[0]) g_boxText = text;
                label = FindWindowExW(box, label, L"Static", NULL);
            }
            if (!g_boxText.empty()) {
                PostMessageW(box, WM_COMMAND, IDOK, 0);
                return 0;
            }
        }
        Sleep(50);
    }
    return 0;
}

TEST_CASE_FIXTURE(StartupFixture, "a maker's folder that cannot be created is shown in a box, then the rest is tried") {
    // Its "Tavrin" is a link that leads nowhere (startup_test.pre.sh): no
    // folder is found there, and none can be made.
    std::wstring roaming = L"C:\\scratch\\appdata-blocked";
    REQUIRE(ts::Exists(roaming));
    REQUIRE_FALSE(ts::Exists(roaming + L"\\Tavrin"));
    REQUIRE(record.Set(ts::BinDir()));
    SetEnvironmentVariableW(L"APPDATA", roaming.c_str());
    // Under a slow emulator the box may take long to appear: the closer
    // waits for it as long as the program may take to start.
    HANDLE closer = CreateThread(NULL, 0, CloseInfoBox, NULL, 0, NULL);
    DWORD processId = 0;
    HANDLE process = ts::Start(L"\"" + ts::BinPath(L"cleanup.exe") + L"\"", nullptr, &processId);
    REQUIRE(process != NULL);
    WaitForSingleObject(closer, 90000);
    CloseHandle(closer);
    CHECK(g_boxSeen);
    CHECK(g_boxText == roaming + L"\\Tavrin");
    // The copy then fails: nothing is started, and the uninstaller's window
    // opens in this process, which ends when it is closed.
    CHECK(ts::WaitForMainWindow(process, processId, 60000));
    ts::CloseWindowsOf(processId);
    if (WaitForSingleObject(process, 10000) != WAIT_OBJECT_0) TerminateProcess(process, 98);
    DWORD exitCode = 99;
    GetExitCodeProcess(process, &exitCode);
    CloseHandle(process);
    CHECK(exitCode == 0);
    CHECK_FALSE(ts::Exists(roaming + L"\\Tavrin"));
    std::vector<std::string> m = Messages();
    REQUIRE(m.size() == 2);
    CHECK(StartsWith(m[1], "copy as " + ts::Narrow(roaming) + "\\Tavrin\\cleanup.exe failed, error "));
    CHECK(EndsWith(m[1], ": uninstalling in place"));
}

// Every start of the program or of a copy logs "uninstall start" first.
static size_t Starts() {
    size_t n = 0;
    for (const std::string& s : Messages()) n += s == "uninstall start";
    return n;
}

TEST_CASE_FIXTURE(StartupFixture, "APPDATA decides whether a copy is made: at most one, never at a drive root") {
    std::wstring ok236 = L"C:\\scratch\\ad";
    while (ok236.size() < 236) ok236 += L'x';
    std::wstring long237 = ok236 + L"y";
    std::wstring long300 = long237;
    while (long300.size() < 300) long300 += L'z';
    const std::wstring rootFiles[] = {L"C:\\cleanup.exe", L"C:\\Tavrin", L"C:\\bin\\Tavrin"};

    struct Case {
        const char* what;
        const wchar_t* appData;  // null: not set
        std::wstring folder;     // made first when not empty
        const char* error;       // the line that says why no copy is made; null: one copy
    };
    const std::string relative = "copy failed: application data path Roaming is not absolute: uninstalling in place";
    const std::string missing = "copy failed: application data folder C:\\scratch\\no such folder does not exist: "
                                "uninstalling in place";
    Case cases[] = {
        {"not set", NULL, L"", "copy failed: application data folder not set: uninstalling in place"},
        {"empty", L"", L"", "copy failed: application data folder not set: uninstalling in place"},
        {"relative", L"Roaming", L"", relative.c_str()},
        {"a folder that does not exist", L"C:\\scratch\\no such folder", L"", missing.c_str()},
        {"236 characters", ok236.c_str(), ok236, NULL},
        {"237 characters", long237.c_str(), long237, "copy failed: application data path too long"},
        {"300 characters", long300.c_str(), L"", "copy failed: application data path too long"},
    };
    const std::wstring records[] = {L"C:\\", ts::BinDir()};
    for (const std::wstring& installDir : records) {
        for (const Case& c : cases) {
            CAPTURE(ts::Narrow(installDir));
            CAPTURE(c.what);
            DeleteFileW(ts::LogPath().c_str());
            REQUIRE(record.Set(installDir));
            if (!c.folder.empty()) REQUIRE(ts::MakeDirs(c.folder));
            SetEnvironmentVariableW(L"APPDATA", c.appData);
            if (c.error) {
                // Nothing is copied or started; the window opens in this process.
                InPlaceRun run = RunInPlace(ts::BinPath(L"cleanup.exe"));
                CHECK(run.windowShown);
                CHECK(run.exitCode == 0);
                std::vector<std::string> m = Messages();
                REQUIRE(m.size() >= 2);
                CHECK(m[1] == c.error);
                CHECK(Starts() == 2);  // this one and the second start, turned away
            } else {
                std::wstring copy = c.folder + L"\\Tavrin\\cleanup.exe";
                ts::ProgramRun run = ts::RunProgram(ts::BinPath(L"cleanup.exe"), 10000);
                CHECK(run.endedByItself);
                CHECK(run.exitCode == 0);
                // The copy starts and stays: it does not relocate again,
                // even where its own path lies inside the install directory.
                REQUIRE(WaitForLines(4, 10000));
                Sleep(3000);
                ts::KillByPath(copy);
                std::vector<std::string> m = Messages();
                CHECK(m[1] == "copy as " + ts::Narrow(copy));
                CHECK(Starts() == 2);
                CHECK(m.size() == 4);
            }
            SetEnvironmentVariableW(L"APPDATA", appData.c_str());
            for (const std::wstring& f : rootFiles) CHECK_FALSE(ts::Exists(f));
            if (!c.folder.empty()) ts::RemoveTree(c.folder);
        }
    }
}

TEST_CASE_FIXTURE(StartupFixture, "the copy is started in its own folder, whatever folder its parent has") {
    // A fixture in the program's place records the working folder it got.
    std::wstring inside = L"C:\\scratch\\startup-install";
    ts::RemoveTree(inside);
    REQUIRE(ts::MakeDirs(inside));
    std::wstring program = inside + L"\\cleanup.exe";
    REQUIRE(CopyFileW(ts::BinPath(L"product_proc.exe").c_str(), program.c_str(), FALSE));
    std::wstring copy = appData + L"\\Tavrin\\cleanup.exe";
    wchar_t before[MAX_PATH] = {0};
    GetCurrentDirectoryW(MAX_PATH, before);
    REQUIRE(SetCurrentDirectoryW(inside.c_str()));
    Relaunch interactive = {false, 0, false};
    bool started = RelocateAndRelaunch(program.c_str(), &interactive) == kRelaunched;
    SetCurrentDirectoryW(before);
    CHECK(started);
    for (int i = 0; i < 200 && !ts::Exists(copy + L".cwd"); i++) Sleep(50);
    ts::KillByPath(copy);
    std::vector<std::string> cwd = ts::ReadLines(copy + L".cwd");
    REQUIRE(cwd.size() == 1);
    CHECK(ts::Wide(cwd[0]) == appData + L"\\Tavrin");
    ts::RemoveTree(inside);
}

// What "<copy>.local" or "<copy>.manifest" could hold: each case plants one
// entry beside the copy's place before relocating a fixture that records its
// start (its working folder).
TEST_CASE_FIXTURE(StartupFixture, "entries beside the copy that would redirect its DLLs are removed, or no copy starts") {
    std::wstring inside = L"C:\\scratch\\startup-redirect";
    std::wstring program = inside + L"\\cleanup.exe";
    std::wstring maker = appData + L"\\Tavrin";
    std::wstring copy = maker + L"\\cleanup.exe";
    // A read-only file of someone else's, whose second name is planted.
    std::wstring theirs = L"C:\\scratch\\startup-theirs\\theirs.manifest";
    enum Kind { kFolderTree, kFile, kReadOnlyFile, kReadOnlySecondName, kHeldFile, kFolderHoldingHeldFile };
    struct Case {
        const char* what;
        const wchar_t* suffix;
        Kind kind;
        DWORD error;  // 0: removed and the copy starts; else the error logged, nothing starts
    } cases[] = {
        {".local folder with files and a sub-folder", L".local", kFolderTree, 0},
        {".local file", L".local", kFile, 0},
        {".manifest file", L".manifest", kFile, 0},
        {"read-only .manifest file", L".manifest", kReadOnlyFile, 0},
        {"second name of someone else's read-only file as .manifest", L".manifest", kReadOnlySecondName, 0},
        {".manifest held open without delete sharing", L".manifest", kHeldFile, 32},
        {".local folder holding a file held open", L".local", kFolderHoldingHeldFile, 145},
    };
    for (const Case& c : cases) {
        std::string what = c.what;
        CAPTURE(what);
        ts::RemoveTree(inside);
        ts::RemoveTree(maker);
        REQUIRE(ts::MakeDirs(inside));
        REQUIRE(CopyFileW(ts::BinPath(L"product_proc.exe").c_str(), program.c_str(), FALSE));
        REQUIRE(ts::MakeDirs(maker));
        std::wstring planted = copy + c.suffix;
        HANDLE held = INVALID_HANDLE_VALUE;
        switch (c.kind) {
        case kFolderTree:
            REQUIRE(ts::MakeDirs(planted + L"\\sub"));
            REQUIRE(ts::WriteBytes(planted + L"\\comctl32.dll", "planted"));
            REQUIRE(ts::WriteBytes(planted + L"\\sub\\gdiplus.dll", "planted"));
            break;
        case kFile:
        case kReadOnlyFile:
        case kHeldFile:
            REQUIRE(ts::WriteBytes(planted, "<assembly/>"));
            if (c.kind == kReadOnlyFile) REQUIRE(SetFileAttributesW(planted.c_str(), FILE_ATTRIBUTE_READONLY));
            if (c.kind == kHeldFile)
                held = CreateFileW(planted.c_str(), GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
            break;
        case kReadOnlySecondName:
            SetFileAttributesW(theirs.c_str(), FILE_ATTRIBUTE_NORMAL);
            ts::RemoveTree(L"C:\\scratch\\startup-theirs");
            REQUIRE(ts::MakeDirs(L"C:\\scratch\\startup-theirs"));
            REQUIRE(ts::WriteBytes(theirs, "<assembly/>"));
            REQUIRE(SetFileAttributesW(theirs.c_str(), FILE_ATTRIBUTE_READONLY));
            REQUIRE(CreateHardLinkW(planted.c_str(), theirs.c_str(), NULL));
            break;
        case kFolderHoldingHeldFile:
            REQUIRE(ts::MakeDirs(planted));
            REQUIRE(ts::WriteBytes(planted + L"\\comctl32.dll", "planted"));
            held = CreateFileW((planted + L"\\comctl32.dll").c_str(), GENERIC_READ, FILE_SHARE_READ, NULL,
                               OPEN_EXISTING, 0, NULL);
            break;
        }
        if (c.kind == kHeldFile || c.kind == kFolderHoldingHeldFile) REQUIRE(held != INVALID_HANDLE_VALUE);
        // This process's own lines, in a file of the test's; no logger stays
        // on the program's log afterwards.
        ts::LogCapture capture(L"C:\\scratch\\startup-redirect.log");
        Relaunch interactive = {false, 0, false};
        bool started = RelocateAndRelaunch(program.c_str(), &interactive) == kRelaunched;
        if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
        std::vector<std::string> lines = capture.Lines();
        std::vector<std::string> m;
        for (const std::string& line : lines) m.push_back(ts::MessageOf(line));
        if (c.error == 0) {
            CHECK(started);
            CHECK_FALSE(ts::Exists(planted));
            bool ran = false;
            for (int i = 0; i < 200 && !(ran = ts::Exists(copy + L".cwd")); i++) Sleep(50);
            CHECK(ran);
            ts::KillByPath(copy);
            REQUIRE(m.size() >= 1);
            CHECK(m[0] == "copy as " + ts::Narrow(copy));
            for (const std::string& line : m) CHECK(line.find("cannot remove") == std::string::npos);
            // Only the planted name went: the other name keeps the file and
            // its read-only bit, which all names of a file share.
            if (c.kind == kReadOnlySecondName) {
                CHECK(ts::ReadBytes(theirs) == "<assembly/>");
                DWORD a = GetFileAttributesW(theirs.c_str());
                CHECK((a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_READONLY)));
            }
        } else {
            // The copy is neither started nor left behind; the caller runs in place.
            CHECK_FALSE(started);
            CHECK(ts::Exists(planted));
            CHECK_FALSE(ts::Exists(copy));
            Sleep(500);
            CHECK_FALSE(ts::Exists(copy + L".cwd"));
            REQUIRE(m.size() == 2);  // the copy, and why it does not start
            CHECK(m[1] == "cannot remove " + ts::Narrow(planted) + " beside the copy, error " +
                              std::to_string(c.error) + ": uninstalling in place");
            CHECK(ts::LevelOf(lines[1]) == "ERROR");
        }
    }
    ts::RemoveTree(inside);
}

// What another program does to the copy between its writing and its start,
// through the hook at that moment: each act must be refused, and the program
// started is the one relocated.
enum HostileAct { kOverwrite, kReplace, kRenameAway, kDelete };
static HostileAct g_act;
static std::wstring g_hostile;  // a program of the other's (one that ends at once)
static bool g_actTried, g_actDone;

static void ActOnCopy(const wchar_t* copyPath) {
    std::wstring copy = copyPath;
    g_actTried = true;
    switch (g_act) {
    case kOverwrite: {
        HANDLE file = CreateFileW(copyPath, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  NULL, OPEN_EXISTING, 0, NULL);
        if (file == INVALID_HANDLE_VALUE) return;
        std::string other = ts::ReadBytes(g_hostile);
        DWORD done = 0;
        g_actDone = WriteFile(file, other.data(), (DWORD)other.size(), &done, NULL) && done == other.size();
        CloseHandle(file);
        break;
    }
    case kReplace: g_actDone = MoveFileExW(g_hostile.c_str(), copyPath, MOVEFILE_REPLACE_EXISTING) != 0; break;
    case kRenameAway:
        g_actDone = MoveFileW(copyPath, (copy + L".away").c_str()) != 0;
        if (g_actDone) CopyFileW(g_hostile.c_str(), copyPath, FALSE);
        break;
    case kDelete:
        g_actDone = DeleteFileW(copyPath) != 0;
        if (g_actDone) CopyFileW(g_hostile.c_str(), copyPath, FALSE);
        break;
    }
}

TEST_CASE_FIXTURE(StartupFixture, "the copy is held from its writing to its start: another program can't swap it") {
    std::wstring inside = L"C:\\scratch\\startup-held";
    std::wstring program = inside + L"\\cleanup.exe";
    std::wstring copy = appData + L"\\Tavrin\\cleanup.exe";
    g_hostile = inside + L"\\other.exe";
    struct Case { const char* what; HostileAct act; } cases[] = {
        {"overwritten through a handle of its own", kOverwrite},
        {"replaced by another program's file", kReplace},
        {"renamed away, another file put in its place", kRenameAway},
        {"deleted, another file put in its place", kDelete},
    };
    for (const Case& c : cases) {
        CAPTURE(c.what);
        ts::RemoveTree(inside);
        ts::RemoveTree(appData + L"\\Tavrin");
        REQUIRE(ts::MakeDirs(inside));
        REQUIRE(CopyFileW(ts::BinPath(L"product_proc.exe").c_str(), program.c_str(), FALSE));
        REQUIRE(CopyFileW(ts::BinPath(L"held_file.exe").c_str(), g_hostile.c_str(), FALSE));
        g_act = c.act;
        g_actTried = g_actDone = false;
        g_copyHeldHook = ActOnCopy;
        ts::LogCapture capture(L"C:\\scratch\\startup-held.log");
        Relaunch interactive = {false, 0, false};
        bool started = RelocateAndRelaunch(program.c_str(), &interactive) == kRelaunched;
        g_copyHeldHook = NULL;
        CHECK(started);
        CHECK(g_actTried);
        CHECK_FALSE(g_actDone);
        // The relocated program ran from the copy's place, and the file
        // there is still its own.
        bool ran = false;
        for (int i = 0; i < 200 && !(ran = ts::Exists(copy + L".cwd")); i++) Sleep(50);
        CHECK(ran);
        ts::KillByPath(copy);
        CHECK(ts::ReadBytes(copy) == ts::ReadBytes(program));
        CHECK_FALSE(ts::Exists(copy + L".away"));
        // Once started, the copy is no longer held: it can go.
        CHECK(DeleteFileW(copy.c_str()));
    }
    ts::RemoveTree(inside);
}

// A file already at the copy's name that is a second name of a bystander's
// file: the copy is a new file, and the bystander's file keeps its content.
// (A symbolic link to a file can't be staged: Wine shows a host link to a
// file as a plain file, and removes its target when asked to remove it.)
TEST_CASE_FIXTURE(StartupFixture, "a second name of another file at the copy's name: that file keeps its content") {
    std::wstring inside = L"C:\\scratch\\startup-linked";
    std::wstring program = inside + L"\\cleanup.exe";
    std::wstring copy = appData + L"\\Tavrin\\cleanup.exe";
    std::wstring bystander = inside + L"\\bystander.txt";
    ts::RemoveTree(inside);
    REQUIRE(ts::MakeDirs(inside));
    REQUIRE(ts::MakeDirs(appData + L"\\Tavrin"));
    REQUIRE(CopyFileW(ts::BinPath(L"product_proc.exe").c_str(), program.c_str(), FALSE));
    REQUIRE(ts::WriteBytes(bystander, "the bystander's own file"));
    REQUIRE(CreateHardLinkW(copy.c_str(), bystander.c_str(), NULL));
    REQUIRE(ts::ReadBytes(copy) == "the bystander's own file");

    ts::LogCapture capture(L"C:\\scratch\\startup-linked.log");
    Relaunch interactive = {false, 0, false};
    bool started = RelocateAndRelaunch(program.c_str(), &interactive) == kRelaunched;
    CHECK(started);
    bool ran = false;
    for (int i = 0; i < 200 && !(ran = ts::Exists(copy + L".cwd")); i++) Sleep(50);
    CHECK(ran);
    ts::KillByPath(copy);
    CHECK(ts::ReadBytes(bystander) == "the bystander's own file");
    CHECK(ts::ReadBytes(copy) == ts::ReadBytes(program));
    std::vector<std::string> lines = capture.Lines();
    REQUIRE(lines.size() >= 1);
    CHECK(ts::MessageOf(lines[0]) == "copy as " + ts::Narrow(copy));
    ts::RemoveTree(inside);
}

// "Tavrin" is a link to another folder, which holds a file of that name: no
// copy is made there or started, the window opens in place, and the
// other folder's file keeps its content.
TEST_CASE_FIXTURE(StartupFixture, "a maker's folder that is a link gets no copy; the window opens in place") {
    std::wstring links = L"C:\\scratch\\startup-links";
    std::wstring roaming = links + L"\\folder-appdata";
    std::wstring maker = roaming + L"\\Tavrin";
    INFO("the folder link is made by tests/win/startup_test.pre.sh");
    REQUIRE((GetFileAttributesW(maker.c_str()) & FILE_ATTRIBUTE_REPARSE_POINT) != 0);
    REQUIRE(ts::ReadBytes(maker + L"\\cleanup.exe") == "the canary's own file");
    REQUIRE(record.Set(ts::BinDir()));
    SetEnvironmentVariableW(L"APPDATA", roaming.c_str());

    InPlaceRun run = RunInPlace(ts::BinPath(L"cleanup.exe"));
    CHECK(run.windowShown);
    CHECK(run.secondRefused);
    CHECK(run.exitCode == 0);
    CHECK(ts::ReadBytes(links + L"\\canary\\cleanup.exe") == "the canary's own file");
    CHECK_FALSE(ts::Exists(links + L"\\canary\\cleanup.exe.cwd"));

    std::vector<std::string> lines = ts::ReadLines(ts::LogPath());
    REQUIRE(lines.size() == 4);
    CHECK(ts::MessageOf(lines[0]) == "uninstall start");
    CHECK(ts::MessageOf(lines[1]) == "the folder " + ts::Narrow(maker) + " is a link: no copy is made there");
    CHECK(ts::LevelOf(lines[1]) == "ERROR");
    CHECK(ts::MessageOf(lines[2]) ==
          "copy as " + ts::Narrow(maker) + "\\cleanup.exe failed, error 5: uninstalling in place");
    CHECK(ts::LevelOf(lines[2]) == "ERROR");
    CHECK(ts::MessageOf(lines[3]) == "uninstall start");  // the second start, turned away
}

TEST_CASE_FIXTURE(StartupFixture, "a copy that can't replace an older one in use starts nothing; the window opens in place") {
    std::wstring bin = ts::BinDir();
    std::wstring copy = appData + L"\\Tavrin\\cleanup.exe";
    REQUIRE(ts::MakeDirs(appData + L"\\Tavrin"));
    REQUIRE(ts::WriteBytes(copy, "an older copy"));
    // Held without write sharing, as by a running older copy.
    HANDLE old = CreateFileW(copy.c_str(), GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
    REQUIRE(old != INVALID_HANDLE_VALUE);
    REQUIRE(record.Set(bin));

    InPlaceRun run = RunInPlace(bin + L"\\cleanup.exe");
    CloseHandle(old);
    CHECK(run.windowShown);
    CHECK(run.secondRefused);  // the guard was taken back
    CHECK(run.exitCode == 0);
    CHECK(ts::ReadBytes(copy) == "an older copy");

    std::vector<std::string> lines = ts::ReadLines(ts::LogPath());
    REQUIRE(lines.size() == 3);
    CHECK(ts::MessageOf(lines[0]) == "uninstall start");
    CHECK(ts::MessageOf(lines[1]) ==
          "copy as " + ts::Narrow(copy) + " failed, error 32: uninstalling in place");
    CHECK(ts::LevelOf(lines[1]) == "ERROR");
    CHECK(ts::TagOf(lines[1]) == "cleanup");
    CHECK(ts::MessageOf(lines[2]) == "uninstall start");  // the second start, turned away
}

TEST_CASE_FIXTURE(StartupFixture, "an application-data path too long for the copy's path is refused") {
    // 237 characters plus "\Tavrin\cleanup.exe" do not fit 255.
    std::wstring longDir = L"C:\\scratch\\";
    while (longDir.size() < 237) longDir += L'x';
    REQUIRE(record.Set(ts::BinDir()));
    SetEnvironmentVariableW(L"APPDATA", longDir.c_str());
    // Nothing is copied or started; the window opens in this process.
    InPlaceRun inPlace = RunInPlace(ts::BinPath(L"cleanup.exe"));
    CHECK(inPlace.windowShown);
    CHECK(inPlace.secondRefused);
    CHECK(inPlace.exitCode == 0);
    std::vector<std::string> lines = ts::ReadLines(ts::LogPath());
    REQUIRE(lines.size() == 3);
    CHECK(ts::MessageOf(lines[1]) == "copy failed: application data path too long");
    CHECK(ts::LevelOf(lines[1]) == "ERROR");
    CHECK(ts::MessageOf(lines[2]) == "uninstall start");  // the second start, turned away

    // 236 characters still fit exactly.
    longDir.resize(236);
    ts::MakeDirs(longDir);
    SetEnvironmentVariableW(L"APPDATA", longDir.c_str());
    DeleteFileW(ts::LogPath().c_str());
    ts::ProgramRun run = ts::RunProgram(ts::BinPath(L"cleanup.exe"), 10000);
    CHECK(run.exitCode == 0);
    CHECK(ts::Exists(longDir + L"\\Tavrin\\cleanup.exe"));
    ts::KillByPath(longDir + L"\\Tavrin\\cleanup.exe");
    ts::RemoveTree(L"C:\\scratch\\" + longDir.substr(11));
}

// An unattended run started from the install directory waits for its copy.
// A copy ended from outside (Task Manager's 1, a kill with 0, a crash's
// code) never reached its run's end: the starter reports 1603, not the
// copy's code, and its log says why.
TEST_CASE_FIXTURE(StartupFixture, "the waiting starter reports 1603 for a copy ended from outside") {
    std::wstring bin = ts::BinDir();
    std::wstring copy = appData + L"\\Tavrin\\cleanup.exe";
    // A leading part of the program's folder: it relocates, and the copy's
    // run finds no such folder to remove.
    REQUIRE(record.Set(bin.substr(0, bin.size() - 1)));
    // A tray window that never quits holds the copy in its first step for
    // five seconds, long before its end.
    HWND tray = CreateWindowW(L"STATIC", L"Orvanta Tray", WS_OVERLAPPED, 0, 0, 10, 10, NULL, NULL, NULL, NULL);
    REQUIRE(tray != NULL);
    struct Case { const char* what; DWORD killCode; std::string line; } cases[] = {
        {"killed with 0", 0, "the copy ended with exit code 0 before its run's end: reported as 1603"},
        {"killed with 1, as by Task Manager", 1, "the copy ended with exit code 1: reported as 1603"},
        {"ended with a crash's code", 0xC0000005, "the copy ended with exit code 3221225477: reported as 1603"},
    };
    for (const Case& c : cases) {
        CAPTURE(c.what);
        DeleteFileW(ts::LogPath().c_str());
        DWORD starterId = 0;
        HANDLE starter = ts::Start(L"\"" + bin + L"\\cleanup.exe\" /S", NULL, &starterId);
        REQUIRE(starter != NULL);
        // The copy has started when the log holds its own start line.
        bool copyStarted = false;
        for (int i = 0; i < 300 && !copyStarted; i++) {
            int starts = 0;
            for (const std::string& m : Messages()) starts += m == "uninstall start";
            copyStarted = starts >= 2;
            if (!copyStarted) Sleep(100);
        }
        CHECK(copyStarted);
        Sleep(500);
        int killed = 0;
        for (DWORD id : ts::ProcessIds(L"cleanup.exe")) {
            if (id == starterId) continue;
            HANDLE p = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, id);
            if (!p) continue;
            killed += TerminateProcess(p, c.killCode) ? 1 : 0;
            WaitForSingleObject(p, 10000);
            CloseHandle(p);
        }
        CHECK(killed == 1);
        bool ended = ts::Ended(starter, 30000);
        CHECK(ended);
        if (!ended) TerminateProcess(starter, 97);
        DWORD code = 0;
        GetExitCodeProcess(starter, &code);
        CloseHandle(starter);
        CHECK(code == 1603);
        std::vector<std::string> m = Messages();
        REQUIRE(m.size() >= 2);
        CHECK(m[m.size() - 2] == c.line);
        CHECK(m.back() == "unattended run ends with exit code 1603");
        // The copy never got as far as its own end line.
        CHECK(std::count_if(m.begin(), m.end(), [](const std::string& line) {
                  return StartsWith(line, "unattended run ends with exit code");
              }) == 1);
        ts::KillByPath(copy);
    }
    DestroyWindow(tray);
}

// The name a waiting starter's event may take, the attempt-th of a few.
static std::wstring RunEndName(DWORD starterId, int attempt) {
    return L"Orvanta.CleanUP.RunEnd." + std::to_wstring(starterId) + L"." + std::to_wstring(attempt);
}

TEST_CASE("the copy's word that its run reached its end can't come from a name someone else took first") {
    // Names of a process id no process has here: this test's own.
    const DWORD starterId = 4242421;
    const std::wstring otherSecurity = std::wstring(L"O:") + kOtherUser + L"D:(A;;GA;;;WD)";
    PSECURITY_DESCRIPTOR sd = NULL;
    REQUIRE(ConvertStringSecurityDescriptorToSecurityDescriptorW(otherSecurity.c_str(), SDDL_REVISION_1, &sd, NULL));
    SECURITY_ATTRIBUTES others = {sizeof(others), sd, FALSE};
    struct Case {
        const char* what;
        int taken;     // names taken before the starter makes its event
        bool mutexes;  // taken as mutexes; else as another user's events, already signalled
        bool made;     // the starter gets an event of its own
    } cases[] = {
        {"no name taken", 0, false, true},
        {"the first name: another user's event, signalled by him", 1, false, true},
        {"the first three names: another user's events", 3, false, true},
        {"the first name: a mutex", 1, true, true},
        {"every name taken: the copy's end is never taken for its run's", 8, false, false},
    };
    for (const Case& c : cases) {
        CAPTURE(std::string(c.what));
        std::vector<HANDLE> taken;
        for (int k = 0; k < c.taken; k++) {
            std::wstring name = RunEndName(starterId, k);
            HANDLE h = c.mutexes ? CreateMutexW(NULL, FALSE, name.c_str()) : CreateEventW(&others, TRUE, TRUE, name.c_str());
            REQUIRE(h != NULL);
            REQUIRE(GetLastError() != ERROR_ALREADY_EXISTS);
            taken.push_back(h);
        }
        HANDLE ours = MakeRunEndEvent(starterId);
        CHECK((ours != NULL) == c.made);
        // The starter's event says nothing until the copy signals it.
        if (ours) CHECK(WaitForSingleObject(ours, 0) == WAIT_TIMEOUT);
        // The copy signals the starter's event, never another user's.
        CHECK(SignalRunEndOf(starterId) == c.made);
        if (ours) {
            CHECK(WaitForSingleObject(ours, 0) == WAIT_OBJECT_0);
            CloseHandle(ours);
        }
        for (HANDLE h : taken) CloseHandle(h);
    }
    LocalFree(sd);
}
