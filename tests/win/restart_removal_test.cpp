// Removal at the next restart: a tree of which a DLL is kept loaded (it can
// be renamed, not deleted) or a file is held open without delete sharing by
// another process (the held_file fixture). The file deletion goes past them;
// the pending list of the restart then names the renamed DLL and the folders
// that hold it, in an order in which each folder is empty when its turn
// comes, and nothing else. What can't be renamed goes by its path only where
// no account but the trusted ones can change that path. A folder link is
// never entered.
#include <doctest/doctest.h>
#include <windows.h>

#include <algorithm>
#include <cwchar>
#include <string>
#include <vector>

#include "files.h"
#include "log_capture.h"
#include "processes.h"
#include "registry.h"
#include "trust_stand_in.h"
#include "uninstall/file_ops.h"
#include "uninstall/folder_guard.h"
#include "uninstall/held_entries.h"
#include "held_file.h"
#include "uninstall/restart_removal.h"

static const std::wstring kRoot = L"C:\\scratch\\restart";
static const std::wstring kLinks = L"C:\\scratch\\restart-links";

using ts::HeldFile;

static std::vector<std::string> Messages(const std::vector<ts::LogEntry>& log) {
    std::vector<std::string> lines;
    for (const ts::LogEntry& l : log) lines.push_back(l.level + "|" + l.tag + "|" + l.message);
    return lines;
}

static std::vector<std::string> Narrow(const std::vector<std::wstring>& paths) {
    std::vector<std::string> out;
    for (const std::wstring& p : paths) out.push_back(ts::Narrow(p));
    return out;
}

// Every file of the tree below root, and some folders.
static void StageTree(const std::wstring& root) {
    ts::RemoveTree(root);
    REQUIRE(ts::Stage(root, {L"a.txt", L"readme.txt", L"bin\\", L"bin\\x.dll", L"bin\\y.dll", L"bin\\shell\\",
                             L"bin\\shell\\ext.dll", L"bin\\shell\\ext.ini", L"data\\cache\\state.bin",
                             L"data\\logs\\today.log", L"empty\\"}));
}

// The unique name an item took, read from a pending path: "" when it took none.
static std::wstring UniqueNameIn(const std::wstring& pending) {
    std::wstring name = pending.substr(pending.find_last_of(L'\\') + 1);
    return name.size() == 21 && name.compare(0, 9, L"~cleanup-") == 0 && name.compare(17, 4, L".del") == 0 ? name
                                                                                                       : L"";
}

