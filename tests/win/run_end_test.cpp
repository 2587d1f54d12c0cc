// The end of an unattended run that waits for its copy: the starter's
// exit code for a copy ended from outside, and the word the copy gives its
// starter when its run reached its end, which no one else can give.
#include <doctest/doctest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <windows.h>
#include <sddl.h>

#include "app/relocate.h"
#include "files.h"
#include "log_capture.h"
#include "processes.h"
#include "program_start.h"
#include "registry.h"

// An unattended run started from the install directory waits for its copy.
// A copy ended from outside (Task Manager's 1, a kill with 0, a crash's
// code) never reached its run's end: the starter reports 1603, not the
// copy's code, and its log says why.
TEST_CASE_FIXTURE(ts::StartupFixture, "the waiting starter reports 1603 for a copy ended from outside") {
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
            copyStarted = ts::CountOf(ts::LogMessages(), "uninstall start") >= 2;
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
        std::vector<std::string> m = ts::LogMessages();
        REQUIRE(m.size() >= 2);
        CHECK(m[m.size() - 2] == c.line);
        CHECK(m.back() == "unattended run ends with exit code 1603");
        // The copy never got as far as its own end line.
        CHECK(std::count_if(m.begin(), m.end(), [](const std::string& line) {
                  return line.compare(0, 34, "unattended run ends with exit code") == 0;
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
    const std::wstring otherSecurity = std::wstring(L"O:") + ts::kOtherUser + L"D:(A;;GA;;;WD)";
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
