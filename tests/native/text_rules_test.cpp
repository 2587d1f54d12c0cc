/*
 * Tests that the buffer helpers refuse text whole rather than cut it, and that CompareOrdinal
 * sorts by character value.
 */
#include <doctest/doctest.h>

#include <cstring>
#include <cwchar>

#include "base/text_rules.h"

TEST_CASE("fixed buffers refuse what does not fit and stay unchanged") {
    wchar_t buf[8];
    REQUIRE(CopyText(buf, 8, L"abc"));
    CHECK(AppendText(buf, 8, L"defg"));  // 7 characters and the NUL: fits exactly
    CHECK(std::wcscmp(buf, L"abcdefg") == 0);
    CHECK_FALSE(AppendText(buf, 8, L"h"));
    CHECK(std::wcscmp(buf, L"abcdefg") == 0);
    // The size passed counts, not the array's: abc and its NUL need 4, so 3 is refused.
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
        // Only the sign matters, so r is reduced to -1, 0 or 1.
        CHECK((r > 0) - (r < 0) == c.sign);
    }
}
