// Relocation out of the install directory: when the real cleanup.exe makes
// a copy under the application-data folder and starts it, when it runs in
// place instead, and what the copy is kept from (planted entries beside it,
// another program's act on it, a link or a second name at its place).
#include <doctest/doctest.h>

#include <string>
#include <vector>

#include <windows.h>

#include "app/relocate.h"
#include "files.h"
#include "log_capture.h"
#include "processes.h"
#include "program_start.h"
#include "registry.h"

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
        ts::ProgramRun second = ts::RunProgram(exe, 60000);
        r.secondRefused = second.endedByItself && second.exitCode == 0;
    }
    ts::CloseWindowsOf(id);
    if (WaitForSingleObject(process, 10000) != WAIT_OBJECT_0) TerminateProcess(process, 98);
    GetExitCodeProcess(process, &r.exitCode);
    CloseHandle(process);
    return r;
}

TEST_CASE_FIXTURE(ts::StartupFixture, "started inside the install directory, the program relocates") {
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

        // It ends as soon as the copy has started; the limit only bounds a
        // start on a loaded machine.
        ts::ProgramRun run = ts::RunProgram(bin + L"\\cleanup.exe", 60000);
        CHECK(run.endedByItself);
        CHECK(run.exitCode == 0);
        CHECK(ts::ReadBytes(copy) == ts::ReadBytes(bin + L"\\cleanup.exe"));

        // The relocating instance's three lines, then the copy's own start.
        REQUIRE(ts::WaitForLogLines(4, 60000));
        std::vector<std::string> m = ts::LogMessages();
        CHECK(m[0] == "uninstall start");
        CHECK(m[1] == "copy as " + copyNarrow);
        CHECK(m[2] == "LanchApp " + copyNarrow + "  bWait=false");
        CHECK(m[3] == "uninstall start");
        // The copy was not turned away by its parent's guard (a copy turned
        // away logs its start too, and ends): its window opens. Nor did it
        // relocate again: nothing follows its start.
        CHECK(ts::WaitForWindowOfPath(copy, 60000));
        CHECK(ts::LogMessages().size() == 4);
        ts::KillByPath(copy);
    }
}

