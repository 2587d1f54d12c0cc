#include <doctest/doctest.h>

#include <cstring>
#include <cwchar>
#include <string>

#include "uninstall/folder_guard_rules.h"

static std::string Show(const wchar_t* text) {
    std::string out;
    for (; text && *text; text++) out += (*text < 0x80) ? (char)*text : '#';
    return out;
}

TEST_CASE("the textual canonical form: separators folded, each name as the system left it") {
    struct Case { const wchar_t* in; const wchar_t* out; } cases[] = {
        {L"C:\\Program Files\\Tavrin", L"C:\\Program Files\\Tavrin"},
        {L"C:\\Program Files\\Tavrin\\", L"C:\\Program Files\\Tavrin"},
        {L"C:\\Program Files\\\\\\Tavrin\\\\", L"C:\\Program Files\\Tavrin"},
        {L"C:/Program Files/Tavrin/", L"C:\\Program Files\\Tavrin"},
        {L"C:\\/\\Windows", L"C:\\Windows"},
        // A full path keeps the dots and blanks the system left at a name's
        // end: the system opens that name ("Documents " is another folder).
        {L"C:\\Windows.", L"C:\\Windows."},
        {L"C:\\Windows. . .\\", L"C:\\Windows. . ."},
        {L"C:\\Program Files .\\Common Files..", L"C:\\Program Files .\\Common Files.."},
        {L"C:\\Users\\Bob\\Documents \\x", L"C:\\Users\\Bob\\Documents \\x"},
        {L"C:\\Users\\Bob\\Documents.\\x", L"C:\\Users\\Bob\\Documents.\\x"},
        {L"C:\\a.b\\.hidden", L"C:\\a.b\\.hidden"},
        {L" C:\\x", nullptr},                           // a leading blank is no drive
        {L"C:\\", L"C:\\"},
        {L"C:\\\\\\", L"C:\\"},
        {L"c:/", L"c:\\"},  // case is left to the caller
        {L"\\\\server\\share", L"\\\\server\\share"},
        {L"\\\\server\\share\\", L"\\\\server\\share"},
        {L"//server//share//Tavrin.", L"\\\\server\\share\\Tavrin."},
        {L"\\\\server", nullptr},            // no share
        {L"\\\\server\\", nullptr},
        {L"\\\\?\\C:\\Windows", nullptr},    // device and raw forms
        {L"\\\\.\\C:\\Windows", nullptr},
        {L"\\\\.", nullptr},
        {L"\\\\?", nullptr},
        {L"\\\\\\server\\share", nullptr},   // three leading separators
        {L"", nullptr},
        {L"Windows", nullptr},               // relative
        {L"\\Windows", nullptr},             // the current drive's root
        {L"C:Windows", nullptr},             // the current folder of C:
        {L"C:\\Windows\\...", nullptr},      // nothing left of a component
        {L"C:\\Windows\\ ", nullptr},
        {L"C:\\Windows\\..\\", nullptr},     // dot components are resolved before
        {L"C:\\Win*", nullptr},              // patterns and streams
        {L"C:\\Windows\\?", nullptr},
        {L"C:\\Windows<", nullptr},
        {L"C:\\Windows>", nullptr},
        {L"C:\\Windows\"", nullptr},
        {L"C:\\Windows|x", nullptr},
        {L"C:\\Windows::$INDEX_ALLOCATION", nullptr},
        {L"C:\\Win\tdows", nullptr},
        {L"C:\\\u30D7\u30ED\u30B0\u30E9\u30E0", L"C:\\\u30D7\u30ED\u30B0\u30E9\u30E0"},
    };
    for (const Case& c : cases) {
        CAPTURE(Show(c.in));
        wchar_t out[kGuardPathChars];
        wcscpy(out, L"untouched");
        bool ok = TidyFolderPath(c.in, out, kGuardPathChars);
        CHECK(ok == (c.out != nullptr));
        if (c.out) {
            CHECK(std::wstring(out) == c.out);
        } else {
            CHECK(std::wstring(out) == L"untouched");
        }
    }
    wchar_t out[4];
    CHECK_FALSE(TidyFolderPath(nullptr, out, 4));
    CHECK_FALSE(TidyFolderPath(L"C:\\x", nullptr, 4));
}

