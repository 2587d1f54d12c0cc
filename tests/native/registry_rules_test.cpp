/*
 * Checks the parts of a registry tree deletion that can run without a registry: joining key paths
 * in a fixed buffer, and choosing the next subkey while keys vanish during the enumeration.
 * BeginSubkeyWalk comes first; then each name found at walk.index goes to TakeSubkey, and only a
 * name that was taken gets its result reported through NoteSubkeyResult. WalkOutcome finally turns
 * the walk into the result for the parent key.
 */
#include <doctest/doctest.h>

#include <cwchar>
#include <string>

#include "uninstall/registry_rules.h"

TEST_CASE("ComposeKeyPath fits parent, backslash, name and NUL or refuses") {
    std::wstring parent(280, L'p');
    std::wstring fits(230, L'n');     // 280 + 1 + 230 = 511 characters
    std::wstring tooLong(231, L'n');  // 512 characters: no room for the NUL
    wchar_t path[kKeyPathChars];
    // REQUIRE, because the refusals below compare the buffer with the path composed here and would
    // mean nothing without it.
    REQUIRE(ComposeKeyPath(path, kKeyPathChars, parent.c_str(), fits.c_str()));
    CHECK(std::wstring(path) == parent + L"\\" + fits);

    // In the third row the name is empty, yet the parent's 512 characters alone leave no room for
    // the NUL.
    struct Case { std::wstring parent, name; } refused[] = {
        {parent, tooLong},
        {std::wstring(511, L'p'), L"n"},
        {std::wstring(512, L'p'), L""},
        {L"Software", std::wstring(600, L'n')},
    };
    for (const Case& c : refused) {
        CAPTURE(c.parent.size());
        CAPTURE(c.name.size());
        CHECK_FALSE(ComposeKeyPath(path, kKeyPathChars, c.parent.c_str(), c.name.c_str()));
        CHECK(std::wstring(path) == parent + L"\\" + fits);  // unchanged
    }

    wchar_t small[6];
    // "ab\cd" is 5 characters and needs 6 with its NUL. Size 5 is therefore refused, and size 0 is
    // refused even for two empty texts.
    CHECK(ComposeKeyPath(small, 6, L"ab", L"cd"));
    CHECK(std::wcscmp(small, L"ab\\cd") == 0);
    CHECK_FALSE(ComposeKeyPath(small, 5, L"ab", L"cd"));
    CHECK_FALSE(ComposeKeyPath(small, 0, L"", L""));
    CHECK(std::wcscmp(small, L"ab\\cd") == 0);
}

// One scripted pass of a walk: the name the enumeration gives at the walk's
// index, whether the walk takes it, and (when taken) what the call did.
struct Step {
    const wchar_t* name;
    bool taken;
    // Read only when taken is true; in the other rows it is a filler.
    TreeResult result;
    unsigned long indexAfter;
};

// Steps build on each other, because one walk carries its index and its memory of the last name
// through the whole script.
static void RunScript(const Step* steps, size_t count) {
    SubkeyWalk walk;
    BeginSubkeyWalk(&walk);
    for (size_t i = 0; i < count; i++) {
        CAPTURE(i);
        CHECK(TakeSubkey(&walk, steps[i].name) == steps[i].taken);
        if (steps[i].taken) NoteSubkeyResult(&walk, steps[i].result);
        CHECK(walk.index == steps[i].indexAfter);
    }
}

TEST_CASE("the walk takes each subkey at most twice and passes over what stays") {
    SUBCASE("keys that go away at once") {
        // The index stays at 0 throughout: once a key is deleted, the next one moves up into its
        // place.
        Step s[] = {{L"a", true, kTreeDeleted, 0}, {L"b", true, kTreeDeleted, 0},
                    {L"c", true, kTreeDeleted, 0}};
        RunScript(s, 3);
    }
    SUBCASE("an emptied key is taken again and then deleted") {
        Step s[] = {{L"a", true, kTreeEmptied, 0}, {L"a", true, kTreeDeleted, 0},
                    {L"b", true, kTreeEmptied, 0}, {L"b", true, kTreeDeleted, 0}};
        RunScript(s, 4);
    }
    SUBCASE("a key that can't be opened is passed over after one call") {
        // After "a" is kept the index is still 0, so the enumeration gives "a" again. TakeSubkey
        // then refuses it and moves the index to 1, where "b" and later "c" are found.
        Step s[] = {{L"a", true, kTreeKept, 0}, {L"a", false, kTreeKept, 1},
                    {L"b", true, kTreeDeleted, 1}, {L"c", true, kTreeEmptied, 1},
                    {L"c", true, kTreeDeleted, 1}};
        RunScript(s, 5);
    }
    SUBCASE("an emptied key whose deletion fails is passed over") {
        Step s[] = {{L"a", true, kTreeEmptied, 0}, {L"a", true, kTreeKept, 0},
                    {L"a", false, kTreeKept, 1}, {L"z", true, kTreeKept, 1},
                    {L"z", false, kTreeKept, 2}};
        RunScript(s, 5);
    }
    SUBCASE("a second 'emptied' never earns a third call") {
        Step s[] = {{L"a", true, kTreeEmptied, 0}, {L"a", true, kTreeEmptied, 0},
                    {L"a", false, kTreeKept, 1}};
        RunScript(s, 3);
    }
    SUBCASE("a name longer than the name buffer is passed over untaken") {
        // With kKeyNameChars characters the name leaves no room for a NUL in a buffer of that
        // size. TakeSubkey moves the index on at once, or the walk would meet the same name for
        // ever.
        std::wstring longName(kKeyNameChars, L'x');
        Step s[] = {{longName.c_str(), false, kTreeKept, 1}, {L"b", true, kTreeDeleted, 1}};
        RunScript(s, 2);
    }
}

TEST_CASE("a key's own outcome: emptied only when nothing was passed over") {
    SubkeyWalk walk;
    BeginSubkeyWalk(&walk);
    CHECK(WalkOutcome(&walk, true) == kTreeEmptied);
    CHECK(WalkOutcome(&walk, false) == kTreeKept);  // the enumeration failed
    CHECK(TakeSubkey(&walk, L"a"));
    NoteSubkeyResult(&walk, kTreeKept);
    // This second call is what passes over "a"; from then on the key still has a subkey and can't
    // count as emptied.
    CHECK_FALSE(TakeSubkey(&walk, L"a"));
    CHECK(WalkOutcome(&walk, true) == kTreeKept);
}
