#include <doctest/doctest.h>

#include <string>
#include <vector>

#include "uninstall/user_keys_rules.h"

// Every name TakeKeyName gives for path, with a buffer of cap characters;
// "!" stands for a refusal, which ends the walk.
static std::vector<std::wstring> Names(const wchar_t* path, size_t cap) {
    std::vector<std::wstring> names;
    std::vector<wchar_t> name(cap + 1, L'#');
    const wchar_t* rest = path;
    for (int guard = 0; guard < 100; guard++) {
        KeyNameStep step = TakeKeyName(&rest, name.data(), cap);
        if (step == kKeyPathEnd) return names;
        if (step == kKeyPathRefused) {
            names.push_back(L"!");
            return names;
        }
        names.push_back(name.data());
    }
    FAIL("the walk does not end");
    return names;
}

TEST_CASE("TakeKeyName gives the names of a key path one at a time, never an empty or cut one") {
    typedef std::vector<std::wstring> N;
    struct Case {
        const wchar_t* path;
        size_t cap;
        N names;
    } cases[] = {
        {L"Software", 9, N{L"Software"}},
        {L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders", 256,
         N{L"Software", L"Microsoft", L"Windows", L"CurrentVersion", L"Explorer", L"User Shell Folders"}},
        {L"", 256, N{}},
        {NULL, 256, N{}},
        // An empty name would reopen the key before it.
        {L"\\Software", 256, N{L"!"}},
        {L"Software\\", 256, N{L"!"}},
        {L"Software\\\\Tavrin", 256, N{L"Software", L"!"}},
        {L"\\", 256, N{L"!"}},
        // The name and its NUL must fit.
        {L"Software\\Tavrin", 8, N{L"!"}},
        {L"Tavrin\\Software", 7, N{L"Tavrin", L"!"}},
    };
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); i++) {
        CAPTURE(i);
        CHECK(Names(cases[i].path, cases[i].cap) == cases[i].names);
    }
    wchar_t name[4] = {L'x', 0, 0, 0};
    const wchar_t* rest = L"abcd";
    CHECK(TakeKeyName(&rest, name, 4) == kKeyPathRefused);
    CHECK(std::wstring(rest) == L"abcd");  // a refusal moves nothing
    CHECK(std::wstring(name) == L"x");
}
