// Reading the command line: any text, of any length, gives one of the three
// modes; the unknown argument is a whole C text inside its buffer, empty
// unless the mode says an argument was not known, and never longer than the
// log keeps. A line without the silent switch is interactive whatever else
// it holds; adding the switch at the end never makes it interactive.
//
// Input: one field, the command line.
//
// fuzz-runs: 400000
#include "base/command_line_rules.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in(data, size);
    std::wstring line = in.Wide();
    ExactText<wchar_t> text(line);
    CommandLine parsed;
    for (size_t i = 0; i < kArgumentChars; i++) parsed.unknown[i] = L'#';
    ParseCommandLine(text.get(), &parsed);
    FUZZ_CHECK(parsed.mode == kRunInteractive || parsed.mode == kRunUnattended || parsed.mode == kRunBadArgument);
    size_t n = 0;
    while (n < kArgumentChars && parsed.unknown[n]) n++;
    FUZZ_CHECK(n < kArgumentChars);
    if (parsed.mode != kRunBadArgument) FUZZ_CHECK(n == 0);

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
    }
    return 0;
}