TEST_CASE("a loaded DLL goes at restart under a unique name: a file of its old name is never taken") {
    ts::ClearPendingOperations();
    std::wstring root = kRoot + L"\\tree";
    StageTree(root);
    std::wstring dll = root + L"\\bin\\shell\\ext.dll";
    REQUIRE(DeleteFileW(dll.c_str()));
    REQUIRE(CopyFileW(ts::BinPath(L"menuhook_dll.dll").c_str(), dll.c_str(), FALSE));
    HMODULE loaded = LoadLibraryW(dll.c_str());
    REQUIRE(loaded != NULL);

    CHECK(DeleteDirectoryTree(root.c_str()) == 0);
    REQUIRE(ts::Exists(dll));
    ts::LogCapture capture(kRoot + L"\\dll.log");
    RestartLog log = {"Cleanup", 0};
    CHECK(ScheduleTreeAtRestart(root.c_str(), &log));
    FinishRestartLog(&log);
    std::vector<std::string> lines = Messages(capture.Entries());
    std::vector<std::wstring> removals = ts::PendingRemovals();
    ts::ClearPendingOperations();
    INFO("pending: ", ts::Join(Narrow(removals)));

    // The DLL went under a name of its own, then its folders, the root last.
    REQUIRE(removals.size() == 4);
    std::wstring unique = UniqueNameIn(removals[0]);
    CHECK(removals[0] == root + L"\\bin\\shell\\" + unique);
    CHECK(!unique.empty());
    CHECK(removals[1] == root + L"\\bin\\shell");
    CHECK(removals[2] == root + L"\\bin");
    CHECK(removals[3] == root);
    CHECK_FALSE(ts::Exists(dll));
    CHECK(ts::Exists(root + L"\\bin\\shell\\" + unique));
    // A reinstall before the restart puts a new DLL of the old name there:
    // nothing pending names it.
    CHECK(std::find(removals.begin(), removals.end(), dll) == removals.end());
    std::vector<std::string> want = {"INFO |Cleanup|remove at restart: " + ts::Narrow(dll) + ", renamed " +
                                         ts::Narrow(unique),
                                     "INFO |Cleanup|remove at restart: " + ts::Narrow(root + L"\\bin\\shell"),
                                     "INFO |Cleanup|remove at restart: " + ts::Narrow(root + L"\\bin"),
                                     "INFO |Cleanup|remove at restart: " + ts::Narrow(root)};
    CHECK(lines == want);

    // A second pass of the same run finds the renamed DLL in the listing and
    // does not schedule it twice; the folders are listed again.
    RestartLog again = {"Cleanup", 0};
    CHECK(ScheduleTreeAtRestart(root.c_str(), &again));
    removals = ts::PendingRemovals();
    ts::ClearPendingOperations();
    CHECK(removals == std::vector<std::wstring>{root + L"\\bin\\shell", root + L"\\bin", root});
    FreeLibrary(loaded);
    CHECK(DeleteDirectoryTree(root.c_str()) != 0);
}

// A file that bears a unique name this run did not give (another run's, or
// one another account put there, even with this process's number in it) is
// an item like any other: it goes under a name of its own, before its
// folder, which is empty by the restart as the log says.
TEST_CASE("a unique name this run did not give is an item like any other") {
    unsigned long tag = (GetCurrentProcessId() & 0xFFFF) << 16;
    struct Case { const char* what; unsigned long stamp; } cases[] = {
        {"this process's number in it", tag | 0x0001},
        {"another run's", (tag ^ 0x80000000UL) | 0x0002},
    };
    for (const Case& c : cases) {
        INFO("case: ", c.what);
        ts::ClearPendingOperations();
        std::wstring root = kRoot + L"\\strange";
        ts::RemoveTree(root);
        wchar_t name[32];
        swprintf(name, 32, L"~cleanup-%08lx.del", c.stamp);
        std::wstring planted = root + L"\\bin\\" + name;
        REQUIRE(ts::Stage(root, {L"bin\\", L"a.txt"}));
        REQUIRE(ts::WriteBytes(planted, "not this run's"));
        ts::LogCapture capture(kRoot + L"\\strange.log");
        RestartLog log = {"Cleanup", 0};
        CHECK(ScheduleTreeAtRestart(root.c_str(), &log));
        std::vector<std::string> lines = Messages(capture.Entries());
        std::vector<std::wstring> removals = ts::PendingRemovals();
        ts::ClearPendingOperations();
        INFO("pending: ", ts::Join(Narrow(removals)));
        INFO("lines: ", ts::Join(lines));
        // The planted file went under a new name, scheduled before bin.
        CHECK_FALSE(ts::Exists(planted));
        std::vector<std::wstring>::iterator bin = std::find(removals.begin(), removals.end(), root + L"\\bin");
        REQUIRE(bin != removals.end());
        REQUIRE(bin != removals.begin());
        const std::wstring& renamed = *(bin - 1);
        CHECK(renamed.compare(0, root.size() + 5, root + L"\\bin\\") == 0);
        CHECK(!UniqueNameIn(renamed).empty());
        CHECK(renamed != planted);
        CHECK(ts::ReadBytes(renamed) == "not this run's");
        CHECK(std::count(lines.begin(), lines.end(), "INFO |Cleanup|remove at restart: " + ts::Narrow(planted) +
                                                         ", renamed " + ts::Narrow(UniqueNameIn(renamed))) == 1);
        CHECK(removals.back() == root);
        ts::RemoveTree(root);
    }
}

