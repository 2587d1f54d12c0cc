#include <doctest/doctest.h>

#include <string>

#include "base/command_line_rules.h"

TEST_CASE("the command line: the silent switch in each spelling, anything else only with it") {
    const std::wstring longArgument(100, L'x');
    const std::wstring cut = std::wstring(60, L'x') + L"...";
    struct Case { const wchar_t* line; RunMode mode; std::wstring unknown; } cases[] = {
        // No switch: the command line is ignored, whatever it holds.
        {L"cleanup.exe", kRunInteractive, L""},
        {L"\"C:\\Program Files\\Orvanta\\cleanup.exe\"", kRunInteractive, L""},
        {L"cleanup.exe /x --help", kRunInteractive, L""},
        {L"", kRunInteractive, L""},
        {nullptr, kRunInteractive, L""},
        // Each spelling, any letter case, with or without the program's quotes.
        {L"cleanup.exe /S", kRunUnattended, L""},
        {L"cleanup.exe /s", kRunUnattended, L""},
        {L"cleanup.exe -S", kRunUnattended, L""},
        {L"cleanup.exe /quiet", kRunUnattended, L""},
        {L"cleanup.exe -QUIET", kRunUnattended, L""},
        {L"cleanup.exe /Quiet", kRunUnattended, L""},
        {L"\"C:\\Program Files\\Orvanta\\cleanup.exe\" /S", kRunUnattended, L""},
        {L"\"C:\\a b\\cleanup.exe\"/S", kRunUnattended, L""},  // no blank needed after the quote
        {L"cleanup.exe \t /S  /quiet ", kRunUnattended, L""},
        {L"cleanup.exe \"/S\"", kRunUnattended, L""},
        // The program's own name is never an argument.
        {L"/S", kRunInteractive, L""},
        {L"\"/x\" /S", kRunUnattended, L""},
        // Not the switch: another word, a prefix, a doubled dash or slash.
        {L"cleanup.exe /S /x", kRunBadArgument, L"/x"},
        {L"cleanup.exe /norestart /S /y", kRunBadArgument, L"/norestart"},
        {L"cleanup.exe /SILENT", kRunInteractive, L""},
        {L"cleanup.exe /S /silent", kRunBadArgument, L"/silent"},
        {L"cleanup.exe /S /q", kRunBadArgument, L"/q"},
        {L"cleanup.exe /S --quiet", kRunBadArgument, L"--quiet"},
        {L"cleanup.exe /S //S", kRunBadArgument, L"//S"},
        {L"cleanup.exe /S S", kRunBadArgument, L"S"},
        {L"cleanup.exe /S \"\"", kRunBadArgument, L""},  // an empty argument is one too
        {L"cleanup.exe /S \"two words\"", kRunBadArgument, L"two words"},
        {L"cleanup.exe /S \"/S", kRunUnattended, L""},  // an unclosed quote runs to the end
    };
    for (const Case& c : cases) {
        CAPTURE(std::string(c.line ? "" : "(null)") + (c.line ? std::string(c.line, c.line + std::wcslen(c.line)) : ""));
        CommandLine parsed;
        ParseCommandLine(c.line, &parsed);
        CHECK(parsed.mode == c.mode);
        CHECK(std::wstring(parsed.unknown) == c.unknown);
    }

    // A long unknown argument is cut for the log, and still counts.
    std::wstring line = L"cleanup.exe /S " + longArgument;
    CommandLine parsed;
    ParseCommandLine(line.c_str(), &parsed);
    CHECK(parsed.mode == kRunBadArgument);
    CHECK(std::wstring(parsed.unknown) == cut);
    std::wstring longer = L"cleanup.exe " + std::wstring(1000, L'y') + L" -s";
    ParseCommandLine(longer.c_str(), &parsed);
    CHECK(parsed.mode == kRunBadArgument);
    CHECK(std::wstring(parsed.unknown) == std::wstring(60, L'y') + L"...");
    std::wstring exact = L"cleanup.exe /S " + std::wstring(63, L'z');
    ParseCommandLine(exact.c_str(), &parsed);
    CHECK(std::wstring(parsed.unknown) == std::wstring(63, L'z'));
}

TEST_CASE("exit codes of an unattended run: the values deployment tools know") {
    struct Case { UnattendedEnd end; unsigned long code; } cases[] = {
        {kEndNothingInstalled, 0}, {kEndGone, 0}, {kEndAtRestart, 3010},
        {kEndLeftBehind, 1603},    {kEndBusy, 1618}, {kEndBadArgument, 1639},
        {kEndCopyUnsure, 1603},
    };
    for (const Case& c : cases) {
        CAPTURE(c.end);
        CHECK(UnattendedExitCode(c.end) == c.code);
    }
}

TEST_CASE("the waiting starter passes on only a code its copy's run ended with") {
    struct Case { unsigned long code; bool runEnded; CopyEndVerdict verdict; } cases[] = {
        {0, true, kCopyEndPassed},           {3010, true, kCopyEndPassed},
        {1603, true, kCopyEndPassed},        {1618, true, kCopyEndPassed},
        {1639, true, kCopyEndPassed},
        // Ended from outside: Task Manager's 1, a kill with 0 or with a
        // known code, a crash.
        {0, false, kCopyEndCutOff},          {3010, false, kCopyEndCutOff},
        {1603, false, kCopyEndCutOff},       {1, false, kCopyEndUnknownCode},
        {1, true, kCopyEndUnknownCode},      {255, false, kCopyEndUnknownCode},
        {0xC0000005UL, false, kCopyEndUnknownCode}, {0xFFFFFFFFUL, true, kCopyEndUnknownCode},
        {3011, true, kCopyEndUnknownCode},
    };
    for (const Case& c : cases) {
        CAPTURE(c.code);
        CAPTURE(c.runEnded);
        CHECK(JudgeCopyEnd(c.code, c.runEnded) == c.verdict);
    }
}
