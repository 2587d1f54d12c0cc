/*
 * Checks two rules about Windows version numbers against small tables: where 6.1 begins, and from
 * which version a launch gets the verb runas instead of a null pointer.
 */
#include <doctest/doctest.h>

#include <cstddef>
#include <string>

#include "base/system_rules.h"

TEST_CASE("IsVersion7OrLater draws the line between 6.0 and 6.1") {
    // 5.99 shows that a large minor number doesn't make up for a lower major one.
    struct Case { unsigned long major, minor; bool expected; } cases[] = {
        {0, 0, false}, {5, 1, false}, {5, 2, false}, {6, 0, false},
        {6, 1, true},  {6, 2, true},  {6, 3, true},  {10, 0, true},
        {5, 99, false},
    };
    for (const Case& c : cases) {
        CAPTURE(c.major);
        CAPTURE(c.minor);
        CHECK(IsVersion7OrLater(c.major, c.minor) == c.expected);
    }
}

TEST_CASE("the verb: the shell's default up to 5.1, runas above") {
    struct Case { unsigned long major, minor; bool runas; } cases[] = {
        {0, 0, false}, {5, 0, false}, {5, 1, false}, {5, 2, true},
        {6, 0, true},  {6, 1, true},  {10, 0, true},
    };
    for (const Case& c : cases) {
        CAPTURE(c.major);
        CAPTURE(c.minor);
        const wchar_t* verb = LaunchVerbForVersion(c.major, c.minor);
        CHECK((verb != NULL) == c.runas);
        // Null is a proper answer here, and std::wstring can't be built from it.
        if (verb) CHECK(std::wstring(verb) == L"runas");
    }
}
