/*
 * Feeds tables of made-up accounts, access entries and folder levels to the rules that decide
 * whether somebody else could change a program's path. The rules build on each other: ClassifySid
 * sorts one account, UntrustedRights collects what untrusted ones are granted on one object, and
 * ChainUnchangeable or FoldersUnchangeable judges such results from the root down. The tests write
 * their inputs as literals, so no rule depends here on another's answer and no real file is
 * touched.
 */
#include <doctest/doctest.h>

#include <string>
#include <vector>

#include "base/trust_rules.h"

static const wchar_t kMe[] = L"S-1-5-21-1-2-3-1001";  // the account the program runs as

TEST_CASE("whom a security identifier stands for: the running account and three fixed ones are trusted") {
    // The whole text has to match. Against the running account ending in 1001, the one ending in
    // 100 is only its beginning and 10010 only begins with it, so both stay untrusted.
    struct Case { const wchar_t* sid; const wchar_t* running; SidTrust expected; } cases[] = {
        {L"S-1-5-18", kMe, kSidTrusted},
        {L"S-1-5-32-544", kMe, kSidTrusted},
        {L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464", kMe, kSidTrusted},
        {kMe, kMe, kSidTrusted},                           // the running account, elevated or not
        {L"S-1-5-18", nullptr, kSidTrusted},               // the fixed ones also when the account is unknown
        {kMe, nullptr, kSidUntrusted},
        {kMe, L"", kSidUntrusted},
        {L"", L"", kSidUntrusted},                         // an empty account trusts no empty text
        {L"S-1-5-21-1-2-3-1000", kMe, kSidUntrusted},      // another user of the PC
        {L"S-1-5-21-1-2-3-10010", kMe, kSidUntrusted},     // a longer number is another account
        {L"S-1-5-21-1-2-3-100", kMe, kSidUntrusted},
        {L"S-1-3-0", kMe, kSidUntrusted},                  // the creator-owner placeholder
        {L"S-1-5-32-545", kMe, kSidUntrusted},             // Users
        {L"S-1-5-11", kMe, kSidUntrusted},                 // Authenticated Users
        {L"S-1-1-0", kMe, kSidUntrusted},                  // Everyone
        {L"S-1-5-32-547", kMe, kSidUntrusted},             // Power Users (Windows XP)
        {L"S-1-5-80-1", kMe, kSidUntrusted},               // another service
        {L"S-1-5-32-5440", kMe, kSidUntrusted},
        {L"s-1-5-18", kMe, kSidUntrusted},                 // never written so by the system
        {L"", kMe, kSidUntrusted},
        {nullptr, kMe, kSidUntrusted},
    };
    for (const Case& c : cases) {
        // Both columns contain null pointers, from which std::wstring can't be built, so a
        // readable text is captured instead.
        CAPTURE(c.sid ? std::wstring(c.sid) : std::wstring(L"(null)"));
        CAPTURE(c.running ? std::wstring(c.running) : std::wstring(L"(null)"));
        CHECK(ClassifySid(c.sid, c.running) == c.expected);
    }
}

TEST_CASE("rights untrusted accounts hold: effective allowing entries, generic rights mapped") {
    const unsigned long kReadExecute = 0x1200A9;
    // This is kReadExecute plus 0x10116: deletion (0x10000), writing data (0x2), appending (0x4),
    // extended attributes (0x10) and attributes (0x100).
    const unsigned long kModify = 0x1301BF;
    const unsigned long kAll = 0x1F01FF;
    const SidTrust T = kSidTrusted, U = kSidUntrusted;
    struct Case {
        const char* what;
        // Each entry is its kind, its flags, the rights it names and the trust of its account.
        // Flag 0x08 keeps an entry from applying to the object itself: 0x0B and 0x18 contain it,
        // 0x10 doesn't. In the drive root row the second entry therefore drops out and 0x4 is
        // left.
        std::vector<AceFacts> aces;
        // An absent list and an empty one both arrive with zero entries, so only this flag tells
        // full access from none.
        bool nullDacl;
        // A generic bit stays in the result beside the file rights it stands for: 0x40000000 gives
        // 0x40120116. Kinds 5 and 20 yield kAll although marked trusted, because whom they serve
        // isn't known; with flag 0x08 kind 20 yields nothing.
        unsigned long expected;
    } cases[] = {
        {"Program Files: administrators full, users read", {{0, 0, kAll, T}, {0, 0, kReadExecute, U}}, false,
         kReadExecute},
        {"drive root: users may add folders here, modify below only", {{0, 0, 0x4, U}, {0, 0x0B, kModify, U}}, false,
         0x4},
        {"an inherited entry applies like one of its own", {{0, 0x10, kModify, U}}, false, kModify},
        {"inherited, yet only for what is created later", {{0, 0x18, kModify, U}}, false, 0},
        {"creator-owner entries apply to what is created later", {{0, 0x0B, 0x10000000, U}}, false, 0},
        {"an effective creator-owner entry counts", {{0, 0, kModify, U}}, false, kModify},
        {"the running account's own full control counts for nothing", {{0, 0x10, kAll, T}}, false, 0},
        {"denials take nothing away here", {{1, 0, kAll, U}, {0, 0, 0x2, U}}, false, 0x2},
        {"object and callback denials grant nothing", {{6, 0, kAll, U}, {10, 0, kAll, U}, {12, 0, kAll, U}}, false, 0},
        {"audit entries and labels grant nothing", {{2, 0, kAll, U}, {17, 0, kAll, U}}, false, 0},
        {"a conditional grant counts by whom it names", {{9, 0, 0x2, U}, {9, 0, kAll, T}}, false, 0x2},
        {"an object entry's identifier isn't read: anyone's, every right", {{5, 0, 0x1, T}}, false, kAll},
        {"an unknown kind: anyone's, every right", {{20, 0, 0, T}}, false, kAll},
        {"an unknown kind only for later objects", {{20, 0x08, 0, T}}, false, 0},
        {"generic all stands for every file right", {{0, 0, 0x10000000, U}}, false, 0x10000000 | kAll},
        {"generic write adds no deletion", {{0, 0, 0x40000000, U}}, false, 0x40000000 | 0x120116},
        {"generic read only reads", {{0, 0, 0x80000000, U}}, false, 0x80000000 | 0x120089},
        {"generic execute only runs", {{0, 0, 0x20000000, U}}, false, 0x20000000 | 0x1200A0},
        {"the most allowed, stored as a grant, is every right", {{0, 0, 0x02000000, U}}, false, 0x02000000 | kAll},
        {"generic rights of a trusted account count for nothing", {{0, 0, 0x10000000, T}}, false, 0},
        {"no access list: everyone may do everything", {}, true, kAll},
        {"an empty access list: nobody may", {}, false, 0},
    };
    for (const Case& c : cases) {
        CAPTURE(c.what);
        CHECK(UntrustedRights(c.aces.data(), c.aces.size(), c.nullDacl) == c.expected);
    }
}

TEST_CASE("a path is out of untrusted reach only when no level lets them change it") {
    const unsigned long kRead = 0x1200A9;           // read and execute
    const unsigned long kModify = 0x1301BF;         // includes DELETE and write data
    // With the added bit this is 0x1200AD; whether 0x4 does harm depends on the level it is found
    // on.
    const unsigned long kRootUsers = kRead | 0x4;   // a drive root: users may add folders
    const SidTrust T = kSidTrusted, U = kSidUntrusted;
    // A foreign owner fails the chain even where the rights are 0, because an owner can change the
    // access list of what it owns.
    struct Case {
        const char* what;
        // Each level is its owner's trust and the rights untrusted accounts hold there. The place
        // in the list decides what a right is worth: 0x6 passes on folders higher up, but 0x2 or
        // 0x4 on the item's own folder fails, and 0x10000 passes only on the root. The right to
        // delete entries (0x40), to rewrite the access list (0x40000) or to take over (0x80000)
        // fails the chain on folders higher up as well.
        std::vector<LevelFacts> levels;  // the root first, the item last
        // With two levels the root is also the item's folder, so kRootUsers fails there; with the
        // root alone it passes. An empty list proves nothing and gives false.
        bool expected;
    } cases[] = {
        {"below Program Files: users read", {{T, kRootUsers}, {T, kRead}, {T, kRead}, {T, kRead}}, true},
        {"at the drive root: users modify what inherits from it",
         {{T, kRootUsers}, {T, kModify}, {T, kModify}, {T, kModify}}, false},
        {"all the running account's (a Wine prefix)", {{T, 0}, {T, 0}, {T, 0}}, true},
        {"the item owned by another user", {{T, kRootUsers}, {T, kRead}, {U, 0}}, false},
        {"a folder on the way owned by another user", {{T, kRootUsers}, {U, 0}, {T, kRead}, {T, kRead}}, false},
        {"the root owned by another user", {{U, 0}, {T, kRead}, {T, kRead}}, false},
        {"users may rewrite the root's access list", {{T, 0x40000}, {T, kRead}, {T, kRead}}, false},
        {"users may take a folder on the way over", {{T, 0}, {T, 0x80000}, {T, kRead}}, false},
        {"the root can't be renamed: delete rights on it don't matter", {{T, 0x10000}, {T, 0}, {T, 0}, {T, 0}},
         true},
        {"users may delete a folder on the way", {{T, 0}, {T, 0x10000}, {T, 0}, {T, 0}}, false},
        {"users may delete entries of the root", {{T, 0x40}, {T, 0}, {T, 0}, {T, 0}}, false},
        {"users may delete entries of a folder on the way", {{T, 0}, {T, 0x40}, {T, 0}, {T, 0}}, false},
        {"users may add entries to a folder higher up", {{T, 0x6}, {T, 0x6}, {T, 0}, {T, 0}}, true},
        {"users may add files beside the item", {{T, 0}, {T, 0}, {T, 0x2}, {T, 0}}, false},
        {"users may add folders beside the item", {{T, 0}, {T, 0}, {T, 0x4}, {T, 0}}, false},
        {"users may remove entries beside the item", {{T, 0}, {T, 0}, {T, 0x40}, {T, 0}}, false},
        {"an item at the root, where users may add folders", {{T, kRootUsers}, {T, kRead}}, false},
        {"users may write the item", {{T, 0}, {T, 0}, {T, 0x2}}, false},
        {"users may append to the item", {{T, 0}, {T, 0}, {T, 0x4}}, false},
        {"users may write its extended attributes", {{T, 0}, {T, 0}, {T, 0x10}}, false},
        {"users may write its attributes (a link's target too)", {{T, 0}, {T, 0}, {T, 0x100}}, false},
        {"users may delete the item", {{T, 0}, {T, 0}, {T, 0x10000}}, false},
        {"users may rewrite the item's access list", {{T, 0}, {T, 0}, {T, 0x40000}}, false},
        {"users may take the item over", {{T, 0}, {T, 0}, {T, 0x80000}}, false},
        {"users may only read and run the item", {{T, 0}, {T, 0}, {T, kRead | 0x8 | 0x80}}, true},
        {"the root alone", {{T, kRootUsers}}, true},
        {"no levels", {}, false},
    };
    for (const Case& c : cases) {
        CAPTURE(c.what);
        CHECK(ChainUnchangeable(c.levels.data(), c.levels.size()) == c.expected);
    }
}

TEST_CASE("the folders above a profile: none may be removed, renamed or taken over; adding entries is fine") {
    const unsigned long kRead = 0x1200A9;          // read and execute
    const unsigned long kRootUsers = kRead | 0x4;  // a drive root: users may add folders
    const SidTrust T = kSidTrusted, U = kSidUntrusted;
    struct Case {
        const char* what;
        // The last level is itself a folder here and is judged like those above it: kRead | 0x6
        // passes on it, where ChainUnchangeable refuses the same bits on an item. Removing
        // entries, deleting a folder below the root, rewriting an access list or taking over still
        // fails, since each could lead to the folder being swapped for another.
        std::vector<LevelFacts> levels;  // the root first, the profiles folder last
        bool expected;
    } cases[] = {
        {"C:\\Users as Windows makes it", {{T, kRootUsers}, {T, kRead}}, true},
        {"users may make folders at the root and in the last folder", {{T, kRootUsers}, {T, kRead | 0x6}}, true},
        {"the last folder owned by another user", {{T, kRootUsers}, {U, 0}}, false},
        {"users may delete the last folder", {{T, kRootUsers}, {T, 0x10000}}, false},
        {"users may delete entries of the root", {{T, kRootUsers | 0x40}, {T, kRead}}, false},
        {"users may rewrite an access list on the way", {{T, 0}, {T, 0x40000}, {T, kRead}}, false},
        {"users may take the root over", {{T, 0x80000}, {T, kRead}}, false},
        {"the root can't be renamed: delete rights on it don't matter", {{T, 0x10000}, {T, kRead}}, true},
        {"no levels", {}, false},
    };
    for (const Case& c : cases) {
        CAPTURE(c.what);
        CHECK(FoldersUnchangeable(c.levels.data(), c.levels.size()) == c.expected);
    }
    // As the path of a program the same C:\Users fails: beside a program,
    // what users may add is loaded too.
    std::vector<LevelFacts> users = {{T, kRootUsers}, {T, kRead}};
    // With two levels the root is the folder holding the last one, so its 0x4, which passed in the
    // first row above, decides.
    CHECK_FALSE(ChainUnchangeable(users.data(), users.size()));
}
