// The single-instance guard: a start turned away by another run, or by a
// trusted account's object under the guard's name, and names someone else
// took first, which stop no start; the real cleanup.exe and the guard's own
// calls.
#include <doctest/doctest.h>

#include <string>
#include <vector>

#include <windows.h>
#include <sddl.h>

#include "app/instance_guard.h"
#include "files.h"
#include "log_capture.h"
#include "processes.h"
#include "program_start.h"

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


TEST_CASE_FIXTURE(ts::StartupFixture, "an instance refused by the guard logs only its start and ends with 0") {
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
        ts::ProgramRun run = ts::RunProgram(ts::BinPath(L"cleanup.exe"), 60000);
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

TEST_CASE_FIXTURE(ts::StartupFixture, "a guard name someone else took first stops no start") {
    // The guard itself, taken by this process as the program takes it.
    const std::string shutOut =
        "the single-instance guard's name Orvanta.CleanUP is taken by an object this run can't use (error 5): "
        "going on without the guard";
    const std::string usersGroup =
        "the single-instance guard's name Orvanta.CleanUP is held by another account (owner S-1-5-32-545): "
        "going on without the guard";
    const std::wstring shutOutSecurity = std::wstring(L"O:") + ts::kOtherUser + L"D:(A;;GA;;;" + ts::kOtherUser + L")";
    const std::wstring otherSecurity = std::wstring(L"O:") + ts::kOtherUser + L"D:(A;;GA;;;WD)";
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
TEST_CASE_FIXTURE(ts::StartupFixture, "with the guard's name taken first, the program's window still opens") {
    const std::wstring otherSecurity = std::wstring(L"O:") + ts::kOtherUser + L"D:(A;;GA;;;WD)";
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
