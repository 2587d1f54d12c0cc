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

TEST_CASE("the textual canonical form: separators folded, trailing dots and blanks dropped") {
    struct Case { const wchar_t* in; const wchar_t* out; } cases[] = {
        {L"C:\\Program Files\\Tavrin", L"C:\\Program Files\\Tavrin"},
        {L"C:\\Program Files\\Tavrin\\", L"C:\\Program Files\\Tavrin"},
        {L"C:\\Program Files\\\\\\Tavrin\\\\", L"C:\\Program Files\\Tavrin"},
        {L"C:/Program Files/Tavrin/", L"C:\\Program Files\\Tavrin"},
        {L"C:\\/\\Windows", L"C:\\Windows"},
        {L"C:\\Windows.", L"C:\\Windows"},
        {L"C:\\Windows. . .\\", L"C:\\Windows"},
        {L"C:\\Program Files .\\Common Files..", L"C:\\Program Files\\Common Files"},
        {L"C:\\a.b\\.hidden", L"C:\\a.b\\.hidden"},  // only trailing dots go
        {L" C:\\x", nullptr},                           // a leading blank is no drive
        {L"C:\\", L"C:\\"},
        {L"C:\\\\\\", L"C:\\"},
        {L"c:/", L"c:\\"},  // case is left to the caller
        {L"\\\\server\\share", L"\\\\server\\share"},
        {L"\\\\server\\share\\", L"\\\\server\\share"},
        {L"//server//share//Tavrin.", L"\\\\server\\share\\Tavrin"},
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
        {L"C:\\\u30D7\u30ED\u30B0\u30E9\u30E0.", L"C:\\\u30D7\u30ED\u30B0\u30E9\u30E0"},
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
    // Trailing separators and dots beyond the limit go before the limit counts.
    std::wstring padded = fits + L"...\\\\\\";
    CHECK(TidyFolderPath(padded.c_str(), out, kGuardPathChars));
    CHECK(std::wstring(out) == fits);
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
    static const wchar_t* const kProtected[] = {
        L"C:\\WINDOWS",
        L"C:\\PROGRAM FILES",
        L"C:\\DOCUMENTS AND SETTINGS\\BOB\\MY DOCUMENTS",
        L"",  // unresolved: protects nothing
        nullptr,
        L"\\\\SERVER\\SHARE\\PROFILES\\BOB",
        L"D:\\DATA",
    };
    const size_t n = sizeof(kProtected) / sizeof(kProtected[0]);
    struct Case { const wchar_t* path; FolderVerdict verdict; size_t which; } cases[] = {
        {L"C:\\WINDOWS", kFolderIsProtected, 0},
        {L"C:\\PROGRAM FILES", kFolderIsProtected, 1},
        {L"C:\\", kFolderHoldsProtected, 0},
        {L"C:\\DOCUMENTS AND SETTINGS", kFolderHoldsProtected, 2},
        {L"C:\\DOCUMENTS AND SETTINGS\\BOB", kFolderHoldsProtected, 2},
        {L"C:\\DOCUMENTS AND SETTINGS\\BOB\\MY DOCUMENTS", kFolderIsProtected, 2},
        {L"\\\\SERVER\\SHARE", kFolderHoldsProtected, 5},
        {L"\\\\SERVER\\SHARE\\PROFILES", kFolderHoldsProtected, 5},
        {L"D:\\", kFolderHoldsProtected, 6},
        // below or beside protected folders
        {L"C:\\PROGRAM FILES\\TAVRIN\\LUMIVANE", kFolderAllowed, n},
        {L"C:\\WINDOWS\\TEMP", kFolderAllowed, n},
        {L"C:\\DOCUMENTS AND SETTINGS\\BOB\\MY DOCUMENTS\\ORVANTA", kFolderAllowed, n},
        {L"C:\\PROGRAM FILES2", kFolderAllowed, n},  // a leading part of a name is no folder above
        {L"C:\\PROGRAM", kFolderAllowed, n},
        {L"C:\\WIN", kFolderAllowed, n},
        {L"C:\\DOCUMENTS AND SETTINGS\\BO", kFolderAllowed, n},
        {L"E:\\", kFolderAllowed, n},
        {L"\\\\SERVER\\OTHER", kFolderAllowed, n},
        {L"\\\\SERVER\\SHARE\\PROFILES\\BOBBY", kFolderAllowed, n},
        {L"c:\\windows", kFolderAllowed, n},  // one case for both sides is the caller's part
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

TEST_CASE("of several verdicts, 'is' outranks 'holds', and the first of equals decides") {
    // The profile is protected and holds the documents: "is" is the reason
    // given, whichever comes first in the list.
    static const wchar_t* const kDocumentsFirst[] = {L"C:\\U\\BOB\\DOCS", L"C:\\U\\BOB"};
    static const wchar_t* const kProfileFirst[] = {L"C:\\U\\BOB", L"C:\\U\\BOB\\DOCS"};
    static const wchar_t* const kTwoInside[] = {L"C:\\U\\BOB\\DOCS", L"C:\\U\\BOB\\DESK"};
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
    };
    for (const Case& c : cases) {
        CAPTURE((int)c.later);
        CAPTURE((int)c.earlier);
        CHECK(VerdictOutranks(c.later, c.earlier) == c.outranks);
    }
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
