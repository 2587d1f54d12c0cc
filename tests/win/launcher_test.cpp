// test-locales: en_US.UTF-8 zh_CN.UTF-8
// The launcher starting real programs through the shell.
#include <doctest/doctest.h>

#include <string>
#include <vector>

#include "base/launcher.h"
#include "files.h"
#include "log_capture.h"
#include "processes.h"

static const std::wstring kDir = L"C:\\scratch\\launcher";

// Built anew for each case: the folder is wiped, so no .runs or .cwd file from an earlier case is
// counted, and the log starts empty, so the exact line counts hold. A helper still running from
// its copy here would keep the file in use and hinder the wipe, which is why cases end the ones
// they leave running.
struct LauncherFixture {
    std::wstring program;
    LauncherFixture() {
        ts::RemoveTree(kDir);
        ts::MakeDirs(kDir);
        program = kDir + L"\\helper.exe";
        CopyFileW(ts::BinPath(L"product_proc.exe").c_str(), program.c_str(), FALSE);
        ts::ResetLogging();
    }
    std::vector<std::string> Runs() { return ts::ReadLines(program + L".runs"); }
};

TEST_CASE_FIXTURE(LauncherFixture, "bWait true returns only after the program has ended") {
    DWORD start = GetTickCount();
    LanchApp(program.c_str(), true, L"/sleep 1500");
    DWORD elapsed = GetTickCount() - start;
    // The 100 ms below the helper's 1500 allow for the coarse steps of GetTickCount.
    CHECK(elapsed >= 1400);
    std::vector<std::string> runs = Runs();
    REQUIRE(runs.size() == 1);
    CHECK(runs[0] == "args=/sleep 1500|show=0");  // every start asks for a hidden window
    std::vector<std::string> m = ts::LogMessages();
    REQUIRE(m.size() == 1);
    CHECK(m[0] == "LanchApp " + ts::Narrow(program) + " /sleep 1500 bWait=true");
}

TEST_CASE_FIXTURE(LauncherFixture, "bWait false returns right after the start request") {
    // The program runs far longer than any start takes: it still runs when
    // the call returns, however loaded the machine.
    LanchApp(program.c_str(), false, L"/sleep 120000");
    CHECK_FALSE(ts::ProcessIds(L"helper.exe").empty());
    // The helper writes its line some time after the call has returned, so this polls for up to 5
    // s (100 times 50 ms).
    for (int i = 0; i < 100 && Runs().empty(); i++) Sleep(50);
    std::vector<std::string> runs = Runs();
    // Ended before the REQUIRE below, which leaves the case when it fails and would let the helper
    // run on for its two minutes.
    ts::KillByPath(program);
    REQUIRE(runs.size() == 1);
    CHECK(runs[0] == "args=/sleep 120000|show=0");
    std::vector<std::string> m = ts::LogMessages();
    REQUIRE(m.size() == 1);
    CHECK(m[0] == "LanchApp " + ts::Narrow(program) + " /sleep 120000 bWait=false");
}

TEST_CASE_FIXTURE(LauncherFixture, "empty parameters are passed as an empty text and log as an empty field") {
    LanchApp(program.c_str(), false, L"");
    for (int i = 0; i < 100 && Runs().empty(); i++) Sleep(50);
    std::vector<std::string> runs = Runs();
    REQUIRE(runs.size() == 1);
    CHECK(runs[0] == "args=|show=0");
    ts::KillByPath(program);
    std::vector<std::string> m = ts::LogMessages();
    REQUIRE(m.size() == 1);
    // Two spaces: the empty parameters stand between the separators on either side.
    CHECK(m[0] == "LanchApp " + ts::Narrow(program) + "  bWait=false");
}

