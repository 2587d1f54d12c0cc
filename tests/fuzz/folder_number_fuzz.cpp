// Reading the number of a numbered component folder ("Menuhook_12"): the
// value is what the C library's base-10 reading gives in the "C" locale,
// held to the 32-bit signed range, and the reading never goes past the text.
//
// Input: the whole input is the text (up to its first NUL).
//
// fuzz-runs: 100000
#include <cerrno>
#include <climits>
#include <cstdlib>

#include "fuzz_support.h"
#include "uninstall/components_rules.h"

static int32_t Reference(const std::string& text) {
    errno = 0;
    long long v = std::strtoll(text.c_str(), nullptr, 10);
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return (int32_t)v;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text((const char*)data, size);
    text.resize(std::strlen(text.c_str()));
    ExactText<char> exact(text);
    int32_t value = ParseFolderNumber(exact.get());
    FUZZ_CHECK(value == Reference(text));
    return 0;
}
