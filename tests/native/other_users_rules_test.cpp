/*
 * Checks the text rules for reaching folders in other users' profiles: which SIDs are people's
 * accounts, how a stored folder value is expanded with a given profile, which standard place
 * belongs to a folder, how an item is joined to it and whether a path lies inside the profile. The
 * functions that compose a path take a buffer with its size in characters and return false for bad
 * input or a result that does not fit. Where a table expects null, the call has to be refused.
 */
#include <doctest/doctest.h>

#include <cwchar>
#include <string>

#include "uninstall/other_users_rules.h"

// Makes one char of each wide character, which is enough for the ASCII text used here. The pointer
// must not be null, so the rows that expect null need a substitute text before they come here.
static std::string Narrow(const wchar_t* w) { return std::string(w, w + wcslen(w)); }

TEST_CASE("IsUserAccountSid takes people's accounts only") {
    // After S-1-5-21 four more numbers are needed: S-1-5-21-1111-2222-3333 has three and is
    // refused, and with -1001 added it is accepted. The whole text has to match, so one more
    // character such as a final "-" spoils it, and the leading S must be a capital.
    struct Case { const wchar_t* sid; bool user; } cases[] = {
        {L"S-1-5-21-1111-2222-3333-1001", true},
        {L"S-1-5-21-0-0-0-1000", true},
        {L"S-1-12-1-101-202-303-404", true},
        // The system's accounts and the default profile have no such SID.
        {L"S-1-5-18", false},
        {L"S-1-5-19", false},
        {L"S-1-5-20", false},
        {L"S-1-5-21", false},
        {L"S-1-5-21-1111-2222-3333", false},
        // What Windows keeps beside a broken profile, and spellings that are no SID.
        {L"S-1-5-21-1111-2222-3333-1001.bak", false},
        {L"S-1-5-21-1111-2222-3333-1001_Classes", false},
        {L"S-1-5-21-1111--2222-3333-1001", false},
        {L"S-1-5-21-1111-2222-3333-1001-", false},
        {L"s-1-5-21-1111-2222-3333-1001", false},
        {L"Default", false},
        {L"", false},
    };
    for (const Case& c : cases) {
        CAPTURE(Narrow(c.sid));
        CHECK(IsUserAccountSid(c.sid) == c.user);
    }
    CHECK_FALSE(IsUserAccountSid(nullptr));
}

TEST_CASE("ExpandUserFolder puts the user's own profile in, and nothing of this run's environment") {
    // The profile is handed in as an argument, so %USERPROFILE% has to become this folder and not
    // the one of the account that runs the test.
    const wchar_t* profile = L"C:\\Users\\bea";
    // The variable is recognised in any letter case, and only at the start of the value. A value
    // without it passes through unchanged if it is absolute, on a drive or on a share. A percent
    // sign left over after the replacement, as in "\100%", makes the value refused.
    struct Case { const wchar_t* value; const wchar_t* expected; } cases[] = {
        {L"%USERPROFILE%\\AppData\\Roaming", L"C:\\Users\\bea\\AppData\\Roaming"},
        {L"%userprofile%\\Desktop", L"C:\\Users\\bea\\Desktop"},
        {L"%UserProfile%", L"C:\\Users\\bea"},
        {L"D:\\Redirected\\bea\\Desktop", L"D:\\Redirected\\bea\\Desktop"},
        {L"\\\\server\\home\\bea\\AppData", L"\\\\server\\home\\bea\\AppData"},
        {L"C:\\Windows", L"C:\\Windows"},
        // Another variable would take this run's value, a relative one no place.
        {L"%APPDATA%\\Microsoft", nullptr},
        {L"%SystemDrive%\\Users\\bea", nullptr},
        {L"%USERPROFILE%\\100%", nullptr},
        {L"%USERPROFILE", nullptr},
        {L"Desktop", nullptr},
        {L"", nullptr},
    };
    for (const Case& c : cases) {
        CAPTURE(Narrow(c.value));
        wchar_t out[260] = L"untouched";
        CHECK(ExpandUserFolder(c.value, profile, out, 260) == (c.expected != nullptr));
        // Covers both outcomes at once: an accepted value gives the expected path, a refused one
        // leaves the buffer's first text alone.
        CHECK(Narrow(out) == Narrow(c.expected ? c.expected : L"untouched"));
    }
    wchar_t out[260] = L"untouched";
    // The value itself is fine here; the call fails because the profile it would be built on is
    // relative.
    CHECK_FALSE(ExpandUserFolder(L"%USERPROFILE%\\x", L"relative", out, 260));
    // A result longer than 259 characters is refused, never cut.
    std::wstring longProfile = L"C:\\" + std::wstring(250, L'p');
    // The profile has 3 + 250 = 253 characters. With "\abcde" that makes 259, which fills 260
    // together with the NUL; "\abcdef" makes 260 and no longer fits.
    CHECK(ExpandUserFolder(L"%USERPROFILE%\\abcde", longProfile.c_str(), out, 260));
    CHECK_FALSE(ExpandUserFolder(L"%USERPROFILE%\\abcdef", longProfile.c_str(), out, 260));
    // The result would be C:\Users\bea\Desktop, 20 characters, so a size of 10 has to be refused
    // although the array behind it is larger.
    CHECK_FALSE(ExpandUserFolder(L"%USERPROFILE%\\Desktop", profile, out, 10));
}

