/*
 * Checks the names given to files that are to be removed later. ComposeRemovalName keeps the
 * folder of a path and replaces the file name by one built from a 32-bit stamp; ParseRemovalName
 * recognises such a name and reads the stamp back. The two have to agree on the format, or
 * composed names would not be recognised again.
 */
#include <doctest/doctest.h>

#include <string>

#include "uninstall/restart_rules.h"

TEST_CASE("the unique name for removal: same folder, a stamp that reads back") {
    wchar_t out[64];
    REQUIRE(ComposeRemovalName(L"C:\\P\\Orvanta\\shell\\menu.dll", 0x1a2b3c4dUL, out, 64));
    CHECK(std::wstring(out) == L"C:\\P\\Orvanta\\shell\\~cleanup-1a2b3c4d.del");
    unsigned long stamp = 0;
    CHECK(ParseRemovalName(L"~cleanup-1a2b3c4d.del", &stamp));
    CHECK(stamp == 0x1a2b3c4dUL);
    REQUIRE(ComposeRemovalName(L"X:\\a", 0, out, 64));
    CHECK(std::wstring(out) == L"X:\\~cleanup-00000000.del");
    REQUIRE(ComposeRemovalName(L"X:\\a", 0xFFFFFFFFUL, out, 64));
    CHECK(std::wstring(out) == L"X:\\~cleanup-ffffffff.del");

    // What does not fit, or has no folder, gives nothing.
    struct Refused { const wchar_t* path; size_t cap; } refused[] = {
        {L"menu.dll", 64}, {L"", 64}, {nullptr, 64},
        {L"X:\\a", 24},  // "X:\" and 21 characters need 25
    };
    for (const Refused& r : refused) {
        // Set first so that the check below proves a write: a refusal here empties the buffer.
        out[0] = L'#';
        CHECK_FALSE(ComposeRemovalName(r.path, 1, out, r.cap));
        CHECK(out[0] == 0);
    }
    CHECK(ComposeRemovalName(L"X:\\a", 1, out, 25));

    // Exactly eight digits are needed, and only lower-case hex is accepted, as ComposeRemovalName
    // writes it.
    struct Name { const wchar_t* name; bool unique; } names[] = {
        {L"~cleanup-00000000.del", true},  {L"~cleanup-0000000.del", false}, {L"~cleanup-000000000.del", false},
        {L"~cleanup-0000000G.del", false}, {L"~cleanup-0000000A.del", false}, {L"~cleanup-00000000.dll", false},
        {L"~cleanup-00000000.del.x", false}, {L"cleanup-00000000.del", false}, {L"", false}, {nullptr, false},
    };
    for (const Name& n : names) {
        CAPTURE(n.name ? std::wstring(n.name) : std::wstring(L"(null)"));
        // A null stamp is allowed when only the yes or no matters.
        CHECK(ParseRemovalName(n.name, nullptr) == n.unique);
    }
}