TEST_CASE_FIXTURE(ts::StartupFixture, "a relative /LOG file and /KEEPDATA reach the relocated copy, which logs to that file") {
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
    REQUIRE(ts::RunAndWait(L"\"" + bin + L"\\cleanup.exe\" -log=\"asked for.log\" /KeepData", 60000, &code,
                           folder.c_str()));
    CHECK(code == 0);
    std::vector<std::string> m;
    for (DWORD waited = 0; waited < 60000 && m.size() < 4; waited += 100) {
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

TEST_CASE_FIXTURE(ts::StartupFixture, "the program runs in place when its path does not contain the install directory") {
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
        // Closed as soon as its window shows: the limit only bounds a start
        // on a loaded machine.
        ts::ProgramRun run = ts::RunUntilWindow(bin + L"\\cleanup.exe", 60000);
        CHECK(run.exitCode == 0);
        std::vector<std::string> m = ts::LogMessages();
        REQUIRE(!m.empty());
        CHECK(m[0] == "uninstall start");
        for (const std::string& s : m) CHECK(s.find("copy as") == std::string::npos);
        CHECK_FALSE(ts::Exists(appData + L"\\Tavrin\\cleanup.exe"));
        // Not the relocated copy: the program leaves its own file alone.
        CHECK(ts::PendingRemovals().empty());
        ts::ClearPendingOperations();
    }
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

TEST_CASE_FIXTURE(ts::StartupFixture, "a maker's folder that cannot be created is shown in a box, then the rest is tried") {
    // Its "Tavrin" is a link that leads nowhere: no folder is found there,
    // and none can be made.
    std::wstring roaming = L"C:\\scratch\\appdata-blocked";
    REQUIRE(ts::RemoveHostTree(roaming));
    REQUIRE(ts::MakeDirs(roaming));
    REQUIRE(ts::MakeHostLink(roaming + L"\\Tavrin", "nowhere"));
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
    std::vector<std::string> m = ts::LogMessages();
    REQUIRE(m.size() == 2);
    CHECK(StartsWith(m[1], "copy as " + ts::Narrow(roaming) + "\\Tavrin\\cleanup.exe failed, error "));
    CHECK(EndsWith(m[1], ": uninstalling in place"));
}

TEST_CASE_FIXTURE(ts::StartupFixture, "APPDATA decides whether a copy is made: at most one, never at a drive root") {
    // 236 characters and "\Tavrin\cleanup.exe" make 255, the longest path a
    // copy may have; one more is refused.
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
                CHECK(run.secondRefused);
                CHECK(run.exitCode == 0);
                // The start, the one line at ERROR that says why, and the
                // second start, turned away.
                std::vector<std::string> lines = ts::ReadLines(ts::LogPath());
                REQUIRE(lines.size() == 3);
                CHECK(ts::MessageOf(lines[1]) == c.error);
                CHECK(ts::LevelOf(lines[1]) == "ERROR");
                CHECK(ts::MessageOf(lines[2]) == "uninstall start");
            } else {
                std::wstring copy = c.folder + L"\\Tavrin\\cleanup.exe";
                ts::ProgramRun run = ts::RunProgram(ts::BinPath(L"cleanup.exe"), 60000);
                CHECK(run.endedByItself);
                CHECK(run.exitCode == 0);
                // The copy starts and stays, its window open: it is not turned
                // away by its parent's guard and does not relocate again,
                // even where its own path lies inside the install directory.
                REQUIRE(ts::WaitForLogLines(4, 60000));
                CHECK(ts::WaitForWindowOfPath(copy, 60000));
                std::vector<std::string> m = ts::LogMessages();
                ts::KillByPath(copy);
                CHECK(m[1] == "copy as " + ts::Narrow(copy));
                CHECK(ts::CountOf(m, "uninstall start") == 2);
                CHECK(m.size() == 4);
            }
            SetEnvironmentVariableW(L"APPDATA", appData.c_str());
            for (const std::wstring& f : rootFiles) CHECK_FALSE(ts::Exists(f));
            if (!c.folder.empty()) ts::RemoveTree(c.folder);
        }
    }
}