// A file that can't be renamed goes by its path only where no account but
// the trusted ones can change that path. Wine gives every folder of a
// prefix to the running account, which the program trusts: there the file
// goes by its path, before its folders. With every path judged another
// user's (ts::TrustStandIn), the file stays, and so do its folders.
TEST_CASE("a file held without delete sharing goes by its path only where only trusted accounts can change it") {
    struct Case {
        const char* what;
        std::vector<std::wstring> held;  // relative to the tree
        bool othersCanChange;            // the stand-in judges every path another user's
    } cases[] = {
        {"a file at the top, the running account's path", {L"readme.txt"}, false},
        {"a file two folders down, the running account's path", {L"data\\logs\\today.log"}, false},
        {"a file at the top, a path users can change", {L"readme.txt"}, true},
        {"a file two folders down, a path users can change", {L"data\\logs\\today.log"}, true},
    };
    for (const Case& c : cases) {
        INFO("case: ", c.what);
        ts::ClearPendingOperations();
        std::wstring root = kRoot + L"\\tree";
        StageTree(root);
        std::vector<std::wstring> removals;
        std::vector<std::string> lines;
        bool scheduled = true;
        {
            std::vector<HeldFile*> holders;
            for (const std::wstring& h : c.held) holders.push_back(new HeldFile(root + L"\\" + h));
            CHECK(DeleteDirectoryTree(root.c_str()) == 0);
            ts::LogCapture capture(kRoot + L"\\schedule.log");
            RestartLog log = {"Cleanup", 0};
            {
                ts::TrustStandIn standIn(c.othersCanChange ? ts::NothingTrusted : NULL);
                scheduled = ScheduleTreeAtRestart(root.c_str(), &log);
            }
            FinishRestartLog(&log);
            lines = Messages(capture.Entries());
            removals = ts::PendingRemovals();
            for (HeldFile* h : holders) delete h;
        }
        ts::ClearPendingOperations();
        INFO("pending: ", ts::Join(Narrow(removals)));
        std::vector<std::string> want;
        if (c.othersCanChange) {
            CHECK_FALSE(scheduled);
            CHECK(removals.empty());
            for (const std::wstring& h : c.held)
                want.push_back("ERROR|Cleanup|cannot remove at restart: " + ts::Narrow(root + L"\\" + h) +
                               ", users can change a folder on its path");
        } else {
            CHECK(scheduled);
            // The held file by its own path, then each folder up to the root.
            std::wstring item = root + L"\\" + c.held[0];
            std::vector<std::wstring> expected = {item};
            for (std::wstring folder = item.substr(0, item.rfind(L'\\')); folder.size() >= root.size();
                 folder = folder.substr(0, folder.rfind(L'\\')))
                expected.push_back(folder);
            CHECK(removals == expected);
            want.push_back("INFO |Cleanup|remove at restart: " + ts::Narrow(item));
            for (size_t i = 1; i < expected.size(); i++)
                want.push_back("INFO |Cleanup|remove at restart: " + ts::Narrow(expected[i]));
        }
        CHECK(lines == want);
        for (const std::wstring& h : c.held) CHECK(ts::Exists(root + L"\\" + h));
        CHECK(DeleteDirectoryTree(root.c_str()) != 0);
    }
}