TEST_CASE("the canonical form never overruns its buffer and refuses what does not fit") {
    // 3 + 256 = 259 characters fit 260; one more does not.
    std::wstring fits = L"C:\\" + std::wstring(256, L'a');
    std::wstring over = fits + L"a";
    wchar_t out[kGuardPathChars + 8];
    for (size_t i = 0; i < kGuardPathChars + 8; i++) out[i] = L'#';
    CHECK(TidyFolderPath(fits.c_str(), out, kGuardPathChars));
    CHECK(std::wstring(out) == fits);
    CHECK(out[kGuardPathChars] == L'#');
    CHECK_FALSE(TidyFolderPath(over.c_str(), out, kGuardPathChars + 8));  // larger cap: still the guard's limit
    // Trailing separators beyond the limit go before the limit counts; dots
    // at a name's end are part of the name.
    std::wstring padded = fits + L"\\\\\\";
    CHECK(TidyFolderPath(padded.c_str(), out, kGuardPathChars));
    CHECK(std::wstring(out) == fits);
    CHECK_FALSE(TidyFolderPath((fits + L"...").c_str(), out, kGuardPathChars));
    // A small cap: exact fit and one short.
    wchar_t small[8];
    CHECK(TidyFolderPath(L"C:\\abcd\\", small, 8));
    CHECK(std::wstring(small) == L"C:\\abcd");
    CHECK_FALSE(TidyFolderPath(L"C:\\abcde", small, 8));
    CHECK_FALSE(TidyFolderPath(L"C:\\", small, 3));
    CHECK(TidyFolderPath(L"C:\\", small, 4));
    CHECK_FALSE(TidyFolderPath(L"\\\\s\\sh", small, 6));
    CHECK(TidyFolderPath(L"\\\\s\\sh", small, 7));
}

TEST_CASE("the parent of a canonical path") {
    struct Case { const wchar_t* path; size_t parent; } cases[] = {
        {L"C:\\A\\B", 4}, {L"C:\\A", 3}, {L"C:\\", 0}, {L"C:\\Program Files\\Common Files", 16},
        {L"\\\\s\\sh\\A", 6}, {L"\\\\s\\sh\\A\\B", 8}, {L"\\\\s\\sh", 0},
        {L"", 0}, {L"A\\B", 0}, {L"\\\\s", 0}, {L"\\\\s\\", 0},
    };
    for (const Case& c : cases) {
        CAPTURE(Show(c.path));
        CHECK(ParentFolderLength(c.path) == c.parent);
    }
    CHECK(ParentFolderLength(nullptr) == 0);
}

