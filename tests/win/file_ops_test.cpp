// test-locales: en_US.UTF-8 zh_CN.UTF-8
// Folder and file removal and special folders against the real file system
// and shell. The zh_CN run has the ANSI code page 936, where one character
// can take two bytes: a logged or looked-up path's narrow form differs.
#include <doctest/doctest.h>

#include <shlobj.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "files.h"
#include "log_capture.h"
#include "pauses.h"
#include "uninstall/file_ops.h"
#include "uninstall/held_entries.h"

static const std::wstring kRoot = L"C:\\scratch\\fileops";
// The cases' folder links, on the host (Wine makes none), each case's in a
// folder of its own below this one, made afresh (FreshLinkFolder).
static const std::wstring kLinks = L"C:\\scratch\\fileops-links";
// The program's log lines of one case go here.
static const std::wstring kCaptureLog = kRoot + L"\\capture.log";
static const wchar_t kChineseName[] = L"\x5965\x4e07\x5854";  // the product's Chinese name
static const char kChineseGbk[] = "\xB0\xC2\xCD\xF2\xCB\xFE";

static bool Gbk() { return GetACP() == 936; }

// Path with the "\\?\" prefix, for folders whose paths are longer than the
// usual limit.
static std::wstring Verbatim(const std::wstring& path) { return L"\\\\?\\" + path; }

// A fresh, empty folder below kRoot.
static std::wstring Fresh(const std::wstring& name) {
    std::wstring path = kRoot + L"\\" + name;
    ts::RemoveTree(path);
    REQUIRE(ts::MakeDirs(path));
    return path;
}

// A fresh folder below kLinks holding an empty folder "canary" for links to
// lead to: what an earlier run left there, its links too, removed on the
// host.
static std::wstring FreshLinkFolder(const std::wstring& name) {
    std::wstring path = kLinks + L"\\" + name;
    REQUIRE(ts::RemoveHostTree(path));
    REQUIRE(ts::MakeDirs(path + L"\\canary"));
    return path;
}

static void Touch(const std::wstring& path, const char* content = "x") {
    REQUIRE(ts::WriteBytes(path, content));
}

static void MakeReadOnly(const std::wstring& path) {
    REQUIRE(SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY));
}

// Names of a folder's entries in the order the listing gives them.
static std::vector<std::wstring> ListingOrder(const std::wstring& folder) {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found;
    HANDLE listing = FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (listing == INVALID_HANDLE_VALUE) return names;
    do {
        if (wcscmp(found.cFileName, L".") && wcscmp(found.cFileName, L".."))
            names.push_back(found.cFileName);
    } while (FindNextFileW(listing, &found));
    FindClose(listing);
    return names;
}

struct Attempt {
    int ret;
    int number;
};

// The attempt lines of DeleteDirectory, each checked for its exact text.
static std::vector<Attempt> Attempts(const std::vector<std::string>& lines) {
    std::vector<Attempt> attempts;
    for (const std::string& line : lines) {
        if (ts::LevelOf(line) != "INFO ") continue;
        CHECK(ts::TagOf(line) == "DeleteDirectory");
        std::string message = ts::MessageOf(line);
        Attempt a = {0, -1};
        REQUIRE(sscanf(message.c_str(), "begin to delete dir, del ret = %d, retryTime = %d", &a.ret, &a.number) == 2);
        char exact[128];
        snprintf(exact, sizeof(exact), "begin to delete dir, del ret = %d, retryTime =  %d", a.ret, a.number);
        CHECK(message == exact);
        attempts.push_back(a);
    }
    return attempts;
}

static std::vector<std::string> Errors(const std::vector<std::string>& lines) {
    std::vector<std::string> errors;
    for (const std::string& line : lines)
        if (ts::LevelOf(line) == "ERROR") errors.push_back(line);
    return errors;
}

// ---- DeleteDirectoryTree ----

TEST_CASE("DeleteDirectoryTree removes read-only files and nested folders") {
    std::wstring root = Fresh(L"tree");
    ts::MakeDirs(root + L"\\sub\\deeper");
    ts::MakeDirs(root + L"\\empty");
    Touch(root + L"\\plain.txt");
    Touch(root + L"\\readonly.txt");
    Touch(root + L"\\sub\\readonly.dll");
    Touch(root + L"\\sub\\deeper\\data.bin");
    MakeReadOnly(root + L"\\readonly.txt");
    MakeReadOnly(root + L"\\sub\\readonly.dll");

    CHECK(DeleteDirectoryTree(root.c_str()) != 0);
    CHECK_FALSE(ts::Exists(root));
    CHECK(ts::IsDir(kRoot));
}

TEST_CASE("DeleteDirectoryTree goes on past a file in use and leaves only it and the folders that hold it") {
    std::wstring root = Fresh(L"locked");
    for (const wchar_t* name : {L"a.txt", L"b.txt", L"c.txt", L"d.txt", L"e.txt", L"f.txt"})
        Touch(root + L"\\" + name);
    ts::MakeDirs(root + L"\\g\\h");
    Touch(root + L"\\g\\inner.txt");
    Touch(root + L"\\g\\h\\deep.txt");
    std::vector<std::wstring> order = ListingOrder(root);
    REQUIRE(order.size() == 7);
    // The held file: the listing's first entry, one in its middle, and one
    // two folders down, whose folders must stay while their other entries go.
    struct Case { const char* what; std::wstring held; } cases[] = {
        {"first entry", order[0] == L"g" ? order[1] : order[0]},
        {"middle entry", order[3] == L"g" ? order[4] : order[3]},
        {"two folders down", L"g\\h\\deep.txt"},
    };
    for (const Case& c : cases) {
        INFO("case: ", c.what, " ", ts::Narrow(c.held));
        root = Fresh(L"locked");
        for (const std::wstring& name : order)
            if (name != L"g") Touch(root + L"\\" + name);
        ts::MakeDirs(root + L"\\g\\h");
        Touch(root + L"\\g\\inner.txt");
        Touch(root + L"\\g\\h\\deep.txt");
        std::wstring held = root + L"\\" + c.held;

        // Opened without FILE_SHARE_DELETE: the file cannot be deleted.
        HANDLE handle = CreateFileW(held.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                                    OPEN_EXISTING, 0, NULL);
        REQUIRE(handle != INVALID_HANDLE_VALUE);
        CHECK(DeleteDirectoryTree(root.c_str()) == 0);
        for (const std::wstring& name : {std::wstring(L"a.txt"), std::wstring(L"b.txt"), std::wstring(L"c.txt"),
                                         std::wstring(L"d.txt"), std::wstring(L"e.txt"), std::wstring(L"f.txt"),
                                         std::wstring(L"g"), std::wstring(L"g\\inner.txt"), std::wstring(L"g\\h"),
                                         std::wstring(L"g\\h\\deep.txt")}) {
            bool onTheWay = c.held == name || c.held.compare(0, name.size() + 1, name + L"\\") == 0;
            CAPTURE(ts::Narrow(name));
            CHECK(ts::Exists(root + L"\\" + name) == onTheWay);
        }
        CloseHandle(handle);

        CHECK(DeleteDirectoryTree(root.c_str()) != 0);
        CHECK_FALSE(ts::Exists(root));
    }
}