TEST_CASE_FIXTURE(ts::StartupFixture, "the copy is started in its own folder, whatever folder its parent has") {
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
    Relaunch interactive = {false, 0, false, NULL, false};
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
TEST_CASE_FIXTURE(ts::StartupFixture, "entries beside the copy that would redirect its DLLs are removed, or no copy starts") {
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
        Relaunch interactive = {false, 0, false, NULL, false};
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
            // A start is made before the call returns: no program of the
            // copy's name runs now, nor ever will (its file is gone).
            CHECK(ts::ProcessIds(L"cleanup.exe").empty());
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

TEST_CASE_FIXTURE(ts::StartupFixture, "the copy is held from its writing to its start: another program can't swap it") {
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
        Relaunch interactive = {false, 0, false, NULL, false};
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

// What another program does to the copy between its writer's close and its
// holding, through the hook at that moment: the copy held must be the file
// written, with the bytes written, or nothing is started.
enum WrittenAct { kSameBytesSwapped, kOverwrittenInPlace, kDeletedAway };
static WrittenAct g_writtenAct;
static std::wstring g_theirs;  // the other program's file
static bool g_writtenDone;

static void ActOnWrittenCopy(const wchar_t* copyPath) {
    switch (g_writtenAct) {
    case kSameBytesSwapped:
        // A file of its own with the very bytes written: only the file's
        // identity tells it from the copy.
        g_writtenDone = CopyFileW(copyPath, g_theirs.c_str(), FALSE) &&
                        MoveFileExW(g_theirs.c_str(), copyPath, MOVEFILE_REPLACE_EXISTING);
        break;
    case kOverwrittenInPlace: {
        HANDLE file = CreateFileW(copyPath, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  NULL, OPEN_EXISTING, 0, NULL);
        DWORD done = 0;
        g_writtenDone = file != INVALID_HANDLE_VALUE && WriteFile(file, "ZM", 2, &done, NULL) && done == 2;
        if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
        break;
    }
    case kDeletedAway: g_writtenDone = DeleteFileW(copyPath) != 0; break;
    }
}

TEST_CASE_FIXTURE(ts::StartupFixture, "a copy swapped or changed between its writing and its holding is not started") {
    std::wstring inside = L"C:\\scratch\\startup-written";
    std::wstring program = inside + L"\\cleanup.exe";
    std::wstring copy = appData + L"\\Tavrin\\cleanup.exe";
    g_theirs = appData + L"\\Tavrin\\theirs.exe";
    struct Case {
        const char* what;
        WrittenAct act;
        bool copyStays;  // the file at the copy's name is not this run's: it stays
    } cases[] = {
        {"swapped for another file of the same bytes", kSameBytesSwapped, true},
        {"overwritten in place", kOverwrittenInPlace, false},
        {"deleted", kDeletedAway, false},
    };
    for (const Case& c : cases) {
        CAPTURE(c.what);
        ts::RemoveTree(inside);
        ts::RemoveTree(appData + L"\\Tavrin");
        REQUIRE(ts::MakeDirs(inside));
        REQUIRE(CopyFileW(ts::BinPath(L"product_proc.exe").c_str(), program.c_str(), FALSE));
        g_writtenAct = c.act;
        g_writtenDone = false;
        g_copyWrittenHook = ActOnWrittenCopy;
        ts::LogCapture capture(L"C:\\scratch\\startup-written.log");
        Relaunch interactive = {false, 0, false, NULL, false};
        RelaunchResult result = RelocateAndRelaunch(program.c_str(), &interactive);
        g_copyWrittenHook = NULL;
        REQUIRE(g_writtenDone);
        CHECK(result == kRelaunchInPlace);
        // A start is made before the call returns: nothing runs from there.
        CHECK(ts::ProcessIds(L"cleanup.exe").empty());
        ts::KillByPath(copy);
        CHECK(ts::Exists(copy) == c.copyStays);
        std::vector<std::string> lines = capture.Lines();
        REQUIRE(lines.size() == 2);
        CHECK(ts::MessageOf(lines[0]) ==
              "the copy " + ts::Narrow(copy) + " was changed before it could be held: it is not started");
        CHECK(ts::LevelOf(lines[0]) == "ERROR");
        CHECK(ts::MessageOf(lines[1]).rfind("copy as " + ts::Narrow(copy) + " failed, error ", 0) == 0);
    }
    ts::RemoveTree(inside);
}

// A file already at the copy's name that is a second name of a bystander's
// file: the copy is a new file, and the bystander's file keeps its content.
// (A symbolic link to a file can't be staged: Wine shows a host link to a
// file as a plain file, and removes its target when asked to remove it.)
TEST_CASE_FIXTURE(ts::StartupFixture, "a second name of another file at the copy's name: that file keeps its content") {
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
    Relaunch interactive = {false, 0, false, NULL, false};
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
TEST_CASE_FIXTURE(ts::StartupFixture, "a maker's folder that is a link gets no copy; the window opens in place") {
    std::wstring links = L"C:\\scratch\\startup-links";
    std::wstring roaming = links + L"\\folder-appdata";
    std::wstring maker = roaming + L"\\Tavrin";
    REQUIRE(ts::RemoveHostTree(links));
    REQUIRE(ts::MakeDirs(roaming));
    REQUIRE(ts::MakeDirs(links + L"\\canary"));
    REQUIRE(ts::WriteBytes(links + L"\\canary\\cleanup.exe", "the canary's own file"));
    REQUIRE(ts::MakeHostLink(maker, "../canary"));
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

TEST_CASE_FIXTURE(ts::StartupFixture, "a copy that can't replace an older one in use starts nothing; the window opens in place") {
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