// Looks for a visible top-level window of this process, whatever its title or class. Visit returns
// TRUE even after a match, so the enumeration runs to its end and the result comes back through
// the found pointer.
static bool ErrorBoxShown() {
    struct Finder {
        static BOOL CALLBACK Visit(HWND w, LPARAM found) {
            DWORD pid = 0;
            GetWindowThreadProcessId(w, &pid);
            if (pid == GetCurrentProcessId() && IsWindowVisible(w)) *(bool*)found = true;
            return TRUE;
        }
    };
    bool found = false;
    EnumWindows(Finder::Visit, (LPARAM)&found);
    return found;
}

static DWORD WINAPI LaunchMissing(void* done) {
    LanchApp(L"C:\\scratch\\launcher\\missing.exe", true, L"/unregserver");
    *(volatile bool*)done = true;
    return 0;
}

TEST_CASE_FIXTURE(LauncherFixture, "a missing program: the call returns at once and shows nothing") {
    volatile bool done = false;
    // Launched on a second thread because a modal error box would block the call, and with it the
    // whole test run.
    HANDLE t = CreateThread(NULL, 0, LaunchMissing, (void*)&done, 0, NULL);
    bool ended = WaitForSingleObject(t, 3000) == WAIT_OBJECT_0;
    // Asked before the thread is terminated, since a thread's windows go away with it.
    bool boxShown = ErrorBoxShown();
    if (!ended) TerminateThread(t, 1);
    CloseHandle(t);
    CHECK(ended);
    CHECK(done);
    CHECK_FALSE(boxShown);
    std::vector<std::string> m = ts::LogMessages();
    REQUIRE(m.size() == 1);
    CHECK(m[0] == "LanchApp C:\\scratch\\launcher\\missing.exe /unregserver bWait=true");
}

TEST_CASE_FIXTURE(LauncherFixture, "texts too long for the log's 259 bytes are cut, never overrun") {
    // 400 ASCII characters, and 200 Chinese ones (two bytes each under 936).
    std::wstring ascii(400, L'p');
    std::wstring chinese(200, L'\x5378');
    LanchApp(program.c_str(), true, (L"/exit 0 " + ascii).c_str());
    LanchApp(program.c_str(), true, (L"/exit 0 " + chinese).c_str());
    std::vector<std::string> m = ts::LogMessages();
    REQUIRE(m.size() == 2);
    std::string head = "LanchApp " + ts::Narrow(program) + " ";
    REQUIRE(m[0].compare(0, head.size(), head) == 0);
    // "/exit 0 " takes 8 bytes, which leaves 251 of the 259 for the letters.
    CHECK(m[0].substr(head.size()) == "/exit 0 " + std::string(251, 'p') + " bWait=true");

    std::string field = m[1].substr(head.size(), m[1].size() - head.size() - std::string(" bWait=true").size());
    CHECK(field.size() <= 259);
    CHECK(field.compare(0, 8, "/exit 0 ") == 0);
    // The cut keeps whole characters: the field converts back without loss.
    std::wstring back = ts::Wide(field);
    if (GetACP() == 936) {
        // 8 bytes and 125 characters of two bytes make 258. The 126th would need bytes 259 and
        // 260, so it is dropped whole and one byte stays unused.
        CHECK(back == L"/exit 0 " + std::wstring(125, L'\x5378'));
    }
    // The programs themselves got the whole text.
    std::vector<std::string> runs = Runs();
    REQUIRE(runs.size() == 2);
    CHECK(runs[0] == "args=/exit 0 " + ts::Narrow(ascii) + "|show=0");
}