// The program that finishes a cut-off run (the uninstall entry's) is named
// last: it is scheduled after every other entry of the folder, or, when one
// of them stays, left as it is so that it can still be started.
TEST_CASE("the entry named last goes after the rest of its folder, and only when the rest goes") {
    struct Case { const char* what; const wchar_t* held; } cases[] = {
        {"everything can be scheduled", nullptr},
        {"a file that can't be renamed stays, on a path users can change", L"data\\logs\\today.log"},
    };
    for (const Case& c : cases) {
        INFO("case: ", c.what);
        ts::ClearPendingOperations();
        std::wstring root = kRoot + L"\\last";
        StageTree(root);
        REQUIRE(ts::WriteBytes(root + L"\\Cleanup.EXE", "entry program"));
        std::vector<std::wstring> removals;
        bool scheduled;
        {
            HeldFile* holder = c.held ? new HeldFile(root + L"\\" + c.held) : nullptr;
            // Where users can change the path, the held file can't go.
            ts::TrustStandIn standIn(c.held ? ts::NothingTrusted : NULL);
            RestartLog log = {"Cleanup", 0};
            scheduled = ScheduleTreeAtRestart(root.c_str(), &log, L"cleanup.exe");
            removals = ts::PendingRemovals();
            delete holder;
        }
        ts::ClearPendingOperations();
        INFO("pending: ", ts::Join(Narrow(removals)));
        CHECK(scheduled == !c.held);
        if (c.held) {
            CHECK(ts::ReadBytes(root + L"\\Cleanup.EXE") == "entry program");
        } else {
            // The renamed program is the last file, then the folder.
            REQUIRE(removals.size() >= 2);
            CHECK(removals.back() == root);
            const std::wstring& program = removals[removals.size() - 2];
            CHECK(program.compare(0, root.size() + 1, root + L"\\") == 0);
            CHECK(program.find(L'\\', root.size() + 1) == std::wstring::npos);
            CHECK(!UniqueNameIn(program).empty());
            CHECK(ts::ReadBytes(program) == "entry program");
        }
        CHECK(DeleteDirectoryTree(root.c_str()) != 0);
    }
}

TEST_CASE("a folder link is never renamed nor entered, and what lies behind it is never named") {
    for (bool othersCanChange : {false, true}) {
        CAPTURE(othersCanChange);
        ts::ClearPendingOperations();
        // A tree with a folder link two levels down to a canary beside it.
        std::wstring tree = kLinks + L"\\tree";
        REQUIRE(ts::RemoveHostTree(kLinks));
        REQUIRE(ts::MakeDirs(tree + L"\\sub"));
        REQUIRE(ts::MakeDirs(kLinks + L"\\canary"));
        REQUIRE(ts::WriteBytes(kLinks + L"\\canary\\keep.txt", "keep"));
        REQUIRE(ts::MakeHostLink(tree + L"\\sub\\link", "../../canary"));
        REQUIRE(ts::IsDir(tree + L"\\sub\\link"));
        REQUIRE(ts::Exists(kLinks + L"\\canary\\keep.txt"));
        REQUIRE(ts::WriteBytes(tree + L"\\sub\\held.txt", "x"));
        ts::LogCapture capture(kRoot + L"\\link.log");
        RestartLog log = {"Cleanup", 0};
        bool scheduled;
        {
            ts::TrustStandIn standIn(othersCanChange ? ts::NothingTrusted : NULL);
            scheduled = ScheduleTreeAtRestart(tree.c_str(), &log);
        }
        std::vector<std::wstring> removals = ts::PendingRemovals();
        std::vector<std::string> lines = Messages(capture.Entries());
        ts::ClearPendingOperations();
        INFO("pending: ", ts::Join(Narrow(removals)));
        // The file beside the link goes under a name of its own.
        REQUIRE(!removals.empty());
        CHECK(removals[0].compare(0, tree.size() + 5, tree + L"\\sub\\") == 0);
        CHECK(!UniqueNameIn(removals[0]).empty());
        // A link goes by its path only where only trusted accounts can
        // change that path, and the trust rule judges no path that ends in
        // a link so (what it leads to is not judged), whoever owns it: the
        // link stays, so do the folders that hold it.
        CHECK_FALSE(scheduled);
        CHECK(removals.size() == 1);
        CHECK(std::count(lines.begin(), lines.end(), "ERROR|Cleanup|cannot remove at restart: " +
                                                         ts::Narrow(tree + L"\\sub\\link") +
                                                         ", users can change a folder on its path") == 1);
        // Nothing behind the link is named.
        for (const std::wstring& r : removals) CHECK(r.find(L"canary") == std::wstring::npos);
        CHECK(ts::IsDir(tree + L"\\sub\\link"));
        CHECK(ts::Exists(kLinks + L"\\canary\\keep.txt"));
    }
}

