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

TEST_CASE("the command line: /LOG=<file> and /KEEPDATA, with and without the silent switch") {
    struct Case {
        const wchar_t* line;
        RunMode mode;
        std::wstring unknown;
        std::wstring logFile;
        bool keepData;
    } cases[] = {
        // Without the silent switch both still count; anything else is ignored.
        {L"cleanup.exe /LOG=C:\\logs\\x.log", kRunInteractive, L"", L"C:\\logs\\x.log", false},
        {L"cleanup.exe /KEEPDATA /x", kRunInteractive, L"", L"", true},
        {L"cleanup.exe /x /LOG=", kRunInteractive, L"", L"", false},
        // Any letter case, "/" or "-", any order, beside the switch.
        {L"cleanup.exe /S /log=a.log -keepdata", kRunUnattended, L"", L"a.log", true},
        {L"cleanup.exe -Log=C:\\x.log /S /KeepData", kRunUnattended, L"", L"C:\\x.log", true},
        // The file as the command line passes it: quotes group a path with
        // blanks, around the whole argument or the file alone, and go.
        {L"cleanup.exe /S /LOG=\"C:\\Program Files\\Logs\\a b.log\"", kRunUnattended, L"",
         L"C:\\Program Files\\Logs\\a b.log", false},
        {L"cleanup.exe /S \"/LOG=C:\\a b\\x.log\"", kRunUnattended, L"", L"C:\\a b\\x.log", false},
        {L"cleanup.exe /S /LOG=C:\\a\" \"b.log", kRunUnattended, L"", L"C:\\a b.log", false},
        // Given twice: the last one.
        {L"cleanup.exe /S /LOG=a.log /LOG=b.log", kRunUnattended, L"", L"b.log", false},
        // No file, another separator or name, a value: not the switch.
        {L"cleanup.exe /S /LOG=", kRunBadArgument, L"/LOG=", L"", false},
        {L"cleanup.exe /S /LOG=\"\"", kRunBadArgument, L"/LOG=", L"", false},
        {L"cleanup.exe /S /LOG", kRunBadArgument, L"/LOG", L"", false},
        {L"cleanup.exe /S /LOG:x.log", kRunBadArgument, L"/LOG:x.log", L"", false},
        {L"cleanup.exe /S /LOGFILE=x.log", kRunBadArgument, L"/LOGFILE=x.log", L"", false},
        {L"cleanup.exe /S LOG=x.log", kRunBadArgument, L"LOG=x.log", L"", false},
        {L"cleanup.exe /S /KEEPDATA=1", kRunBadArgument, L"/KEEPDATA=1", L"", false},
        {L"cleanup.exe /S /KEEP", kRunBadArgument, L"/KEEP", L"", false},
        {L"cleanup.exe /S --keepdata", kRunBadArgument, L"--keepdata", L"", false},
        // An unknown argument still ends an unattended run, the options read.
        {L"cleanup.exe /S /KEEPDATA /LOG=x.log /y", kRunBadArgument, L"/y", L"x.log", true},
    };
    for (const Case& c : cases) {
        CAPTURE(std::string(c.line, c.line + std::wcslen(c.line)));
        CommandLine parsed;
        ParseCommandLine(c.line, &parsed);
        CHECK(parsed.mode == c.mode);
        CHECK(std::wstring(parsed.unknown) == c.unknown);
        CHECK(std::wstring(parsed.logFile) == c.logFile);
        CHECK(!parsed.logFileCut);
        CHECK(parsed.keepData == c.keepData);
    }

    // A file longer than MAX_PATH is kept cut and marked: it must name no file.
    struct Long { size_t chars; bool cut; } lengths[] = {{259, false}, {260, false}, {261, true}, {2000, true}};
    for (const Long& l : lengths) {
        CAPTURE(l.chars);
        std::wstring file = L"C:\\" + std::wstring(l.chars - 3, L'f');
        std::wstring line = L"cleanup.exe /S /LOG=" + file;
        CommandLine parsed;
        ParseCommandLine(line.c_str(), &parsed);
        CHECK(parsed.mode == kRunUnattended);
        CHECK(parsed.logFileCut == l.cut);
        CHECK(std::wstring(parsed.logFile) == file.substr(0, kLogFileChars - 1));
    }
}

TEST_CASE("the relocated copy's switches read back as the starter's") {
    struct Case { bool unattended; const wchar_t* logFile; bool keepData; const wchar_t* text; } cases[] = {
        {true, L"", false, L"/S"},
        {false, L"", false, L""},
        {true, L"C:\\Windows\\Logs\\Software\\Orvanta cleanup.log", true,
         L"/S /LOG=\"C:\\Windows\\Logs\\Software\\Orvanta cleanup.log\" /KEEPDATA"},
        {false, L"C:\\x.log", false, L"/LOG=\"C:\\x.log\""},
        {false, nullptr, true, L"/KEEPDATA"},
    };
    for (const Case& c : cases) {
        CAPTURE(c.unattended);
        CAPTURE(c.keepData);
        wchar_t out[400];
        REQUIRE(ComposeCopySwitches(c.unattended, c.logFile, c.keepData, out, 400));
        CHECK(std::wstring(out) == c.text);
        std::wstring line = std::wstring(L"\"C:\\Users\\a b\\AppData\\Roaming\\Tavrin\\cleanup.exe\" ") + out;
        CommandLine parsed;
        ParseCommandLine(line.c_str(), &parsed);
        CHECK(parsed.mode == (c.unattended ? kRunUnattended : kRunInteractive));
        CHECK(std::wstring(parsed.logFile) == (c.logFile ? c.logFile : L""));
        CHECK(parsed.keepData == c.keepData);
    }

    // A longest file fits the room the starter gives; one character less
    // room is refused whole, never cut; a quote in the file is refused.
    std::wstring file = L"C:\\" + std::wstring(kLogFileChars - 4, L'f');
    const size_t need = std::wstring(L"/S /LOG=\"\" /KEEPDATA").size() + file.size() + 1;
    std::wstring room(need, L'#');
    CHECK(ComposeCopySwitches(true, file.c_str(), true, &room[0], need));
    CHECK(!ComposeCopySwitches(true, file.c_str(), true, &room[0], need - 1));
    CHECK(room[0] == 0);
    wchar_t out[64];
    CHECK(!ComposeCopySwitches(true, L"C:\\a\"b.log", false, out, 64));
    CHECK(out[0] == 0);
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
