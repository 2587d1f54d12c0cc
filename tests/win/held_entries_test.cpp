// The entries of a held folder, reached through its handle alone: listing,
// opening, marking deleted and renaming against Wine's real file system,
// with the errors the system gives.
#include <doctest/doctest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <windows.h>

#include "files.h"
#include "uninstall/held_entries.h"

static const std::wstring kRoot = L"C:\\scratch\\held-entries";

// A fresh folder below kRoot holding the entries given (see ts::Stage); an
// earlier run's host links in it go too.
static std::wstring Fresh(const std::wstring& name, const std::vector<std::wstring>& entries) {
    std::wstring path = kRoot + L"\\" + name;
    REQUIRE(ts::RemoveHostTree(path));
    REQUIRE(ts::MakeDirs(path));
    REQUIRE(ts::Stage(path, entries));
    return path;
}

// A folder held open as the walks hold one, closed at the end of the scope.
struct HeldFolder {
    HANDLE handle;
    explicit HeldFolder(const std::wstring& path) {
        handle = CreateFileW(path.c_str(), FILE_LIST_DIRECTORY | FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY |
                             FILE_TRAVERSE | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS, NULL);
        REQUIRE(handle != INVALID_HANDLE_VALUE);
    }
    ~HeldFolder() { CloseHandle(handle); }
    HeldFolder(const HeldFolder&) = delete;
    HeldFolder& operator=(const HeldFolder&) = delete;
};

struct Listed {
    std::wstring name;
    DWORD attributes;
    LONGLONG fileId;
};

// The whole listing of the held folder, and why it ended.
static std::vector<Listed> ListAll(HANDLE folder, DWORD* error) {
    std::vector<Listed> out;
    FolderListing listing;
    StartListing(&listing, folder);
    ListedEntry entry;
    while (NextListed(&listing, &entry)) out.push_back({entry.name, entry.attributes, entry.fileId.QuadPart});
    *error = listing.error;
    EndListing(&listing);
    std::sort(out.begin(), out.end(), [](const Listed& a, const Listed& b) { return a.name < b.name; });
    return out;
}

static LONGLONG FileIdOf(HANDLE handle) {
    BY_HANDLE_FILE_INFORMATION info = {};
    if (!GetFileInformationByHandle(handle, &info)) return -1;
    return ((LONGLONG)info.nFileIndexHigh << 32) | info.nFileIndexLow;
}

TEST_CASE("NextListed gives every entry once, with its attributes and identity, and no dot entries") {
    std::wstring root = Fresh(L"list", {L"a.txt", L"b.txt", L"sub\\", L"sub\\inner.txt", L"target\\"});
    REQUIRE(ts::MakeHostLink(root + L"\\link", "target"));
    REQUIRE(SetFileAttributesW((root + L"\\b.txt").c_str(), FILE_ATTRIBUTE_READONLY));
    struct Row {
        const wchar_t* name;
        DWORD attributes;  // those of interest, as the listing gives them
    } rows[] = {
        {L"a.txt", FILE_ATTRIBUTE_ARCHIVE},
        {L"b.txt", FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY},
        // A host link shows as a folder link in its folder's listing.
        {L"link", FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT},
        {L"sub", FILE_ATTRIBUTE_DIRECTORY},
        {L"target", FILE_ATTRIBUTE_DIRECTORY},
    };
    const DWORD kOfInterest = FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY |
                              FILE_ATTRIBUTE_REPARSE_POINT;
    DWORD error = 99;
    std::vector<Listed> listed;
    {
        HeldFolder folder(root);
        listed = ListAll(folder.handle, &error);
        CHECK(error == 0);
        REQUIRE(listed.size() == sizeof(rows) / sizeof(rows[0]));
        for (size_t i = 0; i < listed.size(); i++) {
            const Row& row = rows[i];
            CAPTURE(ts::Narrow(row.name));
            CHECK(listed[i].name == row.name);
            CHECK((listed[i].attributes & kOfInterest) == row.attributes);
            // The identity the listing gives is the one the entry opens with.
            if (row.attributes & FILE_ATTRIBUTE_REPARSE_POINT) continue;
            HANDLE entry = OpenEntry(folder.handle, row.name, FILE_READ_ATTRIBUTES,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL);
            REQUIRE(entry != NULL);
            CHECK(listed[i].fileId != 0);
            CHECK(listed[i].fileId == FileIdOf(entry));
            CloseHandle(entry);
        }
    }
    SetFileAttributesW((root + L"\\b.txt").c_str(), FILE_ATTRIBUTE_NORMAL);

    // An empty folder: nothing, and no error. A folder of more entries than
    // one part of the listing holds: every one of them.
    struct Size { const char* what; int count; } sizes[] = {{"empty", 0}, {"listed in parts", 200}};
    for (const Size& s : sizes) {
        CAPTURE(s.what);
        std::wstring many = Fresh(L"many", ts::ManyLongEntries(s.count, 0));
        HeldFolder folder(many);
        std::vector<Listed> all = ListAll(folder.handle, &error);
        CHECK(error == 0);
        CHECK(all.size() == (size_t)s.count);
        for (size_t i = 1; i < all.size(); i++) CHECK(all[i - 1].name != all[i].name);
    }
    CHECK(ts::RemoveHostTree(kRoot));
}