// What another user does the moment the walk has listed the entry named
// g_raceName and before it opens it: the entry becomes a link to the canary
// (on the host: Wine can't make folder links).
static std::wstring g_raceName, g_raceCanary;
static std::string g_raceCommand;  // "empty": an empty folder made a link; "swap": a folder swapped for one
static bool g_raceDone;

static void MakeEntryALink(const wchar_t* entry) {
    std::wstring path = entry;
    if (g_raceDone || path.size() < g_raceName.size() ||
        path.compare(path.size() - g_raceName.size(), g_raceName.size(), g_raceName) != 0)
        return;
    std::string host = ts::HostPath(path), canary = ts::HostPath(g_raceCanary);
    std::string away = g_raceCommand == "empty" ? "rmdir '" + host + "'" : "mv '" + host + "' '" + host + "-away'";
    g_raceDone = !host.empty() && ts::HostShell(away + " && ln -s '" + canary + "' '" + host + "'");
}

TEST_CASE("an entry made a link after the walk listed it is never entered: nothing behind it is renamed or named") {
    struct Case {
        const char* what;
        const char* command;
    } cases[] = {
        {"an empty folder made a link", "empty"},
        {"a folder swapped for a link", "swap"},
    };
    for (const Case& c : cases) {
        CAPTURE(c.what);
        ts::ClearPendingOperations();
        std::wstring base = kRoot + L"\\race";
        REQUIRE(ts::RemoveHostTree(base));
        std::wstring tree = base + L"\\tree", canary = base + L"\\canary";
        REQUIRE(ts::Stage(tree, {L"a.txt", L"victim\\", L"z.txt"}));
        if (std::string(c.command) == "swap") REQUIRE(ts::WriteBytes(tree + L"\\victim\\own.txt", "x"));
        REQUIRE(ts::MakeDirs(canary));
        REQUIRE(ts::WriteBytes(canary + L"\\keep.txt", "keep"));
        g_raceName = L"\\victim";
        g_raceCanary = canary;
        g_raceCommand = c.command;
        g_raceDone = false;
        RestartLog log = {"Cleanup", 0};
        g_entryListedHook = MakeEntryALink;
        ScheduleTreeAtRestart(tree.c_str(), &log);
        g_entryListedHook = NULL;
        std::vector<std::wstring> removals = ts::PendingRemovals();
        ts::ClearPendingOperations();
        INFO("pending: ", ts::Join(Narrow(removals)));
        REQUIRE(g_raceDone);
        CHECK(ts::ReadBytes(canary + L"\\keep.txt") == "keep");
        for (const std::wstring& r : removals) CHECK(r.find(L"\\victim\\") == std::wstring::npos);
        CHECK(ts::RemoveHostTree(base));
    }
}

TEST_CASE("more than a few items: the first ten are named, then the count") {
    ts::ClearPendingOperations();
    REQUIRE(ts::MakeDirs(kRoot));
    std::wstring root = kRoot + L"\\many";
    ts::RemoveTree(root);
    std::vector<std::wstring> entries;
    for (int i = 0; i < 14; i++) entries.push_back(L"f" + std::to_wstring(i) + L".txt");
    REQUIRE(ts::Stage(root, entries));
    ts::LogCapture capture(kRoot + L"\\many.log");
    RestartLog log = {"Cleanup", 0};
    CHECK(ScheduleTreeAtRestart(root.c_str(), &log));
    FinishRestartLog(&log);
    std::vector<std::string> lines = Messages(capture.Entries());
    CHECK(ts::PendingRemovals().size() == 15);
    ts::ClearPendingOperations();
    REQUIRE(lines.size() == 11);
    for (int i = 0; i < 10; i++) CHECK(lines[i].find("INFO |Cleanup|remove at restart: " + ts::Narrow(root) + "\\f") == 0);
    CHECK(lines[10] == "INFO |Cleanup|remove at restart: 15 items in all");
    ts::RemoveTree(root);
}