TEST_CASE("a folder is refused when it is a protected folder or lies above one") {
    static const GuardedFolder kProtected[] = {
        {L"C:\\PROGRAM FILES", kGuardSelf},
        {L"C:\\DOCUMENTS AND SETTINGS\\BOB\\MY DOCUMENTS", kGuardSelf},
        {L"", kGuardTree},  // unresolved: protects nothing
        {nullptr, kGuardTree},
        {L"\\\\SERVER\\SHARE\\PROFILES\\BOB", kGuardSelf},
        {L"D:\\DATA", kGuardSelf},
    };
    const size_t n = sizeof(kProtected) / sizeof(kProtected[0]);
    struct Case { const wchar_t* path; FolderVerdict verdict; size_t which; } cases[] = {
        {L"C:\\PROGRAM FILES", kFolderIsProtected, 0},
        {L"C:\\", kFolderHoldsProtected, 0},
        {L"C:\\DOCUMENTS AND SETTINGS", kFolderHoldsProtected, 1},
        {L"C:\\DOCUMENTS AND SETTINGS\\BOB", kFolderHoldsProtected, 1},
        {L"C:\\DOCUMENTS AND SETTINGS\\BOB\\MY DOCUMENTS", kFolderIsProtected, 1},
        {L"\\\\SERVER\\SHARE", kFolderHoldsProtected, 4},
        {L"\\\\SERVER\\SHARE\\PROFILES", kFolderHoldsProtected, 4},
        {L"D:\\", kFolderHoldsProtected, 5},
        // below or beside folders that protect only themselves
        {L"C:\\PROGRAM FILES\\TAVRIN\\LUMIVANE", kFolderAllowed, n},
        {L"C:\\DOCUMENTS AND SETTINGS\\BOB\\MY DOCUMENTS\\ORVANTA", kFolderAllowed, n},
        {L"C:\\PROGRAM FILES2", kFolderAllowed, n},  // a leading part of a name is no folder above
        {L"C:\\PROGRAM", kFolderAllowed, n},
        {L"C:\\DOCUMENTS AND SETTINGS\\BO", kFolderAllowed, n},
        {L"E:\\", kFolderAllowed, n},
        {L"\\\\SERVER\\OTHER", kFolderAllowed, n},
        {L"\\\\SERVER\\SHARE\\PROFILES\\BOBBY", kFolderAllowed, n},
        {L"c:\\program files", kFolderAllowed, n},  // one case for both sides is the caller's part
        {L"", kFolderUnclear, n},
    };
    for (const Case& c : cases) {
        CAPTURE(Show(c.path));
        size_t which = 99;
        CHECK(JudgeFolder(c.path, kProtected, n, &which) == c.verdict);
        CHECK(which == c.which);
    }
    CHECK(JudgeFolder(nullptr, kProtected, n, nullptr) == kFolderUnclear);
    CHECK(JudgeFolder(L"C:\\", nullptr, 0, nullptr) == kFolderAllowed);
}