TEST_CASE("DeleteDirectoryTree refuses a missing folder and paths that do not fit") {
    CHECK(DeleteDirectoryTree((kRoot + L"\\no such folder").c_str()) == 0);

    // The listing pattern is the folder and "\*", an entry path the folder,
    // "\" and the name; each has room for 259 characters.
    struct Case {
        size_t folderLength;
        const wchar_t* entry;
        bool deleted;
    } cases[] = {
        {257, L"a", true},    // pattern and entry path of 259 characters
        {257, L"ab", false},  // entry path of 260
        {258, L"a", false},   // pattern of 260
    };
    for (const Case& c : cases) {
        CAPTURE(c.folderLength);
        CAPTURE(ts::Narrow(c.entry));
        std::wstring parent = Fresh(L"long");
        std::wstring folder = parent + L"\\";
        while (folder.size() < c.folderLength) folder += L'x';
        REQUIRE(CreateDirectoryW(Verbatim(folder).c_str(), NULL));
        REQUIRE(ts::WriteBytes(Verbatim(folder + L"\\" + c.entry), "x"));

        CHECK((DeleteDirectoryTree(folder.c_str()) != 0) == c.deleted);
        CHECK(ts::Exists(Verbatim(folder)) != c.deleted);
        CHECK(ts::Exists(Verbatim(folder + L"\\" + c.entry)) != c.deleted);
        DeleteFileW(Verbatim(folder + L"\\" + c.entry).c_str());
        RemoveDirectoryW(Verbatim(folder).c_str());
    }
}

// A tree holding links ("link" and "sub\link") to a canary folder beside it.
struct LinkedTree {
    std::wstring tree, canary;
    explicit LinkedTree(const wchar_t* name) {
        std::wstring base = FreshLinkFolder(name);
        tree = base + L"\\tree";
        canary = base + L"\\canary";
        REQUIRE(ts::MakeDirs(tree + L"\\sub"));
        REQUIRE(ts::MakeHostLink(tree + L"\\link", "../canary"));
        REQUIRE(ts::MakeHostLink(tree + L"\\sub\\link", "../../canary"));
        for (const wchar_t* link : {L"\\link", L"\\sub\\link"}) {
            DWORD a = GetFileAttributesW((tree + link).c_str());
            REQUIRE(a != INVALID_FILE_ATTRIBUTES);
            REQUIRE((a & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) ==
                    (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT));
        }
        Touch(canary + L"\\keep1.txt", "one");
        Touch(canary + L"\\keep2.txt", "two");
        Touch(tree + L"\\file.txt");
        Touch(tree + L"\\sub\\file.txt");
    }
    void CheckCanaryIntact() {
        CHECK(ts::IsDir(canary));
        CHECK(ts::ReadBytes(canary + L"\\keep1.txt") == "one");
        CHECK(ts::ReadBytes(canary + L"\\keep2.txt") == "two");
    }
    bool BothLinksRemain() {
        return ts::Exists(tree + L"\\link") && ts::Exists(tree + L"\\sub\\link");
    }
};

TEST_CASE("DeleteDirectoryTree removes a folder link itself, never what it leads to") {
    LinkedTree t(L"tree");
    int result = DeleteDirectoryTree(t.tree.c_str());
    t.CheckCanaryIntact();
    // Wine removes a host link's target instead of the link, and refuses to
    // while the target holds files: the links, and so the tree and the
    // folder on the way to one, stay. The tree's own files go.
    CHECK(t.BothLinksRemain());
    CHECK(result == 0);
    CHECK(ts::IsDir(t.tree));
    CHECK_FALSE(ts::Exists(t.tree + L"\\file.txt"));
    CHECK_FALSE(ts::Exists(t.tree + L"\\sub\\file.txt"));
}

// One row of the link table: where the link is in the tree, what it leads
// to (a canary beside the tree, with files or empty).
struct LinkRow {
    const char* what;
    const wchar_t* name;  // folder below kLinks\table-<way>
    const wchar_t* link;  // the link's path inside the tree, to the canary; "" for the tree itself
    bool canaryHoldsFiles;
    // What Wine does: it removes a host link's target instead of the link,
    // and refuses to while the target holds files.
    bool linkStays;
};

static const LinkRow kLinkRows[] = {
    {"the folder itself is a link", L"top", L"", true, true},
    {"a link two folders down", L"deep", L"\\a\\b\\link", true, true},
    {"a link to an empty folder", L"empty", L"\\link", false, true},
};