TEST_CASE("a folder the guard refuses is never scheduled") {
    ts::ClearPendingOperations();
    REQUIRE(ts::MakeDirs(kRoot));
    std::wstring windows = ts::GetEnv(L"windir");
    REQUIRE(!windows.empty());
    ts::LogCapture capture(kRoot + L"\\guard.log");
    RestartLog log = {"Cleanup", 0};
    CHECK_FALSE(ScheduleRemovalAtRestart(windows.c_str(), &log));
    CHECK(ts::PendingRemovals().empty());
    CHECK(log.scheduled == 0);
    std::vector<std::string> lines = Messages(capture.Entries());
    REQUIRE(lines.size() == 1);
    CHECK(lines[0].find("ERROR|Cleanup|refuse to delete ") == 0);
}

// A folder that is a protected one by its identity, met deep inside the
// tree: the temporary folder, made to lie there (TMP and TEMP lead there
// while the protected folders are noted). The folder guard refuses its own
// path but not what it holds (the temporary folder is protected itself
// only), so only the walk's refusal of the held folder keeps its contents
// from being renamed and scheduled.
TEST_CASE("a protected folder met inside the tree is never entered: nothing in it is renamed or named") {
    ts::ClearPendingOperations();
    std::wstring root = kRoot + L"\\guarded";
    std::wstring inside = root + L"\\a\\b\\temp";
    ts::RemoveTree(root);
    REQUIRE(ts::Stage(root, {L"a\\x.txt", L"a\\b\\temp\\own.txt", L"a\\b\\temp\\sub\\deep.txt"}));
    std::wstring tmp = ts::GetEnv(L"TMP"), temp = ts::GetEnv(L"TEMP");
    ts::LogCapture capture(kRoot + L"\\guarded.log");
    SetEnvironmentVariableW(L"TMP", inside.c_str());
    SetEnvironmentVariableW(L"TEMP", inside.c_str());
    TakeProtectedIdentities();
    RestartLog log = {"Cleanup", 0};
    bool scheduled = ScheduleTreeAtRestart(root.c_str(), &log);
    SetEnvironmentVariableW(L"TMP", tmp.empty() ? NULL : tmp.c_str());
    SetEnvironmentVariableW(L"TEMP", temp.empty() ? NULL : temp.c_str());
    TakeProtectedIdentities();
    std::vector<std::wstring> removals = ts::PendingRemovals();
    std::vector<std::string> lines = Messages(capture.Entries());
    ts::ClearPendingOperations();
    INFO("pending: ", ts::Join(Narrow(removals)));
    INFO("lines: ", ts::Join(lines));
    CHECK_FALSE(scheduled);
    // What lies beside it goes; the folders that hold it stay.
    REQUIRE(removals.size() == 1);
    CHECK(removals[0].compare(0, root.size() + 3, root + L"\\a\\") == 0);
    CHECK(!UniqueNameIn(removals[0]).empty());
    // Nothing in it was renamed or named.
    CHECK(ts::Exists(inside + L"\\own.txt"));
    CHECK(ts::Exists(inside + L"\\sub\\deep.txt"));
    std::vector<std::wstring> left;
    for (const wchar_t* e : {L"", L"\\sub"}) {
        WIN32_FIND_DATAW found;
        HANDLE listing = FindFirstFileW((inside + e + L"\\*").c_str(), &found);
        REQUIRE(listing != INVALID_HANDLE_VALUE);
        do {
            if (wcscmp(found.cFileName, L".") && wcscmp(found.cFileName, L"..")) left.push_back(found.cFileName);
        } while (FindNextFileW(listing, &found));
        FindClose(listing);
    }
    std::sort(left.begin(), left.end());
    CHECK(Narrow(left) == std::vector<std::string>{"deep.txt", "own.txt", "sub"});
    CHECK(std::count(lines.begin(), lines.end(),
                     "ERROR|Cleanup|refuse to delete " + ts::Narrow(inside) + ": it is the protected folder " +
                         ts::Narrow(inside) + "\\") == 1);
    ts::RemoveTree(root);
}