TEST_CASE("protected trees: below them nothing may go but where a products' folder is nearer") {
    // A system as the rules see it: the Windows folder and the content
    // folders are trees, the user's application data and Program Files open
    // below, the profile protects only itself; the documents redirected to
    // D:, a second user's profile, and a service's application data inside
    // the Windows folder.
    static const GuardedFolder kRules[] = {
        {L"C:\\WINDOWS", kGuardTree},                                      // 0
        {L"C:\\WINDOWS\\SYSTEM32", kGuardSelf},                            // 1
        {L"C:\\PROGRAM FILES", kGuardOpenBelow},                           // 2
        {L"C:\\USERS\\BOB", kGuardSelf},                                   // 3
        {L"C:\\USERS\\BOB\\APPDATA\\ROAMING", kGuardOpenBelow},            // 4
        {L"D:\\DOCS", kGuardTree},                                         // 5
        {L"C:\\USERS\\BOB\\PICTURES", kGuardTree},                         // 6
        {L"C:\\USERS\\ANN", kGuardTree},                                   // 7
        {L"C:\\WINDOWS\\SERVICE\\APPDATA", kGuardOpenBelow},               // 8
        {L"C:\\USERS\\BOB\\APPDATA\\ROAMING\\PHOTOS", kGuardTree},         // 9: content kept in the data
        {L"\\\\SERVER\\HOME\\BOB\\DOCS", kGuardTree},                      // 10
    };
    const size_t n = sizeof(kRules) / sizeof(kRules[0]);
    struct Case { const wchar_t* path; FolderVerdict verdict; size_t which; } cases[] = {
        {L"C:\\WINDOWS\\INF", kFolderInsideProtected, 0},
        {L"C:\\WINDOWS\\SYSTEM32\\DRIVERS", kFolderInsideProtected, 0},  // a plain folder nearer changes nothing
        {L"C:\\WINDOWS\\SYSTEM32", kFolderIsProtected, 1},
        {L"C:\\WINDOWS", kFolderIsProtected, 0},
        {L"C:\\WINDOWSOLD\\INF", kFolderAllowed, n},
        {L"C:\\USERS\\BOB\\PICTURES", kFolderIsProtected, 6},
        {L"C:\\USERS\\BOB\\PICTURES\\2020\\JUNE", kFolderInsideProtected, 6},
        {L"C:\\USERS\\BOB\\SOMETOOL", kFolderAllowed, n},
        {L"C:\\USERS\\BOB", kFolderIsProtected, 3},
        {L"C:\\USERS\\BOB\\APPDATA\\ROAMING\\TAVRIN\\LUMIVANE", kFolderAllowed, n},
        {L"C:\\USERS\\BOB\\APPDATA\\ROAMING\\PHOTOS\\TAVRIN", kFolderInsideProtected, 9},  // the tree is nearer
        {L"C:\\USERS\\BOB\\APPDATA\\ROAMING", kFolderIsProtected, 4},
        {L"C:\\USERS\\BOB\\APPDATA", kFolderHoldsProtected, 4},
        {L"C:\\USERS\\ANN", kFolderIsProtected, 7},
        {L"C:\\USERS\\ANN\\DOCUMENTS", kFolderInsideProtected, 7},
        {L"C:\\USERS\\ANN\\APPDATA\\ROAMING\\TAVRIN", kFolderInsideProtected, 7},  // another user's data
        {L"C:\\USERS\\ANNA", kFolderAllowed, n},
        {L"C:\\USERS", kFolderHoldsProtected, 3},
        {L"D:\\DOCS\\TAVRIN", kFolderInsideProtected, 5},
        {L"D:\\", kFolderHoldsProtected, 5},
        {L"D:\\DOCSOLD", kFolderAllowed, n},
        {L"C:\\PROGRAM FILES\\ORVANTA", kFolderAllowed, n},
        {L"C:\\WINDOWS\\SERVICE\\APPDATA\\TAVRIN", kFolderAllowed, n},  // open below, nearer than the tree
        {L"C:\\WINDOWS\\SERVICE\\APPDATA", kFolderIsProtected, 8},
        {L"C:\\WINDOWS\\SERVICE", kFolderHoldsProtected, 8},
        {L"\\\\SERVER\\HOME\\BOB\\DOCS\\X", kFolderInsideProtected, 10},
        {L"\\\\SERVER\\HOME", kFolderHoldsProtected, 10},
    };
    for (const Case& c : cases) {
        CAPTURE(Show(c.path));
        size_t which = 99;
        CHECK(JudgeFolder(c.path, kRules, n, &which) == c.verdict);
        CHECK(which == c.which);
    }
    // A drive's root as a tree (documents redirected to a whole drive):
    // everything on it lies inside.
    static const GuardedFolder kRoot[] = {{L"E:\\", kGuardTree}};
    CHECK(JudgeFolder(L"E:\\A", kRoot, 1, nullptr) == kFolderInsideProtected);
    CHECK(JudgeFolder(L"E:\\A\\B", kRoot, 1, nullptr) == kFolderInsideProtected);
    CHECK(JudgeFolder(L"E:\\", kRoot, 1, nullptr) == kFolderIsProtected);
}