TEST_CASE("OpenEntry opens a name of the held folder as itself, or says why not") {
    std::wstring root = Fresh(L"open", {L"a.txt", L"sub\\", L"sub\\inner.txt"});
    HANDLE busy = CreateFileW((root + L"\\a.txt").c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                              OPEN_EXISTING, 0, NULL);
    REQUIRE(busy != INVALID_HANDLE_VALUE);
    const std::wstring tooLong(256, L'n');
    const DWORD kAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    struct Row {
        const char* what;
        std::wstring name;
        DWORD access;
        DWORD error;  // 0: opened
        bool folder;
    } rows[] = {
        {"a file", L"a.txt", FILE_READ_ATTRIBUTES, 0, false},
        {"a file in another letter case", L"A.TXT", FILE_READ_ATTRIBUTES, 0, false},
        {"a folder", L"sub", FILE_LIST_DIRECTORY, 0, true},
        {"a file open elsewhere without delete sharing, for deletion", L"a.txt", DELETE, ERROR_SHARING_VIOLATION,
         false},
        {"a name that is not there", L"missing.txt", FILE_READ_ATTRIBUTES, ERROR_FILE_NOT_FOUND, false},
        {"an empty name", L"", FILE_READ_ATTRIBUTES, ERROR_INVALID_NAME, false},
        {"a name of 256 characters", tooLong, FILE_READ_ATTRIBUTES, ERROR_INVALID_NAME, false},
    };
    HeldFolder folder(root);
    for (const Row& row : rows) {
        CAPTURE(row.what);
        DWORD error = 0;
        HANDLE entry = OpenEntry(folder.handle, row.name.c_str(), row.access, kAll, &error);
        CHECK((entry != NULL) == (row.error == 0));
        CHECK(error == row.error);
        if (!entry) continue;
        BY_HANDLE_FILE_INFORMATION info = {};
        CHECK(GetFileInformationByHandle(entry, &info));
        CHECK(((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) == row.folder);
        CloseHandle(entry);
    }
    CloseHandle(busy);
}

TEST_CASE("MarkDeleted takes an entry when its last handle closes, or says why not") {
    enum Kind { kFile, kReadOnlyFile, kEmptyFolder, kFullFolder };
    struct Row {
        const char* what;
        Kind kind;
        DWORD access;
        bool otherHandle;  // another handle, sharing deletion, stays open a while
        DWORD error;       // 0: marked
    } rows[] = {
        {"a file", kFile, DELETE, false, 0},
        {"a file another handle holds with delete sharing", kFile, DELETE, true, 0},
        {"a file opened without delete access", kFile, FILE_READ_ATTRIBUTES, false, ERROR_ACCESS_DENIED},
        {"a read-only file", kReadOnlyFile, DELETE, false, ERROR_ACCESS_DENIED},
        {"an empty folder", kEmptyFolder, DELETE, false, 0},
        {"a folder that holds a file", kFullFolder, DELETE, false, ERROR_DIR_NOT_EMPTY},
    };
    for (const Row& row : rows) {
        CAPTURE(row.what);
        std::wstring root = Fresh(L"mark", {});
        std::wstring path = root + L"\\entry";
        if (row.kind == kFile || row.kind == kReadOnlyFile) REQUIRE(ts::WriteBytes(path, "x"));
        if (row.kind == kEmptyFolder || row.kind == kFullFolder) REQUIRE(ts::MakeDirs(path));
        if (row.kind == kFullFolder) REQUIRE(ts::WriteBytes(path + L"\\inner.txt", "x"));
        if (row.kind == kReadOnlyFile) REQUIRE(SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY));
        HANDLE other = INVALID_HANDLE_VALUE;
        if (row.otherHandle) {
            other = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                NULL, OPEN_EXISTING, 0, NULL);
            REQUIRE(other != INVALID_HANDLE_VALUE);
        }
        {
            HeldFolder folder(root);
            DWORD error = 0;
            HANDLE entry = OpenEntry(folder.handle, L"entry", row.access,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &error);
            REQUIRE(entry != NULL);
            CHECK(MarkDeleted(entry, &error) == (row.error == 0));
            CHECK(error == row.error);
            CloseHandle(entry);
        }
        // The name goes with the last handle, not before.
        if (other != INVALID_HANDLE_VALUE) {
            CHECK(ts::Exists(path));
            CloseHandle(other);
        }
        CHECK(ts::Exists(path) == (row.error != 0));
        SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        ts::RemoveTree(root);
    }
}

