// Reading the command line: any text, of any length, gives one of the three
// modes; the unknown argument and the log file are whole C texts inside
// their buffers, the unknown one empty unless the mode says an argument was
// not known, and never longer than the log keeps. A line without the silent
// switch is interactive whatever else it holds; adding the switch at the end
// never makes it interactive. Adding /KEEPDATA or /LOG=<file> at the end
// sets that option and changes nothing else; the switches composed for the
// relocated copy read back as the options they were made from.
//
// Input: two fields, the command line and a file for /LOG=.
//
// fuzz-runs: 400000
#include "base/command_line_rules.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in(data, size);
    std::wstring line = in.Wide();
    std::wstring file = in.Wide();
    ExactText<wchar_t> text(line);
    CommandLine parsed;
    for (size_t i = 0; i < kArgumentChars; i++) parsed.unknown[i] = L'#';
    for (size_t i = 0; i < kLogFileChars; i++) parsed.logFile[i] = L'#';
    ParseCommandLine(text.get(), &parsed);
    FUZZ_CHECK(parsed.mode == kRunInteractive || parsed.mode == kRunUnattended || parsed.mode == kRunBadArgument);
    size_t n = 0;
    while (n < kArgumentChars && parsed.unknown[n]) n++;
    FUZZ_CHECK(n < kArgumentChars);
    if (parsed.mode != kRunBadArgument) FUZZ_CHECK(n == 0);
    size_t logChars = 0;
    while (logChars < kLogFileChars && parsed.logFile[logChars]) logChars++;
    FUZZ_CHECK(logChars < kLogFileChars);
    FUZZ_CHECK(!parsed.logFileCut || logChars == kLogFileChars - 1);

    // The same line with the switch after it is never interactive (a quote
    // left open among the arguments would swallow the switch into the last
    // one). The program's own name ends at its closing quote when it opens
    // with one, else at the first blank; quotes inside it count for nothing.
    size_t start = 0;
    bool nameOpen = false;
    if (!line.empty() && line[0] == L'"') {
        start = line.find(L'"', 1);
        nameOpen = start == std::wstring::npos;
        start = nameOpen ? line.size() : start + 1;
    } else {
        while (start < line.size() && line[start] != L' ' && line[start] != L'\t') start++;
    }
    size_t quotes = 0;
    for (size_t i = start; i < line.size(); i++) quotes += line[i] == L'"';
    if (!nameOpen && quotes % 2 == 0) {
        std::wstring withSwitch = line + L" /S";
        ExactText<wchar_t> text2(withSwitch);
        CommandLine again;
        ParseCommandLine(text2.get(), &again);
        FUZZ_CHECK(again.mode != kRunInteractive);
        if (parsed.mode == kRunUnattended) FUZZ_CHECK(again.mode == kRunUnattended);

        // The options added at the end: set, and nothing else changed.
        bool plainFile = !file.empty() && file.size() < kLogFileChars && file.find(L'"') == std::wstring::npos;
        std::wstring withOptions = line + L" -KeepData \"/Log=" + file + L"\"";
        ExactText<wchar_t> text3(withOptions);
        CommandLine options;
        ParseCommandLine(text3.get(), &options);
        FUZZ_CHECK(options.keepData);
        // "/Log=" with no file is an unknown argument.
        if (file.empty()) FUZZ_CHECK(options.mode == (parsed.mode == kRunInteractive ? kRunInteractive : kRunBadArgument));
        if (file.find(L'"') == std::wstring::npos && !file.empty()) {
            FUZZ_CHECK(options.mode == parsed.mode);
            FUZZ_CHECK(options.logFileCut == (file.size() >= kLogFileChars));
        }
        if (plainFile) {
            FUZZ_CHECK(std::wstring(options.logFile) == file);
            FUZZ_CHECK(!options.logFileCut);
        }
    }

    // The copy's switches, made from what was read, read back the same.
    wchar_t switches[kLogFileChars + 32];
    bool unattended = parsed.mode == kRunUnattended;
    if (ComposeCopySwitches(unattended, parsed.logFile, parsed.keepData, switches, kLogFileChars + 32)) {
        std::wstring copyLine = L"cleanup.exe " + std::wstring(switches);
        ExactText<wchar_t> text4(copyLine);
        CommandLine copy;
        ParseCommandLine(text4.get(), &copy);
        FUZZ_CHECK(copy.mode == (unattended ? kRunUnattended : kRunInteractive));
        FUZZ_CHECK(copy.keepData == parsed.keepData);
        FUZZ_CHECK(std::wstring(copy.logFile) == std::wstring(parsed.logFile));
    } else {
        FUZZ_CHECK(std::wstring(parsed.logFile).find(L'"') != std::wstring::npos);
    }
    return 0;
}