TEST_CASE("levels below a folder, and the nearest folder that reaches below decides") {
    struct Case { const wchar_t* path; const wchar_t* folder; unsigned levels; } cases[] = {
        {L"C:\\A\\B", L"C:\\A", 1}, {L"C:\\A\\B\\C", L"C:\\A", 2}, {L"C:\\A", L"C:\\", 1},
        {L"C:\\A\\B", L"C:\\", 2},  {L"C:\\A", L"C:\\A", 0},        {L"C:\\AB", L"C:\\A", 0},
        {L"C:\\A", L"C:\\A\\B", 0}, {L"\\\\S\\SH\\A", L"\\\\S\\SH", 1}, {L"D:\\A", L"C:\\", 0},
        {L"C:\\A", L"", 0},         {L"", L"C:\\", 0},
    };
    for (const Case& c : cases) {
        CAPTURE(Show(c.path));
        CAPTURE(Show(c.folder));
        CHECK(LevelsBelow(c.path, c.folder) == c.levels);
    }
    CHECK(LevelsBelow(nullptr, L"C:\\") == 0);
    CHECK(LevelsBelow(L"C:\\A", nullptr) == 0);

    // Tallies fed out of order: the nearest holder wins whatever came first;
    // a tree and an open folder as near (two names of one folder): the tree.
    struct Holder { GuardReach reach; unsigned levels; };
    struct TallyCase { const char* what; Holder holders[3]; FolderVerdict verdict; size_t which; } tallies[] = {
        {"tree far, open near", {{kGuardTree, 4}, {kGuardOpenBelow, 1}, {kGuardSelf, 0}}, kFolderAllowed, 9},
        {"open near, tree far", {{kGuardOpenBelow, 1}, {kGuardTree, 4}, {kGuardSelf, 0}}, kFolderAllowed, 9},
        {"open far, tree near", {{kGuardOpenBelow, 3}, {kGuardTree, 2}, {kGuardSelf, 0}}, kFolderInsideProtected, 1},
        {"as near: tree after open", {{kGuardOpenBelow, 2}, {kGuardTree, 2}, {kGuardSelf, 0}}, kFolderInsideProtected, 1},
        {"as near: open after tree", {{kGuardTree, 2}, {kGuardOpenBelow, 2}, {kGuardSelf, 0}}, kFolderInsideProtected, 0},
        {"a plain folder nearest", {{kGuardTree, 3}, {kGuardSelf, 1}, {kGuardSelf, 0}}, kFolderInsideProtected, 0},
        {"no holder", {{kGuardSelf, 2}, {kGuardTree, 0}, {kGuardOpenBelow, 0}}, kFolderAllowed, 9},
    };
    for (const TallyCase& c : tallies) {
        CAPTURE(c.what);
        GuardTally tally;
        StartTally(&tally, 9);
        for (size_t i = 0; i < 3; i++) TallyHolder(&tally, c.holders[i].reach, c.holders[i].levels, i);
        size_t which = 99;
        CHECK(EndTally(&tally, &which) == c.verdict);
        CHECK(which == c.which);
    }
    // Any match outranks lying inside: "is" and "holds" are the reasons given.
    GuardTally tally;
    StartTally(&tally, 9);
    TallyHolder(&tally, kGuardTree, 1, 0);
    TallyMatch(&tally, kFolderAllowed, 1);
    TallyMatch(&tally, kFolderInsideProtected, 1);  // no match: ignored
    CHECK(EndTally(&tally, nullptr) == kFolderInsideProtected);
    TallyMatch(&tally, kFolderHoldsProtected, 2);
    size_t which = 99;
    CHECK(EndTally(&tally, &which) == kFolderHoldsProtected);
    CHECK(which == 2);
}

TEST_CASE("of several verdicts, 'is' outranks 'holds', and the first of equals decides") {
    // The profile is protected and holds the documents: "is" is the reason
    // given, whichever comes first in the list.
    static const GuardedFolder kDocumentsFirst[] = {{L"C:\\U\\BOB\\DOCS", kGuardTree}, {L"C:\\U\\BOB", kGuardSelf}};
    static const GuardedFolder kProfileFirst[] = {{L"C:\\U\\BOB", kGuardSelf}, {L"C:\\U\\BOB\\DOCS", kGuardTree}};
    static const GuardedFolder kTwoInside[] = {{L"C:\\U\\BOB\\DOCS", kGuardTree}, {L"C:\\U\\BOB\\DESK", kGuardTree}};
    size_t which = 99;
    CHECK(JudgeFolder(L"C:\\U\\BOB", kDocumentsFirst, 2, &which) == kFolderIsProtected);
    CHECK(which == 1);
    CHECK(JudgeFolder(L"C:\\U\\BOB", kProfileFirst, 2, &which) == kFolderIsProtected);
    CHECK(which == 0);
    CHECK(JudgeFolder(L"C:\\U", kTwoInside, 2, &which) == kFolderHoldsProtected);
    CHECK(which == 0);

    struct Case { FolderVerdict later, earlier; bool outranks; } cases[] = {
        {kFolderHoldsProtected, kFolderAllowed, true}, {kFolderIsProtected, kFolderHoldsProtected, true},
        {kFolderUnclear, kFolderIsProtected, true},    {kFolderAllowed, kFolderHoldsProtected, false},
        {kFolderHoldsProtected, kFolderIsProtected, false}, {kFolderIsProtected, kFolderIsProtected, false},
        {kFolderAllowed, kFolderAllowed, false},
        {kFolderInsideProtected, kFolderAllowed, true}, {kFolderHoldsProtected, kFolderInsideProtected, true},
        {kFolderInsideProtected, kFolderHoldsProtected, false},
    };
    for (const Case& c : cases) {
        CAPTURE((int)c.later);
        CAPTURE((int)c.earlier);
        CHECK(VerdictOutranks(c.later, c.earlier) == c.outranks);
    }
}