// A staged row: the link, the tree's own files, and the canary's files when
// it has any.
struct StagedRow {
    std::wstring tree, canary, link;
    StagedRow(const wchar_t* way, const LinkRow& row) {
        std::wstring base = FreshLinkFolder(std::wstring(L"table-") + way + L"\\" + row.name);
        tree = base + L"\\tree";
        canary = base + L"\\canary";
        link = tree + row.link;
        REQUIRE(ts::MakeDirs(link.substr(0, link.find_last_of(L'\\'))));
        REQUIRE(ts::MakeHostLink(link, ts::HostPath(canary)));
        DWORD a = GetFileAttributesW(link.c_str());
        REQUIRE(a != INVALID_FILE_ATTRIBUTES);
        REQUIRE((a & FILE_ATTRIBUTE_REPARSE_POINT) != 0);
        if (row.canaryHoldsFiles) {
            Touch(canary + L"\\keep1.txt", "one");
            Touch(canary + L"\\keep2.txt", "two");
        }
        if (row.link[0]) Touch(tree + L"\\file.txt");
    }
    // The link's target keeps everything, itself included.
    void CheckCanary(const LinkRow& row) {
        CHECK(ts::IsDir(canary));
        std::vector<std::wstring> names = ListingOrder(canary);
        CHECK(names.size() == (row.canaryHoldsFiles ? 2u : 0u));
        if (row.canaryHoldsFiles) {
            CHECK(ts::ReadBytes(canary + L"\\keep1.txt") == "one");
            CHECK(ts::ReadBytes(canary + L"\\keep2.txt") == "two");
        }
    }
};

TEST_CASE("DeleteDirectoryTree never touches what a link leads to, wherever the link is") {
    for (const LinkRow& row : kLinkRows) {
        CAPTURE(row.what);
        StagedRow t(L"tree", row);
        bool wasLink = false;
        int result = DeleteDirectoryTree(t.tree.c_str(), &wasLink);
        t.CheckCanary(row);
        CHECK(wasLink == (row.link[0] == 0));
        CHECK((result != 0) == !ts::Exists(t.tree));
        // The tree's own file goes even when a link in it stays.
        if (row.link[0]) CHECK_FALSE(ts::Exists(t.tree + L"\\file.txt"));
        // A link that stays keeps the tree.
        CHECK(ts::Exists(t.link) == row.linkStays);
        CHECK((result == 0) == row.linkStays);
    }
}

TEST_CASE("DeleteDirectory never touches what a link leads to, wherever the link is") {
    for (const LinkRow& row : kLinkRows) {
        CAPTURE(row.what);
        StagedRow t(L"shell", row);
        ts::LogCapture log(kCaptureLog);
        bool wasLink = false;
        bool ok = DeleteDirectory(t.tree.c_str(), &wasLink);
        std::vector<std::string> lines = log.Lines();
        t.CheckCanary(row);
        CHECK(wasLink == (row.link[0] == 0));
        CHECK(ok == !ts::Exists(t.tree));
        CHECK(ts::Exists(t.link) == row.linkStays);
        CHECK(ok == !row.linkStays);
        // A folder that is a link is no deletion of the shell's: no attempt.
        if (wasLink) CHECK(lines.empty());
    }
}

TEST_CASE("RemoveEmptyFolder removes only an empty real folder") {
    std::wstring root = Fresh(L"emptyfolder");
    std::wstring links = FreshLinkFolder(L"empty-folder");
    REQUIRE(ts::MakeHostLink(links + L"\\link", "canary"));
    ts::MakeDirs(root + L"\\empty");
    ts::MakeDirs(root + L"\\full");
    Touch(root + L"\\full\\file.txt");
    Touch(root + L"\\file.txt");
    struct Case {
        std::wstring path;
        bool removed;
    } cases[] = {
        {root + L"\\empty", true},
        {root + L"\\full", false},
        {root + L"\\file.txt", false},
        {root + L"\\missing", false},
        // A link to an empty folder: neither the link nor its target is
        // removed as an empty folder.
        {links + L"\\link", false},
    };
    for (const Case& c : cases) {
        CAPTURE(ts::Narrow(c.path));
        bool existed = ts::Exists(c.path);
        CHECK(RemoveEmptyFolder(c.path.c_str()) == c.removed);
        CHECK(ts::Exists(c.path) == (existed && !c.removed));
    }
    CHECK(ts::Exists(root + L"\\full\\file.txt"));
    CHECK(ts::IsDir(links + L"\\canary"));
}

// Tries, once, to swap the folder "sub" for a link to the canary while the
// deletion holds it: renamed away, a prepared link put in its place.
static std::wstring g_swapSpare;
static bool g_swapTried, g_swapMoved;

static void SwapSubForLink(const wchar_t* folder) {
    std::wstring path = folder;
    if (g_swapTried || path.size() < 4 || path.compare(path.size() - 4, 4, L"\\sub") != 0) return;
    g_swapTried = true;
    g_swapMoved = MoveFileW(folder, (path + L"-away").c_str()) != 0;
    if (g_swapMoved) MoveFileW(g_swapSpare.c_str(), folder);
}

TEST_CASE("DeleteDirectoryTree holds a folder while it works inside: it can't become a link meanwhile") {
    std::wstring base = FreshLinkFolder(L"swap");
    std::wstring canary = base + L"\\canary", tree = base + L"\\tree";
    g_swapSpare = base + L"\\spare";
    REQUIRE(ts::MakeHostLink(g_swapSpare, "canary"));
    REQUIRE((GetFileAttributesW(g_swapSpare.c_str()) & FILE_ATTRIBUTE_REPARSE_POINT) != 0);
    Touch(canary + L"\\keep.txt", "keep");
    ts::RemoveTree(tree);
    REQUIRE(ts::MakeDirs(tree + L"\\sub"));
    Touch(tree + L"\\sub\\file.txt");
    g_swapTried = g_swapMoved = false;
    g_folderHeldHook = SwapSubForLink;
    int result = DeleteDirectoryTree(tree.c_str());
    g_folderHeldHook = NULL;
    CHECK(g_swapTried);
    CHECK_FALSE(g_swapMoved);
    CHECK(ts::ReadBytes(canary + L"\\keep.txt") == "keep");
    CHECK(result != 0);
    CHECK_FALSE(ts::Exists(tree));
}

// The other user's move once the deletion has dealt with the entries of a
// folder "sub", before the folder itself goes: what is left of its files
// deleted, and the folder, empty and still held by the deletion, turned
// into a link to the canary. Wine can't make a folder a link, so the host
// does (a held folder can still be removed there).
static std::wstring g_linkTarget;
static bool g_madeLink;