TEST_CASE("StandardUserFolder gives Windows XP's places and those of later systems") {
    // The xp flag alone selects the layout. The desktop has the same place in both, while the
    // other two folders move below AppData\Roaming on later systems.
    struct Case { UserFolder folder; bool xp; const wchar_t* expected; } cases[] = {
        {kUserAppData, true, L"C:\\P\\Application Data"},
        {kUserDesktop, true, L"C:\\P\\Desktop"},
        {kUserPrograms, true, L"C:\\P\\Start Menu\\Programs"},
        {kUserAppData, false, L"C:\\P\\AppData\\Roaming"},
        {kUserDesktop, false, L"C:\\P\\Desktop"},
        {kUserPrograms, false, L"C:\\P\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs"},
    };
    for (const Case& c : cases) {
        CAPTURE(Narrow(c.expected));
        wchar_t out[260] = L"";
        CHECK(StandardUserFolder(L"C:\\P", c.folder, c.xp, out, 260));
        CHECK(Narrow(out) == Narrow(c.expected));
    }
    // These names are what a folder's value is looked up by, so they must stay exactly as spelled
    // here: "Programs", for instance, and not the "Start Menu\Programs" of the path.
    CHECK(Narrow(UserFolderValueName(kUserAppData)) == "AppData");
    CHECK(Narrow(UserFolderValueName(kUserDesktop)) == "Desktop");
    CHECK(Narrow(UserFolderValueName(kUserPrograms)) == "Programs");
    wchar_t out[260] = L"untouched";
    // A relative profile gives no place at all, even for the desktop, whose sub-folder is the same
    // on every system.
    CHECK_FALSE(StandardUserFolder(L"P", kUserDesktop, false, out, 260));
    CHECK(Narrow(out) == "untouched");
}

TEST_CASE("ComposeUserItem puts exactly the product's item at the end of the folder") {
    // Exactly one backslash joins folder and tail, whether or not the folder already ends in one.
    // An empty tail is refused, because the result would then name the folder itself.
    struct Case { const wchar_t* folder; const wchar_t* tail; const wchar_t* expected; } cases[] = {
        {L"C:\\Users\\bea\\Desktop", L"Orvanta.lnk", L"C:\\Users\\bea\\Desktop\\Orvanta.lnk"},
        {L"C:\\Users\\bea\\Desktop\\", L"Orvanta.lnk", L"C:\\Users\\bea\\Desktop\\Orvanta.lnk"},
        {L"C:\\", L"Tavrin\\Lumivane", L"C:\\Tavrin\\Lumivane"},
        {L"\\\\server\\share", L"Tavrin\\Lumivane", L"\\\\server\\share\\Tavrin\\Lumivane"},
        {L"Desktop", L"Orvanta.lnk", nullptr},
        {L"", L"Orvanta.lnk", nullptr},
        {L"C:\\Users", L"", nullptr},
    };
    for (const Case& c : cases) {
        CAPTURE(Narrow(c.folder));
        wchar_t out[260] = L"untouched";
        CHECK(ComposeUserItem(c.folder, c.tail, out, 260) == (c.expected != nullptr));
        CHECK(Narrow(out) == Narrow(c.expected ? c.expected : L"untouched"));
    }
    // The folder has 3 + 251 = 254 characters. A backslash and "abcd" bring it to 259, the most
    // that fits in 260 with the NUL; "abcde" is one too many.
    std::wstring folder = L"C:\\" + std::wstring(251, L'f');
    wchar_t out[260];
    CHECK(ComposeUserItem(folder.c_str(), L"abcd", out, 260));
    CHECK_FALSE(ComposeUserItem(folder.c_str(), L"abcde", out, 260));
}

