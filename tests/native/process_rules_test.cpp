#include <doctest/doctest.h>

#include <string>

#include "uninstall/folder_guard_rules.h"
#include "uninstall/process_rules.h"

static std::string Show(const wchar_t* text) {
    std::string out;
    for (; text && *text; text++) out += (*text < 0x80) ? (char)*text : '#';
    return out;
}

// The textual part of the canonical form, as the program gets it from the
// folder guard (which also maps both to one letter case).
static std::wstring Tidy(const wchar_t* path) {
    wchar_t out[kGuardPathChars];
    return TidyFolderPath(path, out, kGuardPathChars) ? out : L"";
}

TEST_CASE("a program lies inside a folder only below it, at a component boundary") {
    struct Case { const wchar_t* program; const wchar_t* folder; bool inside; } cases[] = {
        {L"C:\\PROGRAM FILES\\ORVANTA\\UPDATER.EXE", L"C:\\PROGRAM FILES\\ORVANTA", true},
        {L"C:\\PROGRAM FILES\\ORVANTA\\BIN\\TOOLS\\LUMIVANE.EXE", L"C:\\PROGRAM FILES\\ORVANTA", true},
        {L"C:\\PROGRAM FILES\\ORVANTA\\UPDATER.EXE", L"C:\\PROGRAM FILES\\ORVANTA\\", true},  // trailing "\"
        {L"C:/Program Files//Orvanta/Updater.exe", L"C:\\Program Files\\Orvanta\\\\", true},
        // A name inside a path keeps its blank: "Orvanta. " is another folder.
        {L"C:\\PROGRAM FILES\\ORVANTA. \\UPDATER.EXE", L"C:\\PROGRAM FILES\\ORVANTA", false},
        {L"\\\\SERVER\\SHARE\\ORVANTA\\X.EXE", L"\\\\SERVER\\SHARE\\ORVANTA", true},
        // A sibling whose name merely begins with the folder's.
        {L"C:\\PROGRAM FILES\\ORVANTA2\\X.EXE", L"C:\\PROGRAM FILES\\ORVANTA", false},
        {L"C:\\PROGRAM FILES\\ORVANTA TOOLS\\X.EXE", L"C:\\PROGRAM FILES\\ORVANTA", false},
        {L"C:\\PROGRAM FILES\\ORVANTA.EXE", L"C:\\PROGRAM FILES\\ORVANTA", false},
        // Above it, beside it, the folder itself, another drive.
        {L"C:\\PROGRAM FILES\\X.EXE", L"C:\\PROGRAM FILES\\ORVANTA", false},
        {L"C:\\PROGRAM FILES\\ORVANTA", L"C:\\PROGRAM FILES\\ORVANTA", false},
        {L"D:\\PROGRAM FILES\\ORVANTA\\X.EXE", L"C:\\PROGRAM FILES\\ORVANTA", false},
        // A root holds no program for this question.
        {L"C:\\ORVANTA\\X.EXE", L"C:\\", false},
        {L"\\\\SERVER\\SHARE\\X.EXE", L"\\\\SERVER\\SHARE", false},
        // Nothing to compare.
        {L"", L"C:\\PROGRAM FILES\\ORVANTA", false},
        {L"C:\\PROGRAM FILES\\ORVANTA\\X.EXE", L"", false},
    };
    for (const Case& c : cases) {
        CAPTURE(Show(c.program));
        CAPTURE(Show(c.folder));
        std::wstring program = Tidy(c.program), folder = Tidy(c.folder);
        CHECK(ProgramInsideFolder(program.c_str(), folder.c_str()) == c.inside);
    }
    CHECK_FALSE(ProgramInsideFolder(nullptr, L"C:\\PROGRAM FILES\\ORVANTA"));
    CHECK_FALSE(ProgramInsideFolder(L"C:\\PROGRAM FILES\\ORVANTA\\X.EXE", nullptr));
    // Letter case is the caller's to map: the texts are compared unit by unit.
    CHECK_FALSE(ProgramInsideFolder(L"C:\\Program Files\\Orvanta\\x.exe", L"C:\\PROGRAM FILES\\ORVANTA"));
}

TEST_CASE("which process is stopped with the folder: never the idle process, this one or its waiting starter") {
    const wchar_t* dir = L"C:\\PROGRAM FILES\\ORVANTA";
    const wchar_t* entry = L"C:\\PROGRAM FILES\\ORVANTA\\CLEANUP.EXE";
    const wchar_t* updater = L"C:\\PROGRAM FILES\\ORVANTA\\UPDATER.EXE";
    struct Case { const char* what; unsigned long id; const wchar_t* program; const wchar_t* spared; bool stops; } cases[] = {
        {"a program inside", 1200, updater, entry, true},
        {"a program inside, no starter", 1200, updater, L"", true},
        {"a program inside, null starter", 1200, updater, nullptr, true},
        {"the waiting starter", 1200, entry, entry, false},
        {"cleanup.exe of the folder when no starter waits", 1200, entry, L"", true},
        {"this process", 77, updater, L"", false},
        {"the idle process", 0, updater, L"", false},
        {"a program outside", 1200, L"C:\\PROGRAM FILES\\ORVANTA2\\UPDATER.EXE", L"", false},
        {"no path", 1200, L"", L"", false},
    };
    for (const Case& c : cases) {
        CAPTURE(c.what);
        CHECK(StopsWithFolder(c.id, 77, c.program, dir, c.spared) == c.stops);
    }
}
