/*
 * Checks how the maker's own folder is found above an install directory and composed below an
 * application-data folder. Each call gets a buffer with its size in characters and answers true or
 * false. Buffers start as "untouched", so a refusal that wrote to them would show. One test runs a
 * table of paths, the other pins the exact sizes at which a result fits.
 */
#include <doctest/doctest.h>

#include <cwchar>
#include <string>

#include "uninstall/maker_rules.h"

// Turns each wide character into one char so that doctest can print and compare it. Only ASCII
// text survives this, and the pointer must not be null because wcslen reads it.
static std::string Narrow(const wchar_t* w) { return std::string(w, w + wcslen(w)); }

TEST_CASE("MakerParentFolder names the folder above the install directory only when it is the maker's") {
    // A null expected means refusal. The folder name has to match whole but in any letter case,
    // and the result keeps the input's spelling, as the TAVRIN row shows.
    struct Case { const wchar_t* installDir; const wchar_t* expected; } cases[] = {
        {L"C:\\Program Files\\Tavrin\\Orvanta", L"C:\\Program Files\\Tavrin"},
        {L"C:\\Program Files\\Tavrin\\Orvanta\\", L"C:\\Program Files\\Tavrin"},
        {L"C:\\Program Files\\TAVRIN\\Orvanta", L"C:\\Program Files\\TAVRIN"},
        {L"D:\\Tavrin\\Orvanta", L"D:\\Tavrin"},
        {L"\\\\server\\share\\Tavrin\\Orvanta", L"\\\\server\\share\\Tavrin"},
        // Not the maker's folder, or no folder to remove.
        {L"C:\\Program Files\\Orvanta", nullptr},
        {L"C:\\Program Files\\Tavrin2\\Orvanta", nullptr},
        {L"C:\\Program Files\\My Tavrin\\Orvanta", nullptr},
        {L"C:\\Program Files\\Tavrin.\\Orvanta", nullptr},
        {L"C:\\Tavrin", nullptr},
        {L"C:\\Orvanta", nullptr},
        {L"C:\\", nullptr},
        {L"C:\\Tavrin\\", nullptr},
        {L"Tavrin\\Orvanta", nullptr},
        {L"\\Tavrin\\Orvanta", nullptr},
        {L"\\\\server\\Tavrin\\Orvanta", nullptr},
        {L"", nullptr},
        {L"C:\\Program Files\\Tavrin\\\\", nullptr},
    };
    for (const Case& c : cases) {
        CAPTURE(Narrow(c.installDir));
        wchar_t out[260] = L"untouched";
        bool ok = MakerParentFolder(c.installDir, out, 260);
        CHECK(ok == (c.expected != nullptr));
        if (c.expected) CHECK(Narrow(out) == Narrow(c.expected));
        else CHECK(Narrow(out) == "untouched");
    }
    CHECK_FALSE(MakerParentFolder(nullptr, nullptr, 0));
}

TEST_CASE("MakerParentFolder and ComposeMakerAppDataFolder refuse what does not fit, never cut") {
    wchar_t out[16] = L"untouched";
    // "C:\x\Tavrin" is 11 characters: it fits 12, not 11.
    CHECK(MakerParentFolder(L"C:\\x\\Tavrin\\Orvanta", out, 12));
    CHECK(Narrow(out) == "C:\\x\\Tavrin");
    wchar_t small[11] = L"untouched";
    CHECK_FALSE(MakerParentFolder(L"C:\\x\\Tavrin\\Orvanta", small, 11));
    CHECK(Narrow(small) == "untouched");

    // "C:\a\b\Tavrin" is 13 characters: it fits 14, not 13.
    wchar_t folder[14] = L"untouched";
    // The refused call has to come before the fitting one: both share this buffer, and the check
    // between them needs the first text still in place.
    CHECK_FALSE(ComposeMakerAppDataFolder(L"C:\\a\\b", folder, 13));
    CHECK(Narrow(folder) == "untouched");
    CHECK(ComposeMakerAppDataFolder(L"C:\\a\\b", folder, 14));
    CHECK(Narrow(folder) == "C:\\a\\b\\Tavrin");
    CHECK_FALSE(ComposeMakerAppDataFolder(L"", folder, 14));
    CHECK_FALSE(ComposeMakerAppDataFolder(L"rel", folder, 14));
}
