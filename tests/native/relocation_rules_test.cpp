#include <doctest/doctest.h>

#include <cwchar>

#include "app/relocation_rules.h"

TEST_CASE("relocation decision: substring, case-sensitive, 255-character cut") {
    static wchar_t longPath[400];
    for (int i = 0; i < 399; i++) longPath[i] = L'a';
    longPath[399] = 0;
    // The install directory sits at characters 250..259 of a long path.
    static wchar_t straddling[400];
    std::wmemcpy(straddling, longPath, 400);
    std::wmemcpy(straddling + 250, L"\\INST\\DIR\\", 10);
    static wchar_t inside[400];
    std::wmemcpy(inside, longPath, 400);
    std::wmemcpy(inside + 240, L"\\INST\\DIR\\", 10);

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