TEST_CASE("the spelling without trailing dots and blanks, judged beside the one the system opens") {
    struct Case { const wchar_t* in; const wchar_t* out; } cases[] = {
        {L"C:\\USERS\\BOB\\DOCUMENTS \\X", L"C:\\USERS\\BOB\\DOCUMENTS\\X"},
        {L"C:\\USERS\\BOB\\DOCUMENTS.\\X", L"C:\\USERS\\BOB\\DOCUMENTS\\X"},
        {L"C:\\USERS\\BOB\\DOCUMENTS. .", L"C:\\USERS\\BOB\\DOCUMENTS"},
        {L"\\\\SERVER \\SHARE.\\A ", L"\\\\SERVER\\SHARE\\A"},
        {L"C:\\A.B\\.HIDDEN", nullptr},  // nothing to drop: nothing given
        {L"C:\\", nullptr},
        {L"C:\\A\\. .", nullptr},           // a name left empty
    };
    for (const Case& c : cases) {
        CAPTURE(Show(c.in));
        wchar_t out[kGuardPathChars];
        wcscpy(out, L"untouched");
        CHECK(TrimmedFolderPath(c.in, out, kGuardPathChars) == (c.out != nullptr));
        CHECK(std::wstring(out) == (c.out ? c.out : L"untouched"));
    }
    wchar_t small[9];
    CHECK_FALSE(TrimmedFolderPath(L"C:\\ABCDE.", small, 8));  // "C:\ABCDE" and its NUL need 9
    CHECK(TrimmedFolderPath(L"C:\\ABCDE.", small, 9));
}

TEST_CASE("an administrative share of this machine is the drive it leads to") {
    static const wchar_t* const kNames[] = {L"BOBS-PC", L"BOBS-PC.EXAMPLE.ORG"};
    struct Case { const char* what; const wchar_t* in; const wchar_t* out; } cases[] = {
        {"localhost", L"\\\\LOCALHOST\\C$\\USERS\\BOB\\DOCUMENTS", L"C:\\USERS\\BOB\\DOCUMENTS"},
        {"loopback address", L"\\\\127.0.0.1\\C$\\USERS", L"C:\\USERS"},
        {"other loopback address", L"\\\\127.1.2.3\\D$\\DATA", L"D:\\DATA"},
        {"shortened loopback address", L"\\\\127.1\\C$\\X", L"C:\\X"},
        {"IPv6 loopback literal", L"\\\\0--1.IPV6-LITERAL.NET\\C$\\X", L"C:\\X"},
        {"the machine's own name", L"\\\\BOBS-PC\\C$\\WINDOWS", L"C:\\WINDOWS"},
        {"its full DNS name", L"\\\\BOBS-PC.EXAMPLE.ORG\\E$\\X", L"E:\\X"},
        {"the share's root", L"\\\\LOCALHOST\\C$", L"C:\\"},
        {"another machine", L"\\\\SERVER\\C$\\USERS", nullptr},
        {"a name that begins like the machine's", L"\\\\BOBS-PC2\\C$\\X", nullptr},
        {"an address that is not loopback", L"\\\\128.0.0.1\\C$\\X", nullptr},
        {"127 as a name's start", L"\\\\127.HOST\\C$\\X", nullptr},
        {"a share that is no drive", L"\\\\LOCALHOST\\USERS\\BOB", nullptr},
        {"a drive's share with more to its name", L"\\\\LOCALHOST\\C$X\\BOB", nullptr},
        {"the admin share", L"\\\\LOCALHOST\\ADMIN$\\X", nullptr},
        {"a drive path", L"C:\\USERS", nullptr},
    };
    for (const Case& c : cases) {
        CAPTURE(c.what);
        wchar_t out[kGuardPathChars];
        wcscpy(out, L"untouched");
        CHECK(LocalShareAsDrive(c.in, kNames, 2, out, kGuardPathChars) == (c.out != nullptr));
        CHECK(std::wstring(out) == (c.out ? c.out : L"untouched"));
    }
    wchar_t small[4];
    CHECK(LocalShareAsDrive(L"\\\\LOCALHOST\\C$", kNames, 0, small, 4));
    CHECK(std::wstring(small) == L"C:\\");
    CHECK_FALSE(LocalShareAsDrive(L"\\\\LOCALHOST\\C$\\AB", kNames, 0, small, 4));  // "C:\AB" needs 6
    CHECK_FALSE(LocalShareAsDrive(L"\\\\BOBS-PC\\C$", nullptr, 0, small, 4));
}