static void TurnSubIntoLink(const wchar_t* folder) {
    std::wstring path = folder;
    if (g_madeLink || path.size() < 4 || path.compare(path.size() - 4, 4, L"\\sub") != 0) return;
    for (const std::wstring& name : ListingOrder(path)) DeleteFileW((path + L"\\" + name).c_str());
    std::string host = ts::HostPath(path), target = ts::HostPath(g_linkTarget);
    g_madeLink = !host.empty() && ts::HostShell("rmdir '" + host + "' && ln -s '" + target + "' '" + host + "'");
}

TEST_CASE("DeleteDirectory never deletes through a folder made a link after its entries were dealt with") {
    std::wstring base = kRoot + L"\\emptied";
    REQUIRE(ts::RemoveHostTree(base));  // a link left by an earlier run too
    std::wstring tree = base + L"\\tree", canary = base + L"\\canary";
    REQUIRE(ts::MakeDirs(tree + L"\\sub"));
    REQUIRE(ts::MakeDirs(canary));
    Touch(canary + L"\\keep1.txt", "one");
    Touch(canary + L"\\keep2.txt", "two");
    Touch(tree + L"\\sub\\a.txt");
    Touch(tree + L"\\sub\\b.txt");
    g_linkTarget = canary;
    g_madeLink = false;
    g_folderClearedHook = TurnSubIntoLink;
    bool ok = DeleteDirectory(tree.c_str());
    g_folderClearedHook = NULL;
    REQUIRE(g_madeLink);
    CHECK(ts::ReadBytes(canary + L"\\keep1.txt") == "one");
    CHECK(ts::ReadBytes(canary + L"\\keep2.txt") == "two");
    CHECK(ok == !ts::Exists(tree));
    CHECK(ts::RemoveHostTree(base));
}

// The other user's move the moment a walk has listed "victim" and before it
// opens it: the folder swapped for a link to the canary, which holds a link
// of its own (made on the host, as Wine can't).
static std::wstring g_swapCanary;
static bool g_swappedVictim;

static void SwapVictimForLink(const wchar_t* entry) {
    std::wstring path = entry;
    if (g_swappedVictim || path.size() < 7 || path.compare(path.size() - 7, 7, L"\\victim") != 0) return;
    std::string host = ts::HostPath(path), canary = ts::HostPath(g_swapCanary);
    g_swappedVictim = !host.empty() && ts::HostShell("mv '" + host + "' '" + host + "-away' && ln -s '" + canary +
                                                     "' '" + host + "'");
}

TEST_CASE("DeleteDirectory's sweep of folder links never enters an entry swapped for a link after the listing") {
    std::wstring base = kRoot + L"\\sweep-race";
    std::wstring tree = base + L"\\tree", canary = base + L"\\canary";
    REQUIRE(ts::RemoveHostTree(base));
    REQUIRE(ts::MakeDirs(canary));
    REQUIRE(ts::MakeDirs(base + L"\\other"));
    REQUIRE(ts::MakeHostLink(canary + L"\\inner", "../other"));
    REQUIRE(ts::MakeDirs(tree + L"\\victim"));
    Touch(tree + L"\\victim\\own.txt");
    Touch(canary + L"\\keep.txt", "keep");
    Touch(base + L"\\other\\keep.txt", "other");
    g_swapCanary = canary;
    g_swappedVictim = false;
    ts::LogCapture log(kCaptureLog);
    g_entryListedHook = SwapVictimForLink;
    DeleteDirectory(tree.c_str());
    g_entryListedHook = NULL;
    std::vector<std::string> lines = log.Lines();
    REQUIRE(g_swappedVictim);
    CHECK(ts::ReadBytes(canary + L"\\keep.txt") == "keep");
    CHECK(ts::ReadBytes(base + L"\\other\\keep.txt") == "other");
    // Nothing behind the swapped entry was looked at: no line names it.
    for (const std::string& line : lines) CHECK(line.find("\\victim\\") == std::string::npos);
    CHECK(ts::RemoveHostTree(base));
}

// ---- RemoveItemBelow ----

// What another program does to the folder "a" on the way to an item, the
// moment the walk has found it in its folder's listing and before it opens
// it: "a" renamed away and another folder, holding an item of the same
// name, put in its place; or "a" renamed away and a link to it put there
// (made on the host, as Wine can't): the same folder, reached through a link.
enum WaySwap { kNoSwap, kSwapForFolder, kSwapForLinkToItself };
static WaySwap g_waySwap;
static std::wstring g_wayFolder;  // the path of "a" as the walk builds it
static bool g_waySwapped;

static void SwapWayFolder(const wchar_t* entry) {
    if (g_waySwap == kNoSwap || g_waySwapped || _wcsicmp(entry, g_wayFolder.c_str()) != 0) return;
    std::wstring away = g_wayFolder + L"-away";
    if (g_waySwap == kSwapForFolder) {
        g_waySwapped = MoveFileW(entry, away.c_str()) && ts::MakeDirs(g_wayFolder + L"\\b") &&
                       ts::WriteBytes(g_wayFolder + L"\\b\\file.txt", "put in its place");
    } else {
        g_waySwapped = MoveFileW(entry, away.c_str()) && ts::MakeHostLink(g_wayFolder, ts::HostPath(away));
    }
}

