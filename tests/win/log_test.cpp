// The log against the real file system: line ends, rotation, the age rule
// applied by InitLogging, and two threads writing at once.
#include <doctest/doctest.h>

#include <cstring>
#include <string>
#include <vector>

#include "files.h"
#include "log/log.h"
#include "log_capture.h"

static std::wstring ScratchLog(const wchar_t* name) {
    std::wstring dir = L"C:\\scratch\\log";
    ts::MakeDirs(dir);
    std::wstring path = dir + L"\\" + name;
    DeleteFileW(path.c_str());
    return path;
}

TEST_CASE("a file logger writes whole lines ending in CR LF, in binary mode") {
    std::wstring path = ScratchLog(L"lines.log");
    {
        FileLogger logger(path.c_str(), true);
        CHECK(logger.openState == 0);  // opened by the first line, not before
        CHECK_FALSE(ts::Exists(path));
        logger.Write("first\nline");
        CHECK(logger.openState == 1);
        logger.Flush();
        logger.Write(logger.Format(LOG_ERROR, "cleanup", ""));
    }
    std::string data = ts::ReadBytes(path);
    REQUIRE(data.substr(0, 12) == "first\nline\r\n");
    std::string second = data.substr(12);
    CHECK(second.size() == 23 + 1 + 5 + 1 + 4 + 1 + 20 + 1 + 2);
    CHECK(second.substr(second.size() - 3) == "-\r\n");
    CHECK(second.find("-ERROR-") == 23);
}

TEST_CASE("a log that cannot be opened drops its lines and the caller goes on") {
    FileLogger logger(L"C:\\scratch\\no such folder\\x.log", true);
    logger.Write("lost");
    CHECK(logger.openState == -1);
    logger.Write("lost too");
    CHECK(logger.openState == -1);
    CHECK_FALSE(ts::Exists(L"C:\\scratch\\no such folder\\x.log"));
}

TEST_CASE("the 1048577th line empties the file and becomes its first line") {
    std::wstring path = ScratchLog(L"rotate.log");
    // The count stands where a run leaves it after all but the last 1,000
    // lines of a full file (a million lines take minutes under emulation):
    // each line counts one, and only the line after the 1,048,576th empties.
    const uint32_t start = kLogMaxLines - 1000;
    SetLogLineCounter(start);
    FileLogger logger(path.c_str(), false);
    std::string expected;
    char line[32];
    for (uint32_t i = start + 1; i <= kLogMaxLines; i++) {
        snprintf(line, sizeof(line), "%u", i);
        logger.Write(line);
        expected += std::string(line) + "\r\n";
    }
    logger.Flush();
    CHECK(LogLineCounter() == kLogMaxLines);
    CHECK(ts::ReadBytes(path) == expected);
    logger.Write("after rotation");
    logger.Write("next");
    logger.Flush();
    CHECK(ts::ReadBytes(path) == "after rotation\r\nnext\r\n");
    CHECK(LogLineCounter() == 1);
}

struct ThreadArgs {
    char letter;
    int count;
};

static DWORD WINAPI LogMany(void* param) {
    ThreadArgs* args = (ThreadArgs*)param;
    std::string body(300, args->letter);
    for (int i = 0; i < args->count; i++) LogInfo("thread", "%s%d", body.c_str(), i);
    return 0;
}

TEST_CASE("two threads logging at once never interleave within a line") {
    ts::LogCapture capture(ScratchLog(L"threads.log"));
    ThreadArgs a = {'a', 3000}, b = {'b', 3000};
    HANDLE threads[2] = {CreateThread(NULL, 0, LogMany, &a, 0, NULL),
                         CreateThread(NULL, 0, LogMany, &b, 0, NULL)};
    WaitForMultipleObjects(2, threads, TRUE, 60000);
    CloseHandle(threads[0]);
    CloseHandle(threads[1]);

    std::vector<std::string> lines = capture.Lines();
    REQUIRE(lines.size() == 6000);
    int seen[2] = {0, 0};
    for (const std::string& l : lines) {
        std::string m = ts::MessageOf(l);
        REQUIRE(m.size() > 300);
        char c = m[0];
        REQUIRE((c == 'a' || c == 'b'));
        CHECK(m.find_first_not_of(c) == 300);
        CHECK(ts::TagOf(l) == "thread");
        seen[c - 'a']++;
    }
    CHECK(seen[0] == 3000);
    CHECK(seen[1] == 3000);
}

TEST_CASE("InitLogging continues or empties the existing file by its age") {
    std::wstring path = ts::LogPath();
    struct Case {
        const char* what;
        long long offsetSeconds;  // from now; used when year is 0
        WORD year;
        bool continued;
    } cases[] = {
        {"47 hours old", -47LL * 3600, 0, true},
        {"48 hours old", -48LL * 3600, 0, false},
        {"a week old", -7LL * 86400, 0, false},
        {"dated in the future", 30LL * 86400, 0, true},
        {"year 1850", 0, 1850, false},
    };
    for (const Case& c : cases) {
        CAPTURE(c.what);
        TheLogMgr().Reset();
        ts::MakeDirs(path.substr(0, path.find_last_of(L'\\')));
        REQUIRE(ts::WriteBytes(path, "old line\r\n"));
        if (c.year)
            REQUIRE(ts::SetWriteTime(path, c.year, 6, 1));
        else
            REQUIRE(ts::SetAgeOffset(path, c.offsetSeconds));
        InitLogging();
        CHECK(path == LogFilePath());
        LogInfo("cleanup", "new line");
        // The first node is the logger InitLogging just added.
        TheLogMgr().Reset();
        std::vector<std::string> lines = ts::ReadLines(path);
        REQUIRE(!lines.empty());
        CHECK((lines[0] == "old line") == c.continued);
        CHECK(ts::MessageOf(lines.back()) == "new line");
        CHECK(lines.size() == (c.continued ? 2u : 1u));
    }
}

