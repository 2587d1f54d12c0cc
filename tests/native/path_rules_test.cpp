/*
 * Checks small predicates on path text: whether a path ends in a backslash, whether a directory
 * entry is "." or "..", whether a folder may be deleted and whether a name stands for a single
 * item. Each takes one string and returns a bool, so a table of inputs and answers is all a test
 * needs. The last two are strict, since a wrong yes could make a deletion reach more than was
 * meant.
 */
#include <doctest/doctest.h>

#include <string>

#include "base/path_rules.h"

TEST_CASE("HasTrailingBackslash") {
    // A lone backslash does not count, but "\\" and "C\" do: something has to stand before the
    // last one. A forward slash is not taken for a backslash.
    struct Case { const wchar_t* path; bool expected; } cases[] = {
        {L"", false},          {L"\\", false},       {L"C\\", true},
        {L"\\\\", true},       {L"C:\\Apps\\", true}, {L"C:\\Apps", false},
        {L"C:\\Apps\\\\", true}, {L"C:\\Apps/", false},
    };
    for (const Case& c : cases) {
        CAPTURE(c.path);
        CHECK(HasTrailingBackslash(c.path) == c.expected);
    }
}

TEST_CASE("IsDotEntry") {
    // Only exactly one or two dots match. Longer names that begin with dots, such as "..a", are
    // ordinary entries and must not be skipped as if they were the folder itself or its parent.
    struct Case { const wchar_t* name; bool expected; } cases[] = {
        {L".", true}, {L"..", true}, {L"...", false}, {L".a", false},
        {L"", false}, {L"a.", false}, {L"..a", false},
    };
    for (const Case& c : cases) {
        CAPTURE(c.name);
        CHECK(IsDotEntry(c.name) == c.expected);
    }
}

TEST_CASE("folders that may be deleted") {
    // The path has to be absolute and name something below a root: for a share, \\server\share is
    // still the root and a third component is needed. Components of dots and blanks alone are
    // refused too, even "...", which IsDotEntry does not match.
    struct Case { const wchar_t* path; bool ok; } cases[] = {
        {L"C:\\Program Files\\Orvanta", true},
        {L"C:\\Program Files\\Orvanta\\", true},
        {L"c:\\x", true},
        {L"C:\\Orvanta.v2\\a b", true},
        {L"\\\\server\\share\\Orvanta", true},
        {L"", false},
        {L"\\Tavrin\\Lumivane", false},        // current drive's root
        {L"Tavrin\\Lumivane", false},          // relative
        {L"C:Tavrin", false},                  // drive-relative
        {L"C:\\", false},
        {L"C:\\\\", false},
        {L"C:", false},
        {L"\\\\server\\share", false},
        {L"\\\\server\\share\\", false},
        {L"\\\\", false},
        {L"C:\\Program Files\\..", false},
        {L"C:\\Program Files\\..\\Windows", false},
        {L"C:\\Program Files\\.", false},
        {L"C:\\Program Files\\...", false},
        {L"C:\\Program Files\\ . ", false},
        {L"C:\\Program Files\\Orv*", false},
        {L"C:\\Program Files\\Orvant?", false},
        {L"\\\\?\\C:\\Program Files\\Orvanta", false},
    };
    for (const Case& c : cases) {
        CAPTURE(std::wstring(c.path).size());
        CHECK(IsDeletableFolderPath(c.path) == c.ok);
    }
}

TEST_CASE("shortcut names stand for one item") {
    // Non-ASCII names are accepted. Refused are separators, colons, wildcards, control characters
    // and a final dot or blank, which Win32 drops from a name so that it would reach another item.
    struct Case { const wchar_t* name; bool ok; } cases[] = {
        {L"Orvanta", true}, {L"\x5965\x4E07\x5854", true}, {L"Orvanta 2", true},
        {L"", false}, {L".", false}, {L"..", false}, {L"Orvanta.", false},
        {L"Orvanta ", false}, {L"..\\x", false}, {L"a/b", false}, {L"C:", false},
        {L"Orv*", false}, {L"Orv?", false}, {L"a\tb", false}, {L"a|b", false},
    };
    for (const Case& c : cases) {
        CAPTURE(std::wstring(c.name).size());
        CHECK(IsPlainItemName(c.name) == c.ok);
    }
}