TEST_CASE("RemoveItemBelow reaches an item one name at a time from its held folder, and never past a link or a swap") {
    std::wstring base = FreshLinkFolder(L"below");
    std::wstring profile = base + L"\\profile";
    std::wstring canary = base + L"\\canary";
    g_wayFolder = profile + L"\\a";
    struct Case {
        const char* what;
        const char* relative;
        ItemKind kind;
        bool linkOnWay;  // "a" is a folder link to the canary, which holds b\file.txt
        WaySwap swap;
        ItemRemoval expected;
        bool fileGone;   // profile\a\b\file.txt is gone afterwards
    } cases[] = {
        {"a file two folders down", "a\\b\\file.txt", kItemFile, false, kNoSwap, kItemGone, true},
        {"a name in another letter case", "A\\B\\FILE.TXT", kItemFile, false, kNoSwap, kItemGone, true},
        {"a tree", "a\\b", kItemTree, false, kNoSwap, kItemGone, true},
        {"a folder asked for as a file", "a\\b", kItemFile, false, kNoSwap, kItemStays, false},
        {"an empty folder asked for that holds something", "a\\b", kItemEmptyFolder, false, kNoSwap, kItemStays,
         false},
        {"only looked at", "a\\b\\file.txt", kItemLookOnly, false, kNoSwap, kItemStays, false},
        {"a name on the way missing", "x\\b\\file.txt", kItemFile, false, kNoSwap, kItemAbsent, false},
        {"the item missing", "a\\b\\none.txt", kItemFile, false, kNoSwap, kItemAbsent, false},
        {"a file on the way", "a\\b\\file.txt\\c", kItemFile, false, kNoSwap, kItemAbsent, false},
        {"a folder link on the way", "a\\b\\file.txt", kItemFile, true, kNoSwap, kItemLinkOnWay, false},
        {"a folder swapped for another between its listing and its opening", "a\\b\\file.txt", kItemFile, false,
         kSwapForFolder, kItemLinkOnWay, false},
        {"a folder swapped for a link to itself between its listing and its opening", "a\\b\\file.txt", kItemFile,
         false, kSwapForLinkToItself, kItemLinkOnWay, false},
    };
    for (const Case& c : cases) {
        CAPTURE(c.what);
        REQUIRE(ts::RemoveHostTree(profile));
        REQUIRE(ts::RemoveHostTree(profile + L"\\a-away"));
        REQUIRE(ts::MakeDirs(profile));
        ts::RemoveTree(canary);
        REQUIRE(ts::MakeDirs(canary + L"\\b"));
        Touch(canary + L"\\b\\file.txt", "the canary's");
        if (c.linkOnWay) {
            REQUIRE(ts::MakeHostLink(profile + L"\\a", "../canary"));
        } else {
            REQUIRE(ts::MakeDirs(profile + L"\\a\\b"));
            Touch(profile + L"\\a\\b\\file.txt", "own");
        }
        HANDLE held = HoldPlainFolder(profile.c_str());
        REQUIRE(held != NULL);
        std::wstring relative = ts::Wide(c.relative);
        wchar_t place[260] = {};  // the item's place: 259 characters and the NUL
        bool wasLink = true;
        g_waySwap = c.swap;
        g_waySwapped = false;
        g_entryListedHook = SwapWayFolder;
        ItemRemoval result =
            RemoveItemBelow(held, profile.c_str(), relative.c_str(), c.kind, profile.c_str(), place, &wasLink);
        g_entryListedHook = NULL;
        CloseHandle(held);
        CHECK(g_waySwapped == (c.swap != kNoSwap));
        CHECK(result == c.expected);
        CHECK_FALSE(wasLink);
        CHECK(ts::Narrow(place) == (c.expected == kItemLinkOnWay ? ts::Narrow(g_wayFolder) : std::string()));
        CHECK(ts::ReadBytes(canary + L"\\b\\file.txt") == "the canary's");
        if (c.swap == kNoSwap) {
            CHECK(ts::Exists(profile + L"\\a\\b\\file.txt") == !c.fileGone);
            CHECK(ts::Exists(profile + L"\\a\\b") == (c.kind != kItemTree));
        } else {
            // Neither the folder swapped away nor what stands in its place
            // lost anything.
            CHECK(ts::ReadBytes(profile + L"\\a-away\\b\\file.txt") == "own");
            if (c.swap == kSwapForFolder) CHECK(ts::ReadBytes(profile + L"\\a\\b\\file.txt") == "put in its place");
        }
    }
    CHECK(ts::RemoveHostTree(base));
}

TEST_CASE("A file with another name loses only this name: the other keeps its content and read-only bit") {
    const char* ways[] = {"DeleteDirectoryTree", "DeleteDirectory"};
    for (const char* way : ways) {
        CAPTURE(way);
        std::wstring base = kRoot + L"\\second-name";
        std::wstring theirs = base + L"\\theirs\\keep.txt", tree = base + L"\\tree";
        SetFileAttributesW(theirs.c_str(), FILE_ATTRIBUTE_NORMAL);
        ts::RemoveTree(base);
        REQUIRE(ts::MakeDirs(base + L"\\theirs"));
        REQUIRE(ts::MakeDirs(tree + L"\\sub"));
        Touch(theirs, "theirs");
        MakeReadOnly(theirs);
        REQUIRE(CreateHardLinkW((tree + L"\\sub\\second.txt").c_str(), theirs.c_str(), NULL));
        Touch(tree + L"\\own.txt");
        bool ok = way == ways[0] ? DeleteDirectoryTree(tree.c_str()) != 0 : DeleteDirectory(tree.c_str());
        CHECK(ok);
        CHECK_FALSE(ts::Exists(tree));
        CHECK(ts::ReadBytes(theirs) == "theirs");
        DWORD a = GetFileAttributesW(theirs.c_str());
        CHECK((a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_READONLY)));
        SetFileAttributesW(theirs.c_str(), FILE_ATTRIBUTE_NORMAL);
    }
}

