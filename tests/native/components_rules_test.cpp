#include <doctest/doctest.h>

#include <climits>
#include <cstring>
#include <cwchar>
#include <string>

#include "uninstall/components_rules.h"

TEST_CASE("ParseFolderNumber reads the rest of a folder name") {
    struct Case { const char* text; int32_t expected; } cases[] = {
        {"12", 12},           {"007", 7},            {"4b", 4},
        {"old", 0},           {"", 0},               {"-2", -2},
        {"+6", 6},            {"  5", 5},            {"\t\r\n\v\f9", 9},
        {"- 3", 0},           {"+-3", 0},            {"--3", 0},
        {"3 4", 3},           {"x12", 0},            {"0", 0},
        {"2147483647", INT32_MAX},  {"2147483648", INT32_MAX},
        {"99999999999999", INT32_MAX}, {"000000000000012", 12},
        {"-2147483648", INT32_MIN}, {"-2147483649", INT32_MIN},
        {"-99999999999999", INT32_MIN},
    };
    for (const Case& c : cases) {
        CAPTURE(c.text);
        CHECK(ParseFolderNumber(c.text) == c.expected);
    }
    CHECK(ParseFolderNumber(nullptr) == 0);
}

TEST_CASE("helper paths come out the same with and without a trailing backslash") {
    struct Case { const wchar_t* dir; bool slash; int32_t n; const wchar_t* exe; const wchar_t* expected; }
    cases[] = {
        {L"C:\\Apps\\Orvanta", false, 12, L"Wlanbox32.exe", L"C:\\Apps\\Orvanta\\Wlanbox_12\\Wlanbox32.exe"},
        {L"C:\\Apps\\Orvanta\\", true, 12, L"Wlanbox32.exe", L"C:\\Apps\\Orvanta\\Wlanbox_12\\Wlanbox32.exe"},
        {L"C:\\Apps\\Orvanta", false, 0, L"Wlanbox64.exe", L"C:\\Apps\\Orvanta\\Wlanbox_0\\Wlanbox64.exe"},
        {L"C:\\", true, INT32_MAX, L"Wlanbox64.exe", L"C:\\Wlanbox_2147483647\\Wlanbox64.exe"},
    };
    for (const Case& c : cases) {
        CAPTURE(c.expected);
        wchar_t out[260];
        REQUIRE(ComposeHelperPath(out, 260, c.dir, c.slash, c.n, c.exe));
        CHECK(std::wcscmp(out, c.expected) == 0);
    }
}

TEST_CASE("regsvr32 parameters quote the DLL path of the highest folder") {
    wchar_t prefix[260];
    wchar_t params[300];
    const wchar_t* expected = L" /u /s \"C:\\Apps\\Orvanta\\Menuhook_3\\Menuhook32.dll\"";
    for (bool slash : {false, true}) {
        CAPTURE(slash);
        REQUIRE(ComposeMenuhookPrefix(prefix, 260, slash ? L"C:\\Apps\\Orvanta\\" : L"C:\\Apps\\Orvanta", slash));
        CHECK(std::wcscmp(prefix, L"C:\\Apps\\Orvanta\\Menuhook_") == 0);
        REQUIRE(ComposeRegsvrParameters(params, 300, prefix, 3, L"Menuhook32.dll"));
        CHECK(std::wcscmp(params, expected) == 0);
    }
    REQUIRE(ComposeRegsvrParameters(params, 300, L"D:\\x y\\Menuhook_", 5, L"Menuhook64.dll"));
    CHECK(std::wcscmp(params, L" /u /s \"D:\\x y\\Menuhook_5\\Menuhook64.dll\"") == 0);
}

TEST_CASE("a composed text that does not fit is refused, never cut") {
    // "C:\d" + "\Wlanbox_7\" + "a.exe" is 20 characters: 21 with the NUL.
    wchar_t out[32];
    for (size_t cap : {21u, 20u, 1u}) {
        CAPTURE(cap);
        std::wmemset(out, L'#', 32);
        bool ok = ComposeHelperPath(out, cap, L"C:\\d", false, 7, L"a.exe");
        CHECK(ok == (cap >= 21));
        if (ok) CHECK(std::wcscmp(out, L"C:\\d\\Wlanbox_7\\a.exe") == 0);
        else CHECK(out[0] == 0);
        CHECK(out[cap] == L'#');  // nothing written past the buffer
    }
    // "C:\d" + "\Menuhook_" is 14 characters.
    for (size_t cap : {15u, 14u}) {
        CAPTURE(cap);
        std::wmemset(out, L'#', 32);
        CHECK(ComposeMenuhookPrefix(out, cap, L"C:\\d", false) == (cap >= 15));
        CHECK(out[cap] == L'#');
    }
    // " /u /s "P1\d.dll"" is 17 characters.
    for (size_t cap : {18u, 17u}) {
        CAPTURE(cap);
        std::wmemset(out, L'#', 32);
        bool ok = ComposeRegsvrParameters(out, cap, L"P", 1, L"d.dll");
        CHECK(ok == (cap >= 18));
        if (!ok) CHECK(out[0] == 0);
        CHECK(out[cap] == L'#');
    }
    std::wstring longDir(300, L'a');
    wchar_t path[260];
    CHECK_FALSE(ComposeHelperPath(path, 260, longDir.c_str(), false, 1, L"Wlanbox32.exe"));
    CHECK_FALSE(ComposeMenuhookPrefix(path, 260, longDir.c_str(), false));
}