TEST_CASE("RenameEntry gives an entry a new name in a held folder, never in place of another") {
    const std::wstring kLongName(256, L'n');
    struct Row {
        const char* what;
        const wchar_t* newName;
        bool intoOther;  // into the other held folder rather than its own
        DWORD access;
        DWORD error;  // 0: renamed
    } rows[] = {
        {"a free name", L"renamed.txt", false, DELETE, 0},
        {"a free name in another held folder", L"renamed.txt", true, DELETE, 0},
        {"the name of another file", L"taken.txt", false, DELETE, ERROR_ALREADY_EXISTS},
        {"an empty name", L"", false, DELETE, ERROR_INVALID_NAME},
        {"a name of 256 characters", kLongName.c_str(), false, DELETE, ERROR_INVALID_NAME},
    };
    for (const Row& row : rows) {
        CAPTURE(row.what);
        std::wstring root = Fresh(L"rename", {L"here\\", L"there\\"});
        std::wstring here = root + L"\\here", there = root + L"\\there";
        REQUIRE(ts::WriteBytes(here + L"\\entry.txt", "entry"));
        REQUIRE(ts::WriteBytes(here + L"\\taken.txt", "taken"));
        {
            HeldFolder from(here), to(there);
            DWORD error = 0;
            HANDLE entry = OpenEntry(from.handle, L"entry.txt", row.access,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &error);
            REQUIRE(entry != NULL);
            CHECK(RenameEntry(entry, row.intoOther ? to.handle : from.handle, row.newName, &error) ==
                  (row.error == 0));
            CHECK(error == row.error);
            CloseHandle(entry);
        }
        std::wstring target = (row.intoOther ? there : here) + L"\\" + row.newName;
        if (row.error == 0) {
            CHECK_FALSE(ts::Exists(here + L"\\entry.txt"));
            CHECK(ts::ReadBytes(target) == "entry");
        } else {
            CHECK(ts::ReadBytes(here + L"\\entry.txt") == "entry");
        }
        CHECK(ts::ReadBytes(here + L"\\taken.txt") == "taken");
        ts::RemoveTree(root);
    }
}
