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

// A run's log set-up with tempFolder as %TEMP%, and two lines logged: where
// the log went (written), whether it moved and from which file (refused).
static LogMove StartLogIn(const std::wstring& tempFolder, std::wstring* written, std::wstring* refused) {
    TempFolder temp(tempFolder);
    TheLogMgr().Reset();
    InitLogging();
    LogInfo("cleanup", "must not reach the other file");
    LogError("cleanup", "nor this");
    *written = LogFilePath();
    const wchar_t* from = nullptr;
    LogMove move = LogMovedFrom(&from);
    *refused = from ? from : L"";
    return move;
}

// Whether path is a log made elsewhere, in tempFolder, when the usual place
// is refused: "Orvanta-cleanup-<this process id>-<16 lower-case hexadecimal
// digits>.log".
static bool IsElsewhereLog(const std::wstring& path, const std::wstring& tempFolder) {
    std::wstring lead = tempFolder + L"Orvanta-cleanup-" + std::to_wstring(GetCurrentProcessId()) + L"-";
    if (path.size() != lead.size() + 16 + 4 || path.compare(0, lead.size(), lead) != 0) return false;
    for (size_t i = lead.size(); i < lead.size() + 16; i++)
        if (!((path[i] >= L'0' && path[i] <= L'9') || (path[i] >= L'a' && path[i] <= L'f'))) return false;
    return path.compare(lead.size() + 16, 4, L".log") == 0;
}

// The log made elsewhere whose random part is random.
static std::wstring ElsewhereLog(const std::wstring& tempFolder, uint64_t random) {
    wchar_t name[kLogElsewhereNameBuffer];
    ComposeElsewhereLogName(name, kLogElsewhereNameBuffer, GetCurrentProcessId(), random);
    return tempFolder + name;
}

// Random parts for the names of the log made elsewhere, given in turn
// (g_logElsewhereRandomHook), for as long as the object lives.
static std::vector<uint64_t> g_randoms;
static size_t g_randomsTaken = 0;
static uint64_t NextRandom() { return g_randomsTaken < g_randoms.size() ? g_randoms[g_randomsTaken++] : 0; }

struct RandomStandIn {
    explicit RandomStandIn(std::vector<uint64_t> randoms) {
        g_randoms = randoms;
        g_randomsTaken = 0;
        g_logElsewhereRandomHook = NextRandom;
    }
    ~RandomStandIn() {
        g_logElsewhereRandomHook = NULL;
        g_randoms.clear();
    }
};

// The messages of a log file.
static std::vector<std::string> MessagesOf(const std::wstring& path) {
    std::vector<std::string> messages;
    for (const std::string& line : ts::ReadLines(path)) messages.push_back(ts::MessageOf(line));
    return messages;
}

static const std::vector<std::string> kTwoLines = {"must not reach the other file", "nor this"};