TEST_CASE("RelativeInsideProfile follows only what lies inside the user's own profile folder") {
    const wchar_t* profile = L"C:\\Users\\bea";
    // An empty relative text and null differ: "" means that the path is the profile folder itself
    // and is accepted, null means refusal. Letter case is ignored, and the prefix has to end at a
    // component boundary, so C:\Users\bea2 is not inside C:\Users\bea.
    struct Case { const wchar_t* path; const wchar_t* relative; } cases[] = {
        {L"C:\\Users\\bea\\AppData\\Roaming", L"AppData\\Roaming"},
        {L"c:\\users\\BEA\\Desktop", L"Desktop"},
        {L"C:\\Users\\bea\\Roaming2", L"Roaming2"},
        {L"C:\\Users\\bea\\Desktop\\", L"Desktop"},
        {L"C:\\Users\\bea", L""},
        {L"C:\\Users\\bea\\", L""},
        // Another folder of the drive, another drive, a share, other forms.
        {L"C:\\Shared", nullptr},
        {L"C:\\Users\\bea2\\AppData", nullptr},
        {L"C:\\Users\\be", nullptr},
        {L"D:\\Users\\bea\\AppData", nullptr},
        {L"\\\\server\\home\\bea", nullptr},
        {L"\\\\?\\C:\\Users\\bea\\AppData", nullptr},
        {L"\\\\.\\pipe\\bea", nullptr},
        {L"\\\\localhost\\C$\\Users\\bea\\AppData", nullptr},
        {L"Users\\bea\\AppData", nullptr},
        {L"", nullptr},
        // Names that would lead out of it or elsewhere than they read.
        {L"C:\\Users\\bea\\..\\alice\\AppData", nullptr},
        {L"C:\\Users\\bea\\.\\AppData", nullptr},
        {L"C:\\Users\\bea\\AppData\\..", nullptr},
        {L"C:\\Users\\bea\\AppData.", nullptr},
        {L"C:\\Users\\bea\\AppData \\Roaming", nullptr},
        {L"C:\\Users\\bea\\\\AppData", nullptr},
        {L"C:\\Users\\bea\\AppData/../../alice", nullptr},
        {L"C:\\Users\\bea\\AppData:stream", nullptr},
        {L"C:\\Users\\bea\\App*", nullptr},
        {L"C:\\Users\\bea\\\\", nullptr},
    };
    for (const Case& c : cases) {
        CAPTURE(Narrow(c.path));
        wchar_t out[260] = L"untouched";
        CHECK(RelativeInsideProfile(c.path, profile, out, 260) == (c.relative != nullptr));
        // After a refusal only the return value is checked, so a caller should not count on what
        // the buffer then holds.
        if (c.relative) CHECK(Narrow(out) == Narrow(c.relative));
    }
    wchar_t out[260];
    // The profile's own trailing backslash changes nothing; a drive root or a
    // share is no profile.
    CHECK(RelativeInsideProfile(L"C:\\Users\\bea\\Desktop", L"C:\\Users\\bea\\", out, 260));
    CHECK(Narrow(out) == "Desktop");
    CHECK_FALSE(RelativeInsideProfile(L"C:\\Desktop", L"C:\\", out, 260));
    CHECK_FALSE(RelativeInsideProfile(L"\\\\server\\home\\bea\\x", L"\\\\server\\home\\bea", out, 260));
    // "Desktop" has 7 characters and needs 8 with its NUL, so a size of 7 is refused.
    CHECK_FALSE(RelativeInsideProfile(L"C:\\Users\\bea\\Desktop", L"C:\\Users\\bea", out, 7));
}
