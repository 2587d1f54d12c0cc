/*
 * Checks two decisions about running the program from a copy: whether the running module's path
 * contains the install directory, and where below APPDATA the copy goes. ProgramInsideInstallDir
 * compares plain text and looks only at the first 255 characters of the module path.
 * ComposeCopyPath gives a verdict that tells success from the separate reasons for refusal, and
 * leaves an empty string when it refuses.
 */
#include <doctest/doctest.h>

#include <cwchar>
#include <string>

#include "app/relocation_rules.h"

TEST_CASE("relocation decision: substring, case-sensitive, 255-character cut") {
    static wchar_t longPath[400];
    for (int i = 0; i < 399; i++) longPath[i] = L'a';
    longPath[399] = 0;
    // The install directory sits at characters 250..259 of a long path.
    static wchar_t straddling[400];
    // The cut keeps characters 0 to 254, so only "\INST" at 250..254 is left of the directory and
    // the search fails.
    std::wmemcpy(straddling, longPath, 400);
    std::wmemcpy(straddling + 250, L"\\INST\\DIR\\", 10);
    static wchar_t inside[400];
    // Here the directory sits at 240..249, wholly before the cut, so it is found although the path
    // itself is 399 characters long.
    std::wmemcpy(inside, longPath, 400);
    std::wmemcpy(inside + 240, L"\\INST\\DIR\\", 10);

    // An empty install directory answers false, although an empty text is contained in any other.
    struct Case { const wchar_t* installDir; const wchar_t* module; bool expected; } cases[] = {
        {L"C:\\Apps\\X", L"C:\\Apps\\X\\cleanup.exe", true},
        {L"C:\\Apps\\X", L"C:\\Apps\\X2\\cleanup.exe", true},
        {L"C:\\Apps\\X\\", L"C:\\Apps\\X\\cleanup.exe", true},
        {L"c:\\apps\\x", L"C:\\Apps\\X\\cleanup.exe", false},
        {L"C:/Apps/X", L"C:\\Apps\\X\\cleanup.exe", false},
        {L"", L"C:\\Apps\\X\\cleanup.exe", false},
        {L"C:\\Other", L"C:\\Apps\\X\\cleanup.exe", false},
        {L"\\INST\\DIR\\", inside, true},
        {L"\\INST\\DIR\\", straddling, false},
    };
    for (const Case& c : cases) {
        CAPTURE(c.installDir);
        CHECK(ProgramInsideInstallDir(c.installDir, c.module) == c.expected);
    }
}

TEST_CASE("the copy's path: an absolute APPDATA that fits, or nothing at all") {
    // 236 characters and "\Tavrin\cleanup.exe" are 255: the most that fits.
    static wchar_t fits[300], tooLong[300];
    std::wmemcpy(fits, L"C:\\", 3);
    for (int i = 3; i < 236; i++) fits[i] = L'a';
    fits[236] = 0;
    // Copies the 236 characters with their NUL; the NUL is then replaced by one more letter, which
    // makes 237 characters and a result of 256.
    std::wmemcpy(tooLong, fits, 237);
    tooLong[236] = L'a';
    tooLong[237] = 0;

    // A null path means that the composed text is checked by length and ending further down.
    struct Case { const wchar_t* appData; CopyPathVerdict verdict; const wchar_t* path; } cases[] = {
        {L"C:\\Users\\u\\AppData\\Roaming", kCopyPathOk, L"C:\\Users\\u\\AppData\\Roaming\\Tavrin\\cleanup.exe"},
        {L"\\\\server\\share\\u", kCopyPathOk, L"\\\\server\\share\\u\\Tavrin\\cleanup.exe"},
        {L"", kCopyPathUnset, L""},
        {NULL, kCopyPathUnset, L""},
        {L"Roaming", kCopyPathRelative, L""},
        {L"\\Users\\u", kCopyPathRelative, L""},  // the current drive's root
        {L"C:Users", kCopyPathRelative, L""},
        {fits, kCopyPathOk, NULL},
        {tooLong, kCopyPathTooLong, L""},
    };
    for (const Case& c : cases) {
        CAPTURE(c.verdict);
        wchar_t out[256];
        // Filled without any NUL, so a refusal compares equal to "" only if the function itself
        // wrote the terminator.
        std::wmemset(out, L'#', 256);
        CHECK(ComposeCopyPath(c.appData, out, 256) == c.verdict);
        if (c.path) CHECK(std::wstring(out) == c.path);
        if (c.appData == fits) {
            CHECK(std::wcslen(out) == 255);
            CHECK(std::wstring(out).substr(236) == L"\\Tavrin\\cleanup.exe");
        }
    }
}