// A folder that is one of the protected ones goes neither by its own path
// nor by another that leads to it: a folder link to it inside the tree is
// only a link, and the folder itself, given as the tree through a path with
// a link on it, is refused by its identity.
TEST_CASE("DeleteDirectoryTree refuses a protected folder by its identity, whatever path leads there") {
    // The temporary folder is protected itself and there from the start of
    // the process, when the protected folders' identities are taken.
    wchar_t temp[MAX_PATH] = {};
    DWORD n = GetTempPathW(MAX_PATH, temp);
    REQUIRE((n > 3 && n < MAX_PATH));
    std::wstring docs(temp, temp[n - 1] == L'\\' ? n - 1 : n);
    std::wstring marker = docs + L"\\protected-marker.txt";
    REQUIRE(ts::IsDir(docs));
    Touch(marker, "mine");
    // The folder reached through a link to the folder above it on the way
    // (made on the host): the path names a plain folder.
    size_t cut = docs.find_last_of(L'\\');
    std::wstring profile = docs.substr(0, cut);
    std::wstring base = kRoot + L"\\byidentity";
    REQUIRE(ts::RemoveHostTree(base));
    REQUIRE(ts::MakeDirs(base));
    REQUIRE(ts::MakeHostLink(base + L"\\way", ts::HostPath(profile)));
    std::wstring through = base + L"\\way" + docs.substr(cut);
    REQUIRE(ts::IsDir(through));
    ts::LogCapture log(kCaptureLog);
    for (int way = 0; way < 2; way++) {
        CAPTURE(way);
        bool ok = way == 0 ? DeleteDirectoryTree(through.c_str()) != 0 : DeleteDirectory(through.c_str());
        CHECK_FALSE(ok);
        CHECK(ts::ReadBytes(marker) == "mine");
    }
    std::vector<std::string> lines = log.Lines();
    bool refused = false;
    for (const std::string& line : lines)
        refused = refused || ts::MessageOf(line).find("it is the protected folder") != std::string::npos;
    INFO(ts::Join(lines));
    CHECK(refused);
    DeleteFileW(marker.c_str());
    CHECK(ts::RemoveHostTree(base));
}

// ---- DeleteDirectory ----

TEST_CASE("DeleteDirectory drops one trailing backslash, and only one") {
    // A file shows what the shell was given: "f" is deleted, "f\" is not.
    struct Case {
        const char* what;
        bool file;
        const wchar_t* suffix;
        bool deleted;
    } cases[] = {
        {"folder", false, L"", true},
        {"folder and one backslash", false, L"\\", true},
        {"folder and two backslashes", false, L"\\\\", true},
        {"file and one backslash", true, L"\\", true},
        {"file and two backslashes", true, L"\\\\", false},
    };
    for (const Case& c : cases) {
        CAPTURE(c.what);
        std::wstring parent = Fresh(L"shell");
        std::wstring subject = parent + L"\\subject";
        if (c.file) {
            Touch(subject);
        } else {
            ts::MakeDirs(subject + L"\\nested");
            Touch(subject + L"\\readonly.txt");
            MakeReadOnly(subject + L"\\readonly.txt");
            Touch(subject + L"\\nested\\file.txt");
        }
        std::wstring given = subject + c.suffix;
        ts::LogCapture log(kCaptureLog);
        ts::PauseRecorder pauses;
        bool ok = DeleteDirectory(given.c_str());
        std::vector<std::string> lines = log.Lines();

        CHECK(ok == c.deleted);
        CHECK(ts::Exists(subject) != c.deleted);
        std::vector<Attempt> attempts = Attempts(lines);
        std::vector<std::string> errors = Errors(lines);
        if (c.deleted) {
            REQUIRE(attempts.size() == 1);
            CHECK(attempts[0].ret == 0);
            CHECK(attempts[0].number == 0);
            CHECK(errors.empty());
        } else {
            CHECK(attempts.size() == 4);
            REQUIRE(errors.size() == 1);
            CHECK(ts::MessageOf(errors[0]) == "delete dir " + ts::Narrow(given) + " failed");
        }
        CHECK(lines.size() == attempts.size() + errors.size());
        // A pause of 500 ms after each attempt.
        CHECK(pauses.Asked() == std::vector<unsigned long>(attempts.size(), 500));
    }
}

TEST_CASE("DeleteDirectory on a missing folder makes four attempts, then logs the failure") {
    // The error line carries the path in the ANSI code page: in code page
    // 936 the Chinese name as its GBK bytes, elsewhere as "???".
    struct Case {
        std::wstring path;
        std::string logged;
    } cases[] = {
        {kRoot + L"\\missing", "C:\\scratch\\fileops\\missing"},
        {kRoot + L"\\" + kChineseName + L"\\", std::string("C:\\scratch\\fileops\\") +
                                                    (Gbk() ? kChineseGbk : "???") + "\\"},
    };
    for (const Case& c : cases) {
        CAPTURE(c.logged);
        ts::MakeDirs(kRoot);
        ts::LogCapture log(kCaptureLog);
        ts::PauseRecorder pauses;
        CHECK_FALSE(DeleteDirectory(c.path.c_str()));
        std::vector<std::string> lines = log.Lines();

        REQUIRE(lines.size() == 5);
        std::vector<Attempt> attempts = Attempts(lines);
        REQUIRE(attempts.size() == 4);
        for (int i = 0; i < 4; i++) {
            CHECK(attempts[i].number == i);
            CHECK(attempts[i].ret != 0);
            CHECK(ts::LevelOf(lines[i]) == "INFO ");
        }
        CHECK(ts::LevelOf(lines[4]) == "ERROR");
        CHECK(ts::TagOf(lines[4]) == "DeleteDirectory");
        CHECK(ts::MessageOf(lines[4]) == "delete dir " + c.logged + " failed");
        CHECK(pauses.Asked() == std::vector<unsigned long>(4, 500));  // one after each attempt
    }
}

TEST_CASE("DeleteDirectory of an empty path succeeds at once without a line") {
    for (const wchar_t* path : {L"", (const wchar_t*)nullptr}) {
        ts::LogCapture log(kCaptureLog);
        ts::PauseRecorder pauses;
        CHECK(DeleteDirectory(path));
        CHECK(pauses.Asked().empty());
        CHECK(log.Lines().empty());
    }
}

// A folder is listed in parts, some fifty long names at a time; the walk
// enters a folder between two parts of its parent's listing and deletes
// while it lists. Every part of every listing is dealt with.
TEST_CASE("a tree of more entries than one listing holds goes completely") {
    for (int way = 0; way < 2; way++) {
        CAPTURE(way);  // 0: DeleteDirectoryTree, 1: DeleteDirectory
        std::wstring root = Fresh(L"many");
        // 200 entries, five of them folders of 60 files.
        REQUIRE(ts::Stage(root, ts::ManyLongEntries(200, 60)));
        REQUIRE(ListingOrder(root).size() == 200);
        ts::LogCapture log(kCaptureLog);
        bool ok = way == 0 ? DeleteDirectoryTree(root.c_str()) != 0 : DeleteDirectory(root.c_str());
        std::vector<std::string> lines = log.Lines();
        INFO(ts::Join(lines));
        CHECK(ok);
        CHECK_FALSE(ts::Exists(root));
        CHECK(Errors(lines).empty());
    }
}

