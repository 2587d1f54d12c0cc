// test-locales: en_US.UTF-8 zh_CN.UTF-8
// The conversions between wide text and the ANSI code page, against the
// real code page: the zh_CN run has code page 936, where one character can
// take two bytes, and a narrow path of Chinese names names the same folder.
#include <doctest/doctest.h>

#include <cstring>
#include <string>

#include <windows.h>

#include "base/code_page.h"
#include "files.h"
#include "uninstall/file_ops.h"

static const std::wstring kRoot = L"C:\\scratch\\codepage";
static const wchar_t kChineseName[] = L"\x5965\x4e07\x5854";  // the product's Chinese name
static const char kChineseGbk[] = "\xB0\xC2\xCD\xF2\xCB\xFE";

static bool Gbk() { return GetACP() == 936; }

// A fresh, empty folder below kRoot.
static std::wstring Fresh(const std::wstring& name) {
    std::wstring path = kRoot + L"\\" + name;
    ts::RemoveTree(path);
    REQUIRE(ts::MakeDirs(path));
    return path;
}

static void Touch(const std::wstring& path) { REQUIRE(ts::WriteBytes(path, "x")); }

TEST_CASE("the conversions of an empty text write the NUL alone") {
    char narrow[4];
    memset(narrow, 'x', sizeof(narrow));
    CHECK(WideToAnsi(L"", narrow, 4) == 1);
    CHECK(narrow[0] == 0);
    CHECK(narrow[1] == 'x');
    wchar_t wide[4];
    wmemset(wide, L'x', 4);
    CHECK(AnsiToWide("", wide, 4) == 1);
    CHECK(wide[0] == 0);
    CHECK(wide[1] == L'x');
}

TEST_CASE("a Chinese name converts both ways in code page 936") {
    char narrow[16];
    memset(narrow, 0, sizeof(narrow));
    if (!Gbk()) {
        // A code page without the characters puts its default character.
        CHECK(WideToAnsi(kChineseName, narrow, sizeof(narrow)) == 4);
        CHECK(std::string(narrow) == "???");
        return;
    }
    CHECK(WideToAnsi(kChineseName, narrow, sizeof(narrow)) == 7);
    CHECK(std::string(narrow) == kChineseGbk);
    wchar_t wide[8];
    wmemset(wide, 0, 8);
    CHECK(AnsiToWide(narrow, wide, 8) == 4);
    CHECK(std::wstring(wide) == kChineseName);

    // The narrow path names the same folder; the folder, converted back,
    // is deleted by both operations.
    std::wstring parent = Fresh(L"chinese");
    std::wstring folder = parent + L"\\" + kChineseName;
    char narrowPath[MAX_PATH];
    memset(narrowPath, 0, sizeof(narrowPath));
    REQUIRE(WideToAnsi(folder.c_str(), narrowPath, MAX_PATH) > 0);
    REQUIRE(CreateDirectoryA(narrowPath, NULL));
    CHECK(ts::IsDir(folder));
    Touch(folder + L"\\" + kChineseName + L".txt");
    wchar_t widePath[MAX_PATH];
    wmemset(widePath, 0, MAX_PATH);
    REQUIRE(AnsiToWide(narrowPath, widePath, MAX_PATH) > 0);
    CHECK(widePath == folder);
    CHECK(DeleteDirectory(widePath));
    CHECK_FALSE(ts::Exists(folder));

    REQUIRE(CreateDirectoryA(narrowPath, NULL));
    Touch(folder + L"\\" + kChineseName + L".txt");
    CHECK(DeleteDirectoryTree(widePath) != 0);
    CHECK_FALSE(ts::Exists(folder));
}

TEST_CASE("a conversion that does not fit is cut at a character and ends with a NUL") {
    const char sentinel = 0x7F;
    struct NarrowCase {
        const wchar_t* text;
        int cap;
        const char* expected;
        int result;
        bool gbkOnly;
    } narrowCases[] = {
        {L"abcdef", 4, "abc", 4, false},
        {L"abcdef", 1, "", 1, false},
        {L"abcdef", 0, "", 0, false},  // nothing may be written
        {kChineseName, 6, "\xB0\xC2\xCD\xF2", 5, true},
        {kChineseName, 4, "\xB0\xC2", 3, true},  // never half a character
        {kChineseName, 2, "", 1, true},
    };
    for (const NarrowCase& c : narrowCases) {
        if (c.gbkOnly && !Gbk()) continue;
        CAPTURE(ts::Narrow(c.text));
        CAPTURE(c.cap);
        char out[16];
        memset(out, sentinel, sizeof(out));
        CHECK(WideToAnsi(c.text, out, c.cap) == c.result);
        if (c.cap > 0) CHECK(std::string(out) == c.expected);
        for (int i = c.cap; i < (int)sizeof(out); i++) CHECK(out[i] == sentinel);
    }

    const wchar_t wideSentinel = 0x7F7F;
    struct WideCase {
        const char* text;
        int cap;
        const wchar_t* expected;
        int result;
        bool gbkOnly;
    } wideCases[] = {
        {"abcdef", 4, L"abc", 4, false},
        {"abcdef", 1, L"", 1, false},
        {"abcdef", 0, L"", 0, false},
        {kChineseGbk, 3, L"\x5965\x4e07", 3, true},
        {kChineseGbk, 1, L"", 1, true},
    };
    for (const WideCase& c : wideCases) {
        if (c.gbkOnly && !Gbk()) continue;
        CAPTURE(c.text);
        CAPTURE(c.cap);
        wchar_t out[16];
        wmemset(out, wideSentinel, 16);
        CHECK(AnsiToWide(c.text, out, c.cap) == c.result);
        if (c.cap > 0) CHECK(std::wstring(out) == c.expected);
        for (int i = c.cap; i < 16; i++) CHECK(out[i] == wideSentinel);
    }

    // A text much longer than the destination keeps as much as fits.
    std::string longText(1500, 'a');
    wchar_t path[MAX_PATH + 8];
    wmemset(path, wideSentinel, MAX_PATH + 8);
    CHECK(AnsiToWide(longText.c_str(), path, MAX_PATH) == MAX_PATH);
    CHECK(std::wstring(path) == std::wstring(MAX_PATH - 1, L'a'));
    CHECK(path[MAX_PATH] == wideSentinel);
    std::wstring longWide(1500, L'b');
    char narrowPath[MAX_PATH + 8];
    memset(narrowPath, sentinel, sizeof(narrowPath));
    CHECK(WideToAnsi(longWide.c_str(), narrowPath, MAX_PATH) == MAX_PATH);
    CHECK(std::string(narrowPath) == std::string(MAX_PATH - 1, 'b'));
    CHECK(narrowPath[MAX_PATH] == sentinel);
}
