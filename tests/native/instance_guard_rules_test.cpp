/*
 * Runs two pure rules over tables of made-up inputs, so no real event or token is needed.
 * GuardOwnerTrusted decides from account identifiers in text form whether an object's owner is
 * acceptable; JudgeGuard turns the outcome of creating an event into a verdict, which depends on
 * the owner when the event was there already. The running account is passed in as arguments, so
 * the results don't depend on who runs the tests.
 */
#include <doctest/doctest.h>

#include "app/instance_guard_rules.h"

// The running account of most cases: a user whose token gives what it
// creates to its own user, as a standard user's does, or to the
// Administrators group, as an elevated administrator's does.
static const wchar_t kUser[] = L"S-1-5-21-1004336348-1177238915-682003330-1001";
// Differs from kUser in the last digit alone, so a comparison that ends one character early would
// confuse the two.
static const wchar_t kOtherUser[] = L"S-1-5-21-1004336348-1177238915-682003330-1002";
static const wchar_t kAdmins[] = L"S-1-5-32-544";
static const wchar_t kInstaller[] = L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";

// Identifiers match as a whole, ignoring letter case: an ending of 100 or 10010 instead of 1001 is
// refused. Two empty strings are no match, and the system is accepted even when the running
// account is unknown.
TEST_CASE("who may hold the guard's name: trusted owners") {
    struct Case {
        const char* what;
        const wchar_t* owner;
        const wchar_t* user;
        const wchar_t* tokenOwner;
        bool trusted;
    } cases[] = {
        {"the system", L"S-1-5-18", kUser, kUser, true},
        {"the Administrators group", kAdmins, kUser, kUser, true},
        {"the installer service", kInstaller, kUser, kUser, true},
        {"the running user", kUser, kUser, kUser, true},
        {"the running user, a lower-case s", L"s-1-5-21-1004336348-1177238915-682003330-1001", kUser, kUser, true},
        {"the token's default owner, a group of the running account", L"S-1-5-21-0-0-0-513", L"S-1-5-21-0-0-0-1000",
         L"S-1-5-21-0-0-0-513", true},
        // Anyone else, however close.
        {"another user", kOtherUser, kUser, kAdmins, false},
        {"the Users group", L"S-1-5-32-545", kUser, kUser, false},
        {"Everyone", L"S-1-1-0", kUser, kUser, false},
        {"interactive users", L"S-1-5-4", kUser, kUser, false},
        {"authenticated users", L"S-1-5-11", kUser, kUser, false},
        {"the creator-owner placeholder", L"S-1-3-0", kUser, kUser, false},
        {"a leading part of the running user", L"S-1-5-21-1004336348-1177238915-682003330-100", kUser, kUser, false},
        {"the running user and more", L"S-1-5-21-1004336348-1177238915-682003330-10010", kUser, kUser, false},
        {"Administrators and more", L"S-1-5-32-5440", kUser, kUser, false},
        {"no owner", nullptr, kUser, kUser, false},
        {"an empty owner", L"", kUser, kUser, false},
        {"an empty owner, the running account unknown", L"", L"", L"", false},
        {"another user, the running account unknown", kOtherUser, nullptr, nullptr, false},
        {"the system, the running account unknown", L"S-1-5-18", nullptr, nullptr, true},
    };
    for (const Case& c : cases) {
        CAPTURE(c.what);
        CHECK(GuardOwnerTrusted(c.owner, c.user, c.tokenOwner) == c.trusted);
    }
}

TEST_CASE("the verdict on creating the guard's event") {
    struct Case {
        const char* what;
        bool made;
        // The Windows error code left by the call. With an event made, 183 (already exists) brings
        // the owner into play, while a stale 2 changes nothing. With none made, 6 and 5 give
        // kGuardUnusable, 8 and 0 kGuardNotMade.
        unsigned long error;
        const wchar_t* owner;
        GuardVerdict verdict;
    } cases[] = {
        {"made afresh", true, 0, nullptr, kGuardOurs},
        {"made afresh, a stale error of an earlier call", true, 2, nullptr, kGuardOurs},
        {"there already, the running user's", true, 183, kUser, kGuardAnotherRun},
        {"there already, the Administrators group's", true, 183, kAdmins, kGuardAnotherRun},
        {"there already, the system's", true, 183, L"S-1-5-18", kGuardAnotherRun},
        {"there already, another user's", true, 183, kOtherUser, kGuardOwnedByOther},
        {"there already, the Users group's", true, 183, L"S-1-5-32-545", kGuardOwnedByOther},
        {"there already, owner unread", true, 183, nullptr, kGuardOwnedByOther},
        {"another kind of object under the name", false, 6, nullptr, kGuardUnusable},
        {"an object that shuts this account out", false, 5, nullptr, kGuardUnusable},
        {"no event for want of memory", false, 8, nullptr, kGuardNotMade},
        {"no event, no error told", false, 0, nullptr, kGuardNotMade},
    };
    for (const Case& c : cases) {
        CAPTURE(c.what);
        // The account is fixed as a user whose token gives objects to Administrators, so among the
        // 183 rows the owner decides. An unread owner counts as somebody else's.
        CHECK(JudgeGuard(c.made, c.error, c.owner, kUser, kAdmins) == c.verdict);
    }
}