// The file that keeps the first attempt from finishing, let go after it:
// the moment the program itself names, not a time.
static HANDLE g_heldUntilRetry;
static int g_failedAttempts;

static void ReleaseAfterFailedAttempt(const wchar_t*) {
    g_failedAttempts++;
    if (g_heldUntilRetry) CloseHandle(g_heldUntilRetry);
    g_heldUntilRetry = NULL;
}

TEST_CASE("DeleteDirectory tries again while a file is in use") {
    std::wstring root = Fresh(L"busy");
    Touch(root + L"\\free.txt");
    Touch(root + L"\\busy.txt");
    g_heldUntilRetry = CreateFileW((root + L"\\busy.txt").c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                   NULL, OPEN_EXISTING, 0, NULL);
    REQUIRE(g_heldUntilRetry != INVALID_HANDLE_VALUE);
    g_failedAttempts = 0;
    g_attemptFailedHook = ReleaseAfterFailedAttempt;

    ts::LogCapture log(kCaptureLog);
    bool ok = DeleteDirectory(root.c_str());
    g_attemptFailedHook = NULL;
    if (g_heldUntilRetry) CloseHandle(g_heldUntilRetry);
    g_heldUntilRetry = NULL;
    std::vector<std::string> lines = log.Lines();

    CHECK(ok);
    CHECK_FALSE(ts::Exists(root));
    CHECK(g_failedAttempts == 1);
    // The first attempt leaves the file in use and the folder, the second,
    // once it is let go, takes both.
    std::vector<Attempt> attempts = Attempts(lines);
    REQUIRE(attempts.size() == 2);
    for (size_t i = 0; i < attempts.size(); i++) {
        CHECK(attempts[i].number == (int)i);
        CHECK((attempts[i].ret == 0) == (i + 1 == attempts.size()));
    }
    CHECK(attempts[0].ret == 32);
    CHECK(Errors(lines).empty());
}

// Between two attempts the folder is moved away on the host, a new folder
// holding someone's file takes its name, and the file that kept the first
// attempt from finishing is let go.
static HANDLE g_busyFile;
static bool g_swappedTop;

static void SwapTopBetweenAttempts(const wchar_t* folder) {
    if (g_swappedTop) return;
    std::string host = ts::HostPath(folder);
    g_swappedTop = !host.empty() && ts::HostShell("mv '" + host + "' '" + host + "-away' && mkdir '" + host +
                                                  "' && echo theirs > '" + host + "/theirs.txt'");
    CloseHandle(g_busyFile);
    g_busyFile = NULL;
}

TEST_CASE("DeleteDirectory's attempts keep the folder they hold: one put in its place between them stays") {
    std::wstring root = Fresh(L"swapped-top");
    REQUIRE(ts::HostShell("rm -rf '" + ts::HostPath(root) + "-away'"));
    Touch(root + L"\\free.txt");
    Touch(root + L"\\busy.txt");
    g_busyFile = CreateFileW((root + L"\\busy.txt").c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                             OPEN_EXISTING, 0, NULL);
    REQUIRE(g_busyFile != INVALID_HANDLE_VALUE);
    g_swappedTop = false;
    g_attemptFailedHook = SwapTopBetweenAttempts;
    ts::LogCapture log(kCaptureLog);
    DeleteDirectory(root.c_str());
    g_attemptFailedHook = NULL;
    REQUIRE(g_swappedTop);
    CHECK(ts::ReadBytes(root + L"\\theirs.txt") == "theirs\n");
    CHECK(ts::HostShell("rm -rf '" + ts::HostPath(root) + "' '" + ts::HostPath(root) + "-away'"));
}

TEST_CASE("DeleteDirectory refuses a path longer than 259 characters without an attempt") {
    struct Case {
        size_t length;  // without the trailing backslash
        bool trailingBackslash;
        bool accepted;
    } cases[] = {
        {259, false, true},
        {259, true, true},  // 260 given, 259 after the backslash is dropped
        {260, false, false},
        {260, true, false},
    };
    for (const Case& c : cases) {
        CAPTURE(c.length);
        CAPTURE(c.trailingBackslash);
        std::wstring parent = Fresh(L"longshell");
        std::wstring folder = parent + L"\\";
        while (folder.size() < c.length) folder += L'y';
        REQUIRE(CreateDirectoryW(Verbatim(folder).c_str(), NULL));
        std::wstring given = folder + (c.trailingBackslash ? L"\\" : L"");

        ts::LogCapture log(kCaptureLog);
        ts::PauseRecorder pauses;
        bool ok = DeleteDirectory(given.c_str());
        std::vector<std::string> lines = log.Lines();

        CHECK(ok == c.accepted);
        CHECK(ts::Exists(Verbatim(folder)) != c.accepted);
        if (c.accepted) {
            CHECK(Attempts(lines).size() == 1);
        } else {
            CHECK(pauses.Asked().empty());
            REQUIRE(lines.size() == 1);
            CHECK(ts::LevelOf(lines[0]) == "ERROR");
            CHECK(ts::TagOf(lines[0]) == "DeleteDirectory");
            CHECK(ts::MessageOf(lines[0]) == "delete dir " + ts::Narrow(given) + " failed, path too long");
        }
        RemoveDirectoryW(Verbatim(folder).c_str());
    }

    // A folder inside whose own entries could not be examined for links is
    // not handed to the shell either.
    std::wstring parent = Fresh(L"longshell");
    std::wstring deep = parent + L"\\";
    while (deep.size() < 250) deep += L'z';
    deep += L"\\abcdefghij";  // 261 characters: its entries' paths are longer
    REQUIRE(ts::MakeDirs(deep));
    ts::LogCapture log(kCaptureLog);
    CHECK_FALSE(DeleteDirectory(parent.c_str()));
    std::vector<std::string> lines = log.Lines();
    CHECK(ts::IsDir(deep));
    REQUIRE(lines.size() == 1);
    CHECK(ts::LevelOf(lines[0]) == "ERROR");
    CHECK(ts::MessageOf(lines[0]) ==
          "delete dir " + ts::Narrow(parent) + " failed, path too long in " + ts::Narrow(deep));
    CHECK(ts::RemoveTree(parent));
}