TEST_CASE("the plain form of a path the system reports for an open folder") {
    struct Case { const wchar_t* reported; const wchar_t* plain; } cases[] = {
        {L"\\\\?\\C:\\Users\\Bob\\Documents", L"C:\\Users\\Bob\\Documents"},
        {L"\\\\?\\D:\\", L"D:\\"},
        {L"\\\\?\\UNC\\server\\share\\docs", L"\\\\server\\share\\docs"},
        {L"\\\\?\\unc\\server\\share", L"\\\\server\\share"},
        {L"C:\\Windows", L"C:\\Windows"},  // no prefix: as it is
        {L"\\\\?\\Volume{0b1c5a3e-0000-0000-0000-100000000000}\\Docs", nullptr},
        {L"\\\\?\\GLOBALROOT\\Device\\HarddiskVolume2\\Docs", nullptr},
        {L"\\\\?\\", nullptr},
    };
    for (const Case& c : cases) {
        CAPTURE(Show(c.reported));
        wchar_t out[kGuardPathChars];
        bool ok = PlainFinalPath(c.reported, out, kGuardPathChars);
        CHECK(ok == (c.plain != nullptr));
        if (ok && c.plain) CHECK(std::wstring(out) == c.plain);
    }
    wchar_t small[6];
    CHECK(PlainFinalPath(L"\\\\?\\C:\\abc", small, 7 - 1) == false);  // "C:\abc" needs 7
    CHECK(PlainFinalPath(L"\\\\?\\C:\\ab", small, 6));
    CHECK(PlainFinalPath(nullptr, small, 6) == false);
}

TEST_CASE("folder identities: the same folder under another name, or one above it") {
    FolderIdentity docs = {0x1234, 0, 77};
    FolderIdentity profile = {0x1234, 0, 76};
    FolderIdentity otherVolume = {0x9999, 0, 77};
    FolderIdentity highIndex = {0x1234, 1, 77};
    FolderIdentity unknown = {0x1234, 0, 0};
    struct Case { const char* what; FolderIdentity folder, other; unsigned level; FolderVerdict verdict; } cases[] = {
        {"same folder", docs, docs, 0, kFolderIsProtected},
        {"same folder seen above a protected one", profile, profile, 1, kFolderHoldsProtected},
        {"three levels above", profile, profile, 3, kFolderHoldsProtected},
        {"another folder", docs, profile, 0, kFolderAllowed},
        {"same index on another volume", docs, otherVolume, 0, kFolderAllowed},
        {"index differing in its high part", docs, highIndex, 0, kFolderAllowed},
        {"no index given for the folder", unknown, unknown, 0, kFolderAllowed},
        {"no index given for the other", docs, unknown, 0, kFolderAllowed},
    };
    for (const Case& c : cases) {
        CAPTURE(c.what);
        CHECK(JudgeIdentity(c.folder, c.other, c.level) == c.verdict);
    }
}