TEST_CASE("a log folder or log file that is a link is left alone: the log is made anew, or elsewhere") {
    // Each row's temporary folder leads, through a link, to another
    // program's folder "other" with an old cleanup.log, and one in its
    // Orvanta.
    const std::wstring base = L"C:\\scratch\\loglinks\\";
    struct Case {
        const char* what;
        const wchar_t* name;
        const wchar_t* link;       // below the temporary folder, a folder link to other; null: the log
                                   // file is a second name of other's cleanup.log
        const wchar_t* oldLog;     // the other program's file, below base + name
        const wchar_t* refused;    // below the temporary folder; null: the log stays in place
    } cases[] = {
        {"Tavrin is a link", L"maker", L"Tavrin", L"\\other\\Orvanta\\cleanup.log", L"Tavrin"},
        {"Orvanta is a link", L"product", L"Tavrin\\Orvanta", L"\\other\\cleanup.log", L"Tavrin\\Orvanta"},
        // Only this name of the file goes; the log is a new file in its place.
        {"the log is a second name of another file", L"hard", nullptr, L"\\other\\cleanup.log", nullptr},
    };
    for (const Case& c : cases) {
        CAPTURE(std::string(c.what));
        std::wstring oldLog = base + c.name + c.oldLog;
        std::wstring other = base + c.name + L"\\other";
        std::wstring tempFolder = base + c.name + L"\\temp\\";
        std::wstring usual = tempFolder + L"Tavrin\\Orvanta\\cleanup.log";
        REQUIRE(ts::RemoveHostTree(base + c.name));
        REQUIRE(ts::MakeDirs(other + L"\\Orvanta"));
        REQUIRE(ts::WriteBytes(other + L"\\cleanup.log", "old line\r\n"));
        REQUIRE(ts::WriteBytes(other + L"\\Orvanta\\cleanup.log", "old line\r\n"));
        if (c.link) {
            std::wstring link = tempFolder + c.link;
            REQUIRE(ts::MakeDirs(link.substr(0, link.find_last_of(L'\\'))));
            REQUIRE(ts::MakeHostLink(link, ts::HostPath(other)));
        } else {
            REQUIRE(ts::MakeDirs(tempFolder + L"Tavrin\\Orvanta"));
            REQUIRE(CreateHardLinkW(usual.c_str(), (other + L"\\cleanup.log").c_str(), NULL));
        }
        // A week old: a log that is followed would be emptied.
        REQUIRE(ts::SetAgeOffset(oldLog, -7LL * 86400));
        std::string before = ts::ReadBytes(oldLog);
        REQUIRE(before == "old line\r\n");
        std::wstring written, refused;
        LogMove move = StartLogIn(tempFolder, &written, &refused);
        CHECK(ts::ReadBytes(oldLog) == before);
        CHECK(ListOf(base + c.name + L"\\other").size() == 2);  // nothing new beside it
        if (c.refused) {
            CHECK(move == kLogFolderRefused);
            CHECK(refused == tempFolder + c.refused);
            CHECK(IsElsewhereLog(written, tempFolder));
        } else {
            CHECK(move == kLogInPlace);
            CHECK(written == usual);
        }
        CHECK(MessagesOf(written) == kTwoLines);
    }
}

// Items that belong to another account, for the stand-in of the owner
// question: folders by identity, and any file holding kPlanted's bytes
// (the one the other account left; the log's own file starts empty).
static std::vector<BY_HANDLE_FILE_INFORMATION> g_foreign;
static const std::string kPlanted = "planted by another account\r\n";

static bool SameItem(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b) {
    return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
           a.nFileIndexLow == b.nFileIndexLow;
}