TEST_CASE("DeleteDirectory never lets the shell delete through a folder link") {
    LinkedTree t(L"shell");
    ts::LogCapture log(kCaptureLog);
    bool ok = DeleteDirectory(t.tree.c_str());
    std::vector<std::string> lines = log.Lines();
    t.CheckCanaryIntact();
    // Under Wine the links cannot be removed (see above); the shell, which
    // would descend through them, is then not called at all.
    CHECK(t.BothLinksRemain());
    CHECK_FALSE(ok);
    CHECK(ts::IsDir(t.tree));
    REQUIRE(lines.size() == 1);
    CHECK(ts::LevelOf(lines[0]) == "ERROR");
    std::string lead = "delete dir " + ts::Narrow(t.tree) + " failed, cannot remove link " + ts::Narrow(t.tree) +
                       "\\";
    CHECK(ts::MessageOf(lines[0]).compare(0, lead.size(), lead) == 0);
    CHECK(Attempts(lines).empty());
}

// ---- SpecialFolderPath ----

// The folder's path through a buffer of cap bytes, as text.
static std::string FolderPath(int csidl, int cap = MAX_PATH) {
    char out[MAX_PATH + 1];
    memset(out, 'x', sizeof(out));
    SpecialFolderPath(csidl, out, cap);
    CHECK(out[cap] == 'x');  // nothing written past the buffer
    return out;
}

TEST_CASE("SpecialFolderPath gives the desktop and program folders") {
    struct Case {
        const char* what;
        int csidl;
    } cases[] = {
        {"desktop", CSIDL_DESKTOP},
        {"common desktop", CSIDL_COMMON_DESKTOPDIRECTORY},
        {"programs", CSIDL_PROGRAMS},
        {"common programs", CSIDL_COMMON_PROGRAMS},
    };
    for (const Case& c : cases) {
        CAPTURE(c.what);
        std::string path = FolderPath(c.csidl);
        CAPTURE(path);
        REQUIRE(path.size() > 3);
        CHECK(path.compare(1, 2, ":\\") == 0);
        DWORD a = GetFileAttributesA(path.c_str());
        CHECK(a != INVALID_FILE_ATTRIBUTES);
        CHECK((a & FILE_ATTRIBUTE_DIRECTORY) != 0);
    }
    // The desktop itself is a virtual folder; its file-system folder is meant.
    CHECK(FolderPath(CSIDL_DESKTOP) == FolderPath(CSIDL_DESKTOPDIRECTORY));
    // A buffer that can't hold the whole path gets nothing, not a cut path.
    std::string desktop = FolderPath(CSIDL_DESKTOP);
    CHECK(FolderPath(CSIDL_DESKTOP, (int)desktop.size() + 1) == desktop);
    CHECK(FolderPath(CSIDL_DESKTOP, (int)desktop.size()) == "");
}

TEST_CASE("SpecialFolderPath is empty for folders without a path") {
    for (int csidl : {CSIDL_CONTROLS, CSIDL_BITBUCKET, 0x7F}) {
        CAPTURE(csidl);
        CHECK(FolderPath(csidl) == "");
    }
}

// One registry value, saved on construction and put back on destruction.
struct SavedValue {
    HKEY key = NULL;
    const wchar_t* name;
    BYTE data[2048];
    DWORD type = 0, size = sizeof(data);
    bool had = false;
    SavedValue(const wchar_t* path, const wchar_t* valueName) : name(valueName) {
        REQUIRE(RegCreateKeyExW(HKEY_CURRENT_USER, path, 0, NULL, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, NULL,
                                &key, NULL) == ERROR_SUCCESS);
        had = RegQueryValueExW(key, name, NULL, &type, data, &size) == ERROR_SUCCESS;
    }
    ~SavedValue() {
        if (had)
            RegSetValueExW(key, name, 0, type, data, size);
        else
            RegDeleteValueW(key, name);
        RegCloseKey(key);
    }
};

// Points the user's program folder elsewhere for one case. The system keeps
// a copy of the resolved path under "Shell Folders"; both are put back.
struct ProgramsRedirect {
    SavedValue resolved{L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders", L"Programs"};
    SavedValue configured{L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders",
                          L"Programs"};
    explicit ProgramsRedirect(const std::wstring& path) {
        REQUIRE(RegSetValueExW(configured.key, L"Programs", 0, REG_SZ, (const BYTE*)path.c_str(),
                               (DWORD)((path.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS);
    }
};

TEST_CASE("SpecialFolderPath gives a folder's narrow path only when it names that folder") {
    // 150 Chinese characters: a wide path that fits, whose narrow form in
    // code page 936 would need more than 259 bytes.
    std::wstring longPath = kRoot + L"\\programs";
    for (int part = 0; part < 5; part++) {
        longPath += L"\\";
        for (int i = 0; i < 10; i++) longPath += kChineseName;
    }
    struct Case {
        const char* what;
        std::wstring folder;
        std::string expected;
    } cases[] = {
        {"plain name", kRoot + L"\\programs\\plain", "C:\\scratch\\fileops\\programs\\plain"},
        // Outside code page 936 the name has no narrow form ("???" names
        // nothing); in 936 it is exact.
        {"Chinese name", kRoot + L"\\programs\\" + kChineseName,
         Gbk() ? std::string("C:\\scratch\\fileops\\programs\\") + kChineseGbk : std::string()},
        {"narrow form too long", longPath, std::string()},
    };
    for (const Case& c : cases) {
        CAPTURE(c.what);
        ts::RemoveTree(kRoot + L"\\programs");
        REQUIRE(ts::MakeDirs(c.folder));
        ProgramsRedirect redirect(c.folder);
        CHECK(FolderPath(CSIDL_PROGRAMS) == c.expected);
    }
    ts::RemoveTree(kRoot + L"\\programs");
}