// Folders listed in parts (some fifty long names at a time), entered
// between two parts of their parent's listing: what the deletion leaves
// around a held file, and a whole tree scheduled as it is, go completely,
// each item once, every folder after what it holds. (Last: the walk notes
// at most 128 names it gave in a process; past them an item goes by its
// path, where that is safe.)
TEST_CASE("a tree of more entries than one listing holds is scheduled completely") {
    // 70 entries, one of them a folder of 60 files (each item scheduled
    // takes a while under Wine).
    std::vector<std::wstring> entries = ts::ManyLongEntries(70, 60);
    std::vector<std::wstring> files, folders;
    for (const std::wstring& e : entries)
        (e.back() == L'\\' ? folders : files).push_back(e.back() == L'\\' ? e.substr(0, e.size() - 1) : e);
    // The held file: the last one of the last folder.
    std::wstring held;
    for (const std::wstring& f : files)
        if (f.find(L'\\') != std::wstring::npos) held = f;
    REQUIRE(!held.empty());
    for (bool deleteFirst : {true, false}) {
        CAPTURE(deleteFirst);
        ts::ClearPendingOperations();
        std::wstring root = kRoot + L"\\long";
        ts::RemoveTree(root);
        REQUIRE(ts::Stage(root, entries));
        std::vector<std::wstring> removals;
        bool scheduled;
        {
            HeldFile holder(root + L"\\" + held);
            if (deleteFirst) CHECK(DeleteDirectoryTree(root.c_str()) == 0);
            RestartLog log = {"Cleanup", 0};
            scheduled = ScheduleTreeAtRestart(root.c_str(), &log);
            removals = ts::PendingRemovals();
        }
        ts::ClearPendingOperations();
        CHECK(scheduled);
        if (deleteFirst) {
            // Only the held file and the folders that hold it were left.
            std::wstring folder = root + L"\\" + held.substr(0, held.find(L'\\'));
            CHECK(removals == std::vector<std::wstring>{root + L"\\" + held, folder, root});
            CHECK(DeleteDirectoryTree(root.c_str()) != 0);
            continue;
        }
        // Every file once, by a unique name in its folder or (held, or past
        // the names noted) by its own path; every folder once, after all it
        // holds; the root last.
        std::vector<std::wstring> sorted = removals;
        std::sort(sorted.begin(), sorted.end());
        CHECK(std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end());
        REQUIRE(!removals.empty());
        CHECK(removals.back() == root);
        size_t filesPending = 0;
        for (size_t i = 0; i + 1 < removals.size(); i++) {
            const std::wstring& r = removals[i];
            REQUIRE(r.compare(0, root.size() + 1, root + L"\\") == 0);
            std::wstring rel = r.substr(root.size() + 1);
            if (std::find(folders.begin(), folders.end(), rel) != folders.end()) {
                for (size_t j = i + 1; j < removals.size(); j++) CHECK(removals[j].find(r + L"\\") != 0);
                continue;
            }
            filesPending++;
            bool byPath = std::find(files.begin(), files.end(), rel) != files.end();
            CHECK((byPath || !UniqueNameIn(r).empty()));
            CHECK(ts::Exists(r));
        }
        CHECK(filesPending == files.size());
        for (const std::wstring& f : folders)
            CHECK(std::count(removals.begin(), removals.end(), root + L"\\" + f) == 1);
        // A file not named by its path went under a unique name.
        for (const std::wstring& f : files)
            if (std::find(removals.begin(), removals.end(), root + L"\\" + f) == removals.end())
                CHECK_FALSE(ts::Exists(root + L"\\" + f));
        CHECK(DeleteDirectoryTree(root.c_str()) != 0);
    }
}
