// The decision whether the old main program must be stopped, from the
// installed version text. A second, plainly written reading of dotted
// versions is the oracle: the program's reading must agree with it on what
// parses and on every part, an unreadable or unparsable version always stops
// the program, and a parsed one stops it exactly when it is, part by part, at
// most the last old version. Every text lies in a heap block of exactly its
// size, so a read past its end is reported.
//
// Input: two fields a and b (UTF-8, turned into 16-bit units).
//
// fuzz-runs: 200000
#include <array>

#include "fuzz_support.h"
#include "uninstall/sequence_rules.h"

typedef std::array<unsigned long, 4> Parts;

// One to four runs of one to nine ASCII digits, separated by single dots.
static bool ReferenceParse(const std::wstring& text, Parts& parts) {
    parts.fill(0);
    size_t count = 0;
    size_t start = 0;
    for (;;) {
        size_t dot = text.find(L'.', start);
        std::wstring run = text.substr(start, dot == std::wstring::npos ? std::wstring::npos : dot - start);
        if (run.empty() || run.size() > 9 || count == 4) return false;
        for (wchar_t c : run)
            if (c < L'0' || c > L'9') return false;
        parts[count++] = std::stoul(run);
        if (dot == std::wstring::npos) return true;
        start = dot + 1;
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in(data, size);
    std::wstring a = in.Wide(), b = in.Wide();
    // Texts with an embedded NUL end there for the program.
    a = a.c_str();
    b = b.c_str();
    ExactText<wchar_t> ta(a), tb(b);
    Parts last;
    FUZZ_CHECK(ReferenceParse(kOldMainProgramLastVersion, last));

    Parts ra, rb;
    bool parsedA = ReferenceParse(a, ra);
    bool parsedB = ReferenceParse(b, rb);
    unsigned long got[4] = {0, 0, 0, 0};
    FUZZ_CHECK(ParseDottedVersion(ta.get(), got) == parsedA);
    if (parsedA)
        for (int i = 0; i < 4; i++) FUZZ_CHECK(got[i] == ra[i]);

    bool stopsA = StopsOldMainProgram(true, ta.get());
    bool stopsB = StopsOldMainProgram(true, tb.get());
    FUZZ_CHECK(stopsA == (!parsedA || ra <= last));
    // Monotonic: below a version that stops it, every version stops it too.
    if (parsedA && parsedB && ra <= rb && stopsB) FUZZ_CHECK(stopsA);
    FUZZ_CHECK(StopsOldMainProgram(false, ta.get()));
    FUZZ_CHECK(StopsOldMainProgram(false, nullptr));
    return 0;
}