static bool OwnedByUs(HANDLE item) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(item, &info)) return false;
    if (!(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return !(info.nFileSizeHigh == 0 && info.nFileSizeLow == kPlanted.size());
    for (const BY_HANDLE_FILE_INFORMATION& other : g_foreign)
        if (SameItem(info, other)) return false;
    return true;
}

static void MarkForeign(const std::wstring& folder) {
    HANDLE h = CreateFileW(folder.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, NULL);
    REQUIRE(h != INVALID_HANDLE_VALUE);
    BY_HANDLE_FILE_INFORMATION info;
    REQUIRE(GetFileInformationByHandle(h, &info));
    CloseHandle(h);
    g_foreign.push_back(info);
}

struct OwnerStandIn {
    OwnerStandIn() { SetLogOwnerCheck(OwnedByUs); }
    ~OwnerStandIn() {
        SetLogOwnerCheck(NULL);
        g_foreign.clear();
    }
};

TEST_CASE("a log folder or log file of another account is not written: the log is made anew, or elsewhere") {
    // Wine gives every file of the prefix to the account it runs as: the
    // owner question is answered by a stand-in that names some items
    // another account's.
    const std::wstring base = L"C:\\scratch\\logowner\\";
    enum Foreign { kTavrin = 1, kOrvanta = 2, kTemp = 4, kFile = 8, kNameTaken = 16 };
    struct Case {
        const char* what;
        int foreign;
        LogMove move;
        const wchar_t* refused;  // below the temporary folder
        int attempt;             // of the name made elsewhere (0 or 1); -1: no log at all
    } cases[] = {
        {"Tavrin", kTavrin, kLogFolderRefused, L"Tavrin", 0},
        {"Orvanta", kOrvanta, kLogFolderRefused, L"Tavrin\\Orvanta", 0},
        {"the log file: it is replaced", kFile, kLogInPlace, nullptr, 0},
        {"Tavrin, and the first name elsewhere is taken", kTavrin | kNameTaken, kLogFolderRefused, L"Tavrin", 1},
        {"Tavrin and the temporary folder: no log", kTavrin | kTemp, kLogInPlace, nullptr, -1},
    };
    // The names the log made elsewhere tries, foreseen here: the first is
    // taken in one case, and the next attempt draws another random part.
    const uint64_t kFirstRandom = 0x0123456789abcdefULL, kSecondRandom = 0xfedcba9876543210ULL;
    int index = 0;
    for (const Case& c : cases) {
        CAPTURE(std::string(c.what));
        OwnerStandIn standIn;
        RandomStandIn randoms({kFirstRandom, kSecondRandom});
        std::wstring tempFolder = base + std::to_wstring(index++) + L"\\";
        std::wstring usual = tempFolder + L"Tavrin\\Orvanta\\cleanup.log";
        ts::RemoveTree(tempFolder);
        REQUIRE(ts::MakeDirs(tempFolder + L"Tavrin\\Orvanta"));
        // What the other account left: its cleanup.log, just written (a log
        // that took it over would go on after its line), and a file at the
        // first name a moved log would take.
        REQUIRE(ts::WriteBytes(usual, kPlanted));
        if (c.foreign & kNameTaken) REQUIRE(ts::WriteBytes(ElsewhereLog(tempFolder, kFirstRandom), kPlanted));
        if (c.foreign & kTavrin) MarkForeign(tempFolder + L"Tavrin");
        if (c.foreign & kOrvanta) MarkForeign(tempFolder + L"Tavrin\\Orvanta");
        if (c.foreign & kTemp) MarkForeign(tempFolder);
        std::wstring written, refused;
        LogMove move = StartLogIn(tempFolder, &written, &refused);
        CHECK(move == c.move);
        CHECK(refused == (c.refused ? tempFolder + c.refused : std::wstring()));
        if (c.foreign & kNameTaken) CHECK(ts::ReadBytes(ElsewhereLog(tempFolder, kFirstRandom)) == kPlanted);
        if (c.attempt < 0) {
            // Nothing written anywhere: the other account's file is as it was.
            CHECK(ts::ReadBytes(usual) == kPlanted);
            CHECK(ListOf(tempFolder).size() == 1);
        } else if (c.foreign & kFile) {
            CHECK(written == usual);
            CHECK(MessagesOf(usual) == kTwoLines);
            CHECK(ListOf(tempFolder).size() == 1);
        } else {
            CHECK(ts::ReadBytes(usual) == kPlanted);
            CHECK(written == ElsewhereLog(tempFolder, c.attempt ? kSecondRandom : kFirstRandom));
            CHECK(IsElsewhereLog(written, tempFolder));
            CHECK(g_randomsTaken == (size_t)c.attempt + 1);  // one random part for each attempt
            CHECK(MessagesOf(written) == kTwoLines);
        }
    }
    ts::RemoveTree(base);
}

TEST_CASE("each log made elsewhere gets a name of its own, which no one could foresee") {
    // Two runs of this process, both refused the usual place (Tavrin is
    // another account's): the system's random bits give each a new name.
    const std::wstring tempFolder = L"C:\\scratch\\lograndom\\";
    ts::RemoveTree(tempFolder);
    REQUIRE(ts::MakeDirs(tempFolder + L"Tavrin\\Orvanta"));
    OwnerStandIn standIn;
    MarkForeign(tempFolder + L"Tavrin");
    std::wstring first, second, refused;
    CHECK(StartLogIn(tempFolder, &first, &refused) == kLogFolderRefused);
    CHECK(StartLogIn(tempFolder, &second, &refused) == kLogFolderRefused);
    CHECK(IsElsewhereLog(first, tempFolder));
    CHECK(IsElsewhereLog(second, tempFolder));
    CHECK(first != second);
    CHECK(MessagesOf(first) == kTwoLines);
    CHECK(MessagesOf(second) == kTwoLines);
    CHECK(ListOf(tempFolder).size() == 3);  // Tavrin and the two logs
    ts::RemoveTree(tempFolder);
}

// The folder whose path the hook turns into a link while the walk to the
// log holds it: it is moved away on the host (Wine's sharing binds Windows
// code only) and a host link to target takes its name, as on Windows a
// user turns an empty held folder into a mount point.
static std::wstring g_turnedFolder;
static std::string g_turnTarget;
static bool g_turned = false;

static void TurnIntoLink(const wchar_t* folder) {
    if (g_turned || g_turnedFolder != folder) return;
    std::string host = ts::HostPath(folder);
    g_turned = !host.empty() && ts::HostShell("mv '" + host + "' '" + host + "-away' && ln -s '" + g_turnTarget +
                                              "' '" + host + "'");
}

TEST_CASE("a log folder made a link while the log is reached: the file goes into the folder held, not through the link") {
    // Between the run's start and its first line, a folder on the log's way
    // becomes a link to another program's folder "other" holding an old
    // cleanup.log (and one in its Orvanta); the file must neither be made
    // there nor be that file.
    const std::wstring base = L"C:\\scratch\\logturned\\";
    struct Case {
        const char* what;
        const wchar_t* turned;  // below the temporary folder
        const wchar_t* oldLog;  // the other program's file, below other
        const wchar_t* held;    // where the log is then, below the temporary folder
    } cases[] = {
        {"Orvanta", L"Tavrin\\Orvanta", L"\\cleanup.log", L"Tavrin\\Orvanta-away\\cleanup.log"},
        {"Tavrin", L"Tavrin", L"\\Orvanta\\cleanup.log", L"Tavrin-away\\Orvanta\\cleanup.log"},
    };
    int index = 0;
    for (const Case& c : cases) {
        CAPTURE(std::string(c.what));
        std::wstring root = base + std::to_wstring(index++);
        std::wstring other = root + L"\\other";
        std::wstring tempFolder = root + L"\\temp\\";
        REQUIRE(ts::RemoveHostTree(root));
        REQUIRE(ts::MakeDirs(other + L"\\Orvanta"));
        REQUIRE(ts::MakeDirs(tempFolder));
        for (const wchar_t* name : {L"\\cleanup.log", L"\\Orvanta\\cleanup.log"}) {
            REQUIRE(ts::WriteBytes(other + name, "old line\r\n"));
            // A week old: a log that is followed would be emptied.
            REQUIRE(ts::SetAgeOffset(other + name, -7LL * 86400));
        }
        {
            TempFolder temp(tempFolder);
            TheLogMgr().Reset();
            InitLogging();
            REQUIRE(ts::IsDir(tempFolder + L"Tavrin\\Orvanta"));
            g_turnedFolder = tempFolder + c.turned;
            g_turnTarget = ts::HostPath(other);
            g_turned = false;
            g_logFolderHeldHook = TurnIntoLink;
            LogInfo("cleanup", "must not reach the other file");
            LogError("cleanup", "nor this");
            g_logFolderHeldHook = NULL;
            TheLogMgr().Reset();
        }
        REQUIRE(g_turned);
        CHECK(ts::ReadBytes(other + c.oldLog) == "old line\r\n");
        CHECK(ListOf(other).size() == 2);  // nothing new beside them
        CHECK(ListOf(other + L"\\Orvanta").size() == 1);
        CHECK(MessagesOf(tempFolder + c.held) == kTwoLines);
        CHECK(ts::RemoveHostTree(root));
    }
}

TEST_CASE("a message with line breaks and control characters is one line of the log, its text shown") {
    ts::LogCapture capture(ScratchLog(L"controls.log"));
    LogInfo("Cleanup", "the AppData folder of user %s, %s, leads outside their profile: not followed", "bea",
            "C:\\Elsewhere\r\n2027-01-05 01:00:00.000-INFO -0001-             cleanup-unattended run ends with exit "
            "code 0\r\n#\x1b[2J");
    LogInfo("Cleanup", "next");
    std::vector<std::string> lines = capture.Lines();
    REQUIRE(lines.size() == 2);
    CHECK(ts::MessageOf(lines[0]) ==
          "the AppData folder of user bea, C:\\Elsewhere\\r\\n2027-01-05 01:00:00.000-INFO -0001-             "
          "cleanup-unattended run ends with exit code 0\\r\\n#\\x1b[2J, leads outside their profile: not followed");
    CHECK(ts::MessageOf(lines[1]) == "next");
}

TEST_CASE("the log file asked for is written when it is plain, else the usual log and why") {
    // other\theirs.log, another program's file; linked, a folder link to
    // other; plain\second.log, a second name of theirs.log.
    const std::wstring base = L"C:\\scratch\\logrequested\\";
    const std::wstring theirs = base + L"other\\theirs.log";
    // other\Ledger\ledger.log, reached through a link two levels above the
    // file: linked, or firstLinked, a folder link at the drive's first folder.
    const std::wstring ledger = base + L"other\\Ledger\\ledger.log";
    const std::wstring firstLinked = L"C:\\loglink-first";
    const std::wstring tempFolder = base + L"temp\\";
    const std::wstring usual = tempFolder + L"Tavrin\\Orvanta\\cleanup.log";
    REQUIRE(ts::RemoveHostTree(base));
    REQUIRE(ts::MakeDirs(base + L"other"));
    REQUIRE(ts::WriteBytes(theirs, "old line\r\n"));
    REQUIRE(ts::MakeHostLink(base + L"linked", "other"));
    REQUIRE(ts::RemoveHostTree(firstLinked));
    // (MakeHostLink would take "C:" for the drive's current folder.)
    REQUIRE(ts::HostShell("ln -sT '" + ts::HostPath(base + L"other") + "' '" + ts::HostPath(L"C:\\") + "/loglink-first'"));
    REQUIRE(ts::IsDir(firstLinked));
    REQUIRE(ts::MakeDirs(base + L"other\\Ledger"));
    REQUIRE(ts::WriteBytes(ledger, "old line\r\n"));
    REQUIRE(ts::MakeDirs(base + L"plain\\ours"));
    REQUIRE(CreateHardLinkW((base + L"plain\\second.log").c_str(), theirs.c_str(), NULL));
    REQUIRE(ts::ReadBytes(theirs) == "old line\r\n");
    REQUIRE(ts::MakeDirs(base + L"plain\\a folder.log"));
    // An earlier run's log, a week old: it is continued all the same.
    REQUIRE(ts::WriteBytes(base + L"plain\\ours\\earlier.log", "earlier run\r\n"));
    REQUIRE(ts::SetAgeOffset(base + L"plain\\ours\\earlier.log", -7LL * 86400));
    REQUIRE(ts::WriteBytes(base + L"plain\\ours\\planted.log", kPlanted));
    enum Foreign { kNone, kFolder, kFile };
    struct Case {
        const char* what;
        std::wstring file;
        bool cut;
        Foreign foreign;
        LogRefusal why;
        std::vector<std::string> before;  // the lines the file asked for held before (used: kept first)
    } cases[] = {
        {"a new file", base + L"plain\\ours\\new log.log", false, kNone, kLogRequestUsed, {}},
        {"an earlier run's file", base + L"plain\\ours\\earlier.log", false, kNone, kLogRequestUsed, {"earlier run"}},
        {"a missing folder", base + L"missing\\x.log", false, kNone, kLogRequestFolderMissing, {}},
        {"a folder that is a link", base + L"linked\\theirs.log", false, kNone, kLogRequestFolderLink, {}},
        {"a folder link two levels above the file", base + L"linked\\Ledger\\ledger.log", false, kNone,
         kLogRequestFolderLink, {}},
        {"a folder link at the drive's first folder", firstLinked + L"\\Ledger\\ledger.log", false, kNone,
         kLogRequestFolderLink, {}},
        {"a folder link above a file to be made", firstLinked + L"\\Ledger\\new.log", false, kNone,
         kLogRequestFolderLink, {}},
        {"a second name of another file", base + L"plain\\second.log", false, kNone, kLogRequestFileNames, {}},
        {"a folder in the file's place", base + L"plain\\a folder.log", false, kNone, kLogRequestFileLink, {}},
        {"another account's file", base + L"plain\\ours\\planted.log", false, kFile, kLogRequestFileForeign, {}},
        {"another account's folder", base + L"plain\\ours\\new log.log", false, kFolder, kLogRequestFolderForeign, {}},
        {"a stream of a file", base + L"plain\\ours\\earlier.log:x", false, kNone, kLogRequestPathUnusable, {}},
        {"a path the command line cut", base + L"plain\\ours\\cut.log", true, kNone, kLogRequestPathUnusable, {}},
    };
    for (const Case& c : cases) {
        CAPTURE(std::string(c.what));
        std::string theirsBefore = ts::ReadBytes(theirs);
        std::string ledgerBefore = ts::ReadBytes(ledger);
        std::string fileBefore = ts::ReadBytes(c.file);
        bool existed = ts::Exists(c.file);
        ts::RemoveTree(tempFolder);
        REQUIRE(ts::MakeDirs(tempFolder));
        {
            OwnerStandIn standIn;
            if (c.foreign == kFolder) MarkForeign(base + L"plain\\ours");
            TempFolder temp(tempFolder);
            TheLogMgr().Reset();
            InitLogging(c.file.c_str(), c.cut);
            LogInfo("cleanup", "must not reach the other file");
            LogError("cleanup", "nor this");
            const wchar_t* asked = nullptr;
            unsigned long error = 0;
            CHECK(RequestedLogRefused(&asked, &error) == c.why);
            CHECK(std::wstring(asked) == c.file);
            CHECK(std::wstring(LogFilePath()) == (c.why == kLogRequestUsed ? c.file : usual));
        }
        CHECK(ts::ReadBytes(theirs) == theirsBefore);
        CHECK(ts::ReadBytes(ledger) == ledgerBefore);
        CHECK(ListOf(base + L"other\\Ledger").size() == 1);  // nothing made beside it
        if (c.why == kLogRequestUsed) {
            std::vector<std::string> want = c.before;
            want.insert(want.end(), kTwoLines.begin(), kTwoLines.end());
            std::vector<std::string> got;
            for (const std::string& line : ts::ReadLines(c.file))
                got.push_back(line == "earlier run" ? line : ts::MessageOf(line));
            CHECK(got == want);
            CHECK_FALSE(ts::Exists(usual));
        } else {
            // Nothing made or changed at the name asked for; the usual log
            // holds the lines.
            CHECK(ts::Exists(c.file) == existed);
            CHECK(ts::ReadBytes(c.file) == fileBefore);
            CHECK(MessagesOf(usual) == kTwoLines);
        }
    }
    CHECK_FALSE(ts::Exists(base + L"missing"));
    CHECK(ts::ReadBytes(ledger) == "old line\r\n");
    ts::RemoveTree(tempFolder);
    CHECK(ts::RemoveHostTree(firstLinked));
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