TEST_CASE_FIXTURE(LauncherFixture, "the program started without waiting gets the working folder asked for") {
    struct Case { const char* what; std::wstring folder; } cases[] = {
        {"its own folder", kDir},
        {"another folder", L"C:\\scratch"},
    };
    // A folder that is neither of the two asked for, so a helper that merely inherited the current
    // folder fails both cases.
    SetCurrentDirectoryW(L"C:\\");
    for (const Case& c : cases) {
        CAPTURE(c.what);
        // Without this the second case would find the first one's file at once and read the wrong
        // folder.
        DeleteFileW((program + L".cwd").c_str());
        ts::ResetLogging();
        LanchAppIn(program.c_str(), c.folder.c_str());
        for (int i = 0; i < 200 && !ts::Exists(program + L".cwd"); i++) Sleep(50);
        ts::KillByPath(program);
        std::vector<std::string> cwd = ts::ReadLines(program + L".cwd");
        REQUIRE(cwd.size() == 1);
        CHECK(ts::Wide(cwd[0]) == c.folder);
        std::vector<std::string> m = ts::LogMessages();
        REQUIRE(m.size() == 1);
        CHECK(m[0] == "LanchApp " + ts::Narrow(program) + "  bWait=false");
    }
}

TEST_CASE_FIXTURE(LauncherFixture, "a system program runs from the system folder, never from the current one") {
    // A program planted under the system program's name in the current
    // folder, where the search for a bare name would look first.
    std::wstring planted = kDir + L"\\regsvr32.exe";
    REQUIRE(CopyFileW(ts::BinPath(L"product_proc.exe").c_str(), planted.c_str(), FALSE));
    wchar_t before[MAX_PATH] = {0};
    GetCurrentDirectoryW(MAX_PATH, before);
    REQUIRE(SetCurrentDirectoryW(kDir.c_str()));
    LanchSystemApp(L"regsvr32", true, L" /u /s \"C:\\scratch\\launcher\\none.dll\"");
    SetCurrentDirectoryW(before);
    // The call has waited for the program it started to end: a start of the
    // planted one would have been recorded by then (its first act).
    CHECK_FALSE(ts::Exists(planted + L".runs"));
    std::vector<std::string> m = ts::LogMessages();
    REQUIRE(m.size() == 1);
    CHECK(m[0] == "LanchApp regsvr32  /u /s \"C:\\scratch\\launcher\\none.dll\" bWait=true");

    wchar_t system[MAX_PATH] = {0};
    GetSystemDirectoryW(system, MAX_PATH);
    wchar_t path[MAX_PATH] = {0};
    REQUIRE(SystemProgramPath(L"netsh.exe", path, MAX_PATH));
    CHECK(std::wstring(path) == std::wstring(system) + L"\\netsh.exe");
    CHECK_FALSE(SystemProgramPath(L"netsh.exe", path, 8));
    CHECK(path[0] == 0);
}

TEST_CASE_FIXTURE(LauncherFixture, "a program that never ends is waited for up to the limit, then logged and left") {
    SetLaunchWaitLimit(3000);
    DWORD start = GetTickCount();
    LanchApp(program.c_str(), true, L"");  // the fixture without arguments runs until ended
    DWORD elapsed = GetTickCount() - start;
    // Called before any check, so a failing one can't carry the three-second limit into later
    // cases.
    SetLaunchWaitLimit(0);
    // Must be read before the kill on the next line, or it would be false whatever the launcher
    // did.
    bool stillRuns = !ts::ProcessIds(L"helper.exe").empty();
    ts::KillByPath(program);
    CHECK(elapsed >= 2900);
    // The limit set, not the program's own: a wait of the whole minute would
    // be the limit ignored (no load stretches three seconds to it).
    CHECK(elapsed < kLaunchWaitMs);
    CHECK(stillRuns);
    // Whole lines are read here, not just messages, because the level and tag of the second are
    // checked too.
    std::vector<std::string> lines = ts::ReadLines(ts::LogPath());
    REQUIRE(lines.size() == 2);
    CHECK(ts::MessageOf(lines[0]) == "LanchApp " + ts::Narrow(program) + "  bWait=true");
    CHECK(ts::MessageOf(lines[1]) == ts::Narrow(program) + " did not end within 3 s, going on without it");
    CHECK(ts::LevelOf(lines[1]) == "ERROR");
    CHECK(ts::TagOf(lines[1]) == "Install");
    CHECK(kLaunchWaitMs == 60000);
}
