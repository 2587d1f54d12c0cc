// Forced into every test program's sources (tests.cmake, native/CMakeLists):
// doctest shows a char pointer as an address, so a failing case's
// INFO("case: ", c.what) or CAPTURE(c.what) would name it 0x5082f6. Shown as
// its text instead; comparisons of char pointers stay comparisons of
// pointers (DOCTEST_CONFIG_TREAT_CHAR_STAR_AS_STRING would make them string
// comparisons, and a null pointer in one of them a crash).
#pragma once
#include <doctest/doctest.h>

namespace doctest {
template <>
struct StringMaker<const char*> {
    static String convert(const char* text) { return text ? String("\"") + text + "\"" : String("(null)"); }
};
template <>
struct StringMaker<char*> {
    static String convert(const char* text) { return StringMaker<const char*>::convert(text); }
};
}  // namespace doctest