TEST_CASE("InitLogging creates the folder and the file on the first line") {
    std::wstring path = ts::LogPath();
    std::wstring folder = path.substr(0, path.find_last_of(L'\\'));
    TheLogMgr().Reset();
    ts::RemoveTree(folder.substr(0, folder.find_last_of(L'\\')));
    REQUIRE_FALSE(ts::Exists(folder));
    InitLogging();
    CHECK(ts::IsDir(folder));
    CHECK_FALSE(ts::Exists(path));
    LogError("cleanup", "%s %d", "value", 42);
    TheLogMgr().Reset();
    std::vector<std::string> lines = ts::ReadLines(path);
    REQUIRE(lines.size() == 1);
    CHECK(ts::LevelOf(lines[0]) == "ERROR");
    CHECK(ts::TagOf(lines[0]) == "cleanup");
    CHECK(ts::MessageOf(lines[0]) == "value 42");
}

TEST_CASE("the threshold drops messages below it before they are formatted") {
    ts::LogCapture capture(ScratchLog(L"threshold.log"));
    TheLogMgr().threshold = LOG_ERROR;
    LogInfo("t", "dropped");
    LogError("t", "kept");
    std::vector<std::string> lines = capture.Lines();
    REQUIRE(lines.size() == 1);
    CHECK(ts::MessageOf(lines[0]) == "kept");
}

// Names in a folder, "." and ".." left out.
static std::vector<std::wstring> ListOf(const std::wstring& folder) {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found;
    HANDLE listing = FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (listing == INVALID_HANDLE_VALUE) return names;
    do {
        if (wcscmp(found.cFileName, L".") && wcscmp(found.cFileName, L"..")) names.push_back(found.cFileName);
    } while (FindNextFileW(listing, &found));
    FindClose(listing);
    return names;
}

// The temporary folder as GetTempPathW gives it (TMP first), set for one
// case and put back.
struct TempFolder {
    wchar_t saved[MAX_PATH] = {};
    bool had;
    explicit TempFolder(const std::wstring& folder) {
        had = GetEnvironmentVariableW(L"TMP", saved, MAX_PATH) > 0;
        SetEnvironmentVariableW(L"TMP", folder.c_str());
    }
    ~TempFolder() {
        TheLogMgr().Reset();
        SetEnvironmentVariableW(L"TMP", had ? saved : NULL);
    }
};

TEST_CASE("a log folder or log file that is a link is left alone and the run has no log") {
    // Made by tests/win/log_test.pre.sh: each temporary folder leads, through
    // a link, to another program's folder with an old cleanup.log.
    const std::wstring base = L"C:\\scratch\\loglinks\\";
    struct Case {
        const char* what;
        const wchar_t* name;
        const wchar_t* oldLog;     // the other program's file, below base + name
        bool folderLinked;         // no logger at all, not only no line
    } cases[] = {
        {"Tavrin is a link", L"maker", L"\\other\\Orvanta\\cleanup.log", true},
        {"Orvanta is a link", L"product", L"\\other\\cleanup.log", true},
        {"the log is a second name of another file", L"hard", L"\\other\\cleanup.log", false},
    };
    for (const Case& c : cases) {
        CAPTURE(c.what);
        std::wstring oldLog = base + c.name + c.oldLog;
        // A week old: a log that is followed would be emptied.
        REQUIRE(ts::SetAgeOffset(oldLog, -7LL * 86400));
        std::string before = ts::ReadBytes(oldLog);
        REQUIRE(before == "old line\r\n");
        {
            TempFolder temp(base + c.name + L"\\temp\\");
            TheLogMgr().Reset();
            InitLogging();
            LogInfo("cleanup", "must not reach the other file");
            LogError("cleanup", "nor this");
            CHECK((std::wstring(LogFilePath()).empty()) == c.folderLinked);
        }
        CHECK(ts::ReadBytes(oldLog) == before);
        CHECK(ListOf(base + c.name + L"\\other").size() == 2);  // nothing new beside it
    }
}

TEST_CASE("a temporary folder the ANSI code page can't spell still gets its log") {
    // Cyrillic and Chinese: neither is in code page 1252 (nor both in any).
    const std::wstring folder = L"C:\\scratch\\\x041F\x043E\x043B\x044C\x0437\x043E\x0432\x0430\x0442\x0435\x043B\x044C-\x5965\x4e07\x5854\\";
    ts::RemoveTree(folder);
    REQUIRE(ts::MakeDirs(folder));
    std::wstring expected = folder + L"Tavrin\\Orvanta\\cleanup.log";
    {
        TempFolder temp(folder);
        TheLogMgr().Reset();
        InitLogging();
        CHECK(std::wstring(LogFilePath()) == expected);
        LogInfo("cleanup", "found its way");
    }
    std::vector<std::string> lines = ts::ReadLines(expected);
    REQUIRE(lines.size() == 1);
    CHECK(ts::MessageOf(lines[0]) == "found its way");
    ts::RemoveTree(folder);
}
