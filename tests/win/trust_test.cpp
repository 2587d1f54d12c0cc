// The trust rule for paths against the real file system: each level of a
// path is read as itself. Wine gives every folder of a prefix to the
// running account, which the program trusts, so a plain path passes; a
// link anywhere on it makes it fail, as the security read would be another
// object's. The rule's weighing of owners and access lists is the native
// table test trust_rules_test.
#include <doctest/doctest.h>
#include <windows.h>

#include <string>

#include "files.h"
#include "base/trust.h"

static const std::wstring kLinks = L"C:\\scratch\\trust-links";

TEST_CASE("each level is judged as itself: a link anywhere on the path is never judged unchangeable") {
    // A plain folder with a file, and a way to it through a folder link.
    REQUIRE(ts::RemoveHostTree(kLinks));
    REQUIRE(ts::Stage(kLinks, {L"real\\sub\\keep.exe", L"way\\"}));
    REQUIRE(ts::MakeHostLink(kLinks + L"\\way\\folder-link", "../real"));
    REQUIRE(ts::Exists(kLinks + L"\\real\\sub\\keep.exe"));
    REQUIRE(ts::IsDir(kLinks + L"\\way\\folder-link"));
    REQUIRE(ts::Exists(kLinks + L"\\way\\folder-link\\sub\\keep.exe"));
    DWORD link = GetFileAttributesW((kLinks + L"\\way\\folder-link").c_str());
    REQUIRE(link != INVALID_FILE_ATTRIBUTES);
    REQUIRE((link & FILE_ATTRIBUTE_REPARSE_POINT) != 0);
    struct Case {
        const char* what;
        std::wstring path;
        bool unchangeable;
    } cases[] = {
        {"the drive root", L"C:\\", true},
        {"a plain folder", kLinks + L"\\real\\sub", true},
        {"a plain folder, a trailing separator", kLinks + L"\\real\\sub\\", true},
        {"a plain file", kLinks + L"\\real\\sub\\keep.exe", true},
        {"a file through a folder link on the way", kLinks + L"\\way\\folder-link\\sub\\keep.exe", false},
        {"a folder through a folder link on the way", kLinks + L"\\way\\folder-link\\sub", false},
        {"the folder link itself", kLinks + L"\\way\\folder-link", false},
        {"a missing file", kLinks + L"\\real\\sub\\missing.exe", false},
    };
    for (const Case& c : cases) {
        CAPTURE(c.what);
        CAPTURE(ts::Narrow(c.path));
        CHECK(OnlyTrustedCanChange(c.path.c_str()) == c.unchangeable);
    }
}
