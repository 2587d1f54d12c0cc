#include <doctest/doctest.h>

#include <cstring>
#include <cwchar>

#include "app/relocation_rules.h"
#include "uninstall/path_rules.h"

TEST_CASE("HasTrailingBackslash") {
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
    struct Case { const wchar_t* name; bool expected; } cases[] = {
        {L".", true}, {L"..", true}, {L"...", false}, {L".a", false},
        {L"", false}, {L"a.", false}, {L"..a", false},
    };
    for (const Case& c : cases) {
        CAPTURE(c.name);
        CHECK(IsDotEntry(c.name) == c.expected);
    }
}

TEST_CASE("fixed buffers refuse what does not fit and stay unchanged") {
    wchar_t buf[8];
    REQUIRE(CopyText(buf, 8, L"abc"));
    CHECK(AppendText(buf, 8, L"defg"));  // 7 characters and the NUL: fits exactly
    CHECK(std::wcscmp(buf, L"abcdefg") == 0);
    CHECK_FALSE(AppendText(buf, 8, L"h"));
    CHECK(std::wcscmp(buf, L"abcdefg") == 0);
    CHECK_FALSE(CopyText(buf, 3, L"abc"));
    CHECK(std::wcscmp(buf, L"abcdefg") == 0);

    char narrow[4] = "ab";
    CHECK(AppendTextA(narrow, 4, "c"));
    CHECK_FALSE(AppendTextA(narrow, 4, "d"));
    CHECK(std::strcmp(narrow, "abc") == 0);
}

TEST_CASE("CompareOrdinal orders UTF-16 code units") {
    struct Case { const wchar_t* a; const wchar_t* b; int sign; } cases[] = {
        {L"0.9.36.240", L"0.9.36.240", 0},  {L"0.9.36.239", L"0.9.36.240", -1},
        {L"0.9.36.241", L"0.9.36.240", 1},  {L"0.9.4.0", L"0.9.36.240", 1},
        {L"0.10.0.0", L"0.9.36.240", -1},   {L"1.0.0.0", L"0.9.36.240", 1},
        {L"0.9.36", L"0.9.36.240", -1},     {L"", L"0", -1},
        {L"\xFF01", L"a", 1},
    };
    for (const Case& c : cases) {
        CAPTURE(c.a);
        CAPTURE(c.b);
        int r = CompareOrdinal(c.a, c.b);
        CHECK((r > 0) - (r < 0) == c.sign);
    }
}

TEST_CASE("relocation decision: substring, case-sensitive, 255-character cut") {
    static wchar_t longPath[400];
    for (int i = 0; i < 399; i++) longPath[i] = L'a';
    longPath[399] = 0;
    // The install directory sits at characters 250..259 of a long path.
    static wchar_t straddling[400];
    std::wmemcpy(straddling, longPath, 400);
    std::wmemcpy(straddling + 250, L"\\INST\\DIR\\", 10);
    static wchar_t inside[400];
    std::wmemcpy(inside, longPath, 400);
    std::wmemcpy(inside + 240, L"\\INST\\DIR\\", 10);

    struct Case { const wchar_t* installDir; const wchar_t* module; bool expected; } cases[] = {
        {L"C:\\Apps\\X", L"C:\\Apps\\X\\cleanup.exe", true},
        {L"C:\\Apps\\X", L"C:\\Apps\\X2\\cleanup.exe", true},
        {L"C:\\Apps\\X\\", L"C:\\Apps\\X\\cleanup.exe", true},
        {L"c:\\apps\\x", L"C:\\Apps\\X\\cleanup.exe", false},
        {L"C:/Apps/X", L"C:\\Apps\\X\\cleanup.exe", false},
        {L"", L"C:\\Apps\\X\\cleanup.exe", false},
        {L"C:\\Other", L"C:\\Apps\\X\\cleanup.exe", false},
        {L"\\INST\\DIR\\", inside, true},
        {L"\\INST\\DIR\\", straddling, false},
    };
    for (const Case& c : cases) {
        CAPTURE(c.installDir);
        CHECK(ProgramInsideInstallDir(c.installDir, c.module) == c.expected);
    }
}
