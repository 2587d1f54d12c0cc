// Removal at the next restart: a tree of which another process holds a file
// open without delete sharing (the held_file fixture). The file deletion goes
// past the held file; the pending list of the restart then names the held
// file and the folders that hold it, in an order in which each folder is
// empty when its turn comes, and nothing else. A folder link is scheduled
// itself and never entered (the link is made by restart_removal_test.pre.sh).
#include <doctest/doctest.h>
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "files.h"
#include "log_capture.h"
#include "processes.h"
#include "registry.h"
#include "uninstall/file_ops.h"
#include "uninstall/restart_removal.h"

static const std::wstring kRoot = L"C:\\scratch\\restart";
static const std::wstring kLinks = L"C:\\scratch\\restart-links";

// A process that holds path open without delete sharing, until the end of
// the scope. It is ready when the file can no longer be opened for deletion.
class HeldFile {
public:
    explicit HeldFile(const std::wstring& path) {
        process_ = ts::Start(L"\"" + ts::BinPath(L"held_file.exe") + L"\" \"" + path + L"\" 120000");
        REQUIRE(process_ != NULL);
        for (int i = 0; i < 600 && !Held(path); i++) Sleep(100);
        REQUIRE(Held(path));
    }
    ~HeldFile() {
        TerminateProcess(process_, 9);
        WaitForSingleObject(process_, 10000);
        CloseHandle(process_);
    }

private:
    static bool Held(const std::wstring& path) {
        HANDLE h = CreateFileW(path.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
                               OPEN_EXISTING, 0, NULL);
        if (h != INVALID_HANDLE_VALUE) {
            CloseHandle(h);
            return false;
        }
        return GetLastError() == ERROR_SHARING_VIOLATION;
    }
    HANDLE process_;
};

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

TEST_CASE("a held file: the rest of the tree goes, and the held file and its folders wait for the restart") {
    struct Case {
        const char* what;
        std::vector<std::wstring> held;      // relative to the tree
        std::vector<std::wstring> expected;  // the pending removals, relative, in order
    } cases[] = {
        {"a file at the top", {L"readme.txt"}, {L"readme.txt", L""}},
        {"a file two folders down", {L"bin\\shell\\ext.dll"}, {L"bin\\shell\\ext.dll", L"bin\\shell", L"bin", L""}},
        {"two files in different folders",
         {L"bin\\x.dll", L"data\\logs\\today.log"},
         {}},  // order between the branches is the listing's: checked by rule below
    };
    for (const Case& c : cases) {
        INFO("case: ", c.what);
        ts::ClearPendingOperations();
        std::wstring root = kRoot + L"\\tree";
        StageTree(root);
        std::vector<std::wstring> removals;
        std::vector<std::string> lines;
        bool scheduled = false;
        {
            std::vector<HeldFile*> holders;
            for (const std::wstring& h : c.held) holders.push_back(new HeldFile(root + L"\\" + h));

            CHECK(DeleteDirectoryTree(root.c_str()) == 0);
            // Only the held files and the folders on their way stay.
            std::vector<std::wstring> kept = {L"readme.txt", L"a.txt", L"bin", L"bin\\x.dll", L"bin\\shell",
                                              L"bin\\shell\\ext.dll", L"bin\\shell\\ext.ini", L"data",
                                              L"data\\cache", L"data\\logs", L"data\\logs\\today.log", L"empty"};
            for (const std::wstring& k : kept) {
                bool onTheWay = false;
                for (const std::wstring& h : c.held) onTheWay |= h == k || h.compare(0, k.size() + 1, k + L"\\") == 0;
                CAPTURE(ts::Narrow(k));
                CHECK(ts::Exists(root + L"\\" + k) == onTheWay);
            }

            ts::LogCapture capture(kRoot + L"\\schedule.log");
            RestartLog log = {"Cleanup", 0};
            scheduled = ScheduleTreeAtRestart(root.c_str(), &log);
            FinishRestartLog(&log);
            lines = Messages(capture.Entries());
            removals = ts::PendingRemovals();
            for (HeldFile* h : holders) delete h;
        }
        ts::ClearPendingOperations();
        CHECK(scheduled);
        INFO("pending: ", ts::Join(Narrow(removals)));

        std::vector<std::wstring> expected;
        if (!c.expected.empty()) {
            for (const std::wstring& e : c.expected) expected.push_back(e.empty() ? root : root + L"\\" + e);
        } else {
            // Every held file, the folders on their way and the root, each
            // folder after everything inside it, the root last.
            expected = {root + L"\\bin\\x.dll", root + L"\\bin", root + L"\\data\\logs\\today.log",
                        root + L"\\data\\logs", root + L"\\data", root};
            std::vector<std::wstring> sorted = removals;
            std::sort(sorted.begin(), sorted.end());
            std::vector<std::wstring> want = expected;
            std::sort(want.begin(), want.end());
            CHECK(sorted == want);
            auto at = [&](const std::wstring& p) { return std::find(removals.begin(), removals.end(), p) - removals.begin(); };
            for (const std::wstring& a : removals)
                for (const std::wstring& b : removals)
                    if (a.size() > b.size() && a.compare(0, b.size() + 1, b + L"\\") == 0) {
                        CAPTURE(ts::Narrow(a));
                        CHECK(at(a) < at(b));
                    }
            REQUIRE(!removals.empty());
            CHECK(removals.back() == root);
            expected = removals;  // the log follows the list
        }
        CHECK(removals == expected);
        std::vector<std::string> want;
        for (const std::wstring& e : expected) want.push_back("INFO |Cleanup|remove at restart: " + ts::Narrow(e));
        CHECK(lines == want);
        CHECK(DeleteDirectoryTree(root.c_str()) != 0);
    }
}

TEST_CASE("a folder link is scheduled itself, and what lies behind it is never named") {
    ts::ClearPendingOperations();
    std::wstring tree = kLinks + L"\\tree";
    REQUIRE(ts::IsDir(tree + L"\\sub\\link"));
    REQUIRE(ts::Exists(kLinks + L"\\canary\\keep.txt"));
    REQUIRE(ts::WriteBytes(tree + L"\\sub\\held.txt", "x"));
    RestartLog log = {"Cleanup", 0};
    bool scheduled = ScheduleTreeAtRestart(tree.c_str(), &log);
    std::vector<std::wstring> removals = ts::PendingRemovals();
    ts::ClearPendingOperations();
    CHECK(scheduled);
    INFO("pending: ", ts::Join(Narrow(removals)));
    std::vector<std::wstring> sorted(removals.begin(), removals.begin() + std::min<size_t>(2, removals.size()));
    std::sort(sorted.begin(), sorted.end());
    CHECK(sorted == std::vector<std::wstring>{tree + L"\\sub\\held.txt", tree + L"\\sub\\link"});
    CHECK(removals.size() == 4);
    if (removals.size() == 4) {
        CHECK(removals[2] == tree + L"\\sub");
        CHECK(removals[3] == tree);
    }
    CHECK(ts::Exists(kLinks + L"\\canary\\keep.txt"));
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
