// The decision whether the old main program must be stopped, from the
// installed version text. Whatever order versions are compared in, it must be
// an order: equal texts compare equal, swapping the sides flips the sign,
// and it is transitive; the decision must follow it (a version not above the
// last old one stops the program, and so does every version below one that
// does), and an unreadable version always stops it. Every text lies in a
// heap block of exactly its size, so a read past its end is reported.
//
// Input: three fields a, b and c (UTF-8, turned into 16-bit units).
#include "fuzz_support.h"
#include "uninstall/path_rules.h"
#include "uninstall/sequence_rules.h"

// The comparison StopsOldMainProgram decides by.
static int CompareVersionTexts(const wchar_t* a, const wchar_t* b) { return CompareOrdinal(a, b); }

static int Sign(int v) { return (v > 0) - (v < 0); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in(data, size);
    std::wstring a = in.Wide(), b = in.Wide(), c = in.Wide();
    ExactText<wchar_t> ta(a), tb(b), tc(c), ta2(a);
    ExactText<wchar_t> last(kOldMainProgramLastVersion);

    int ab = Sign(CompareVersionTexts(ta.get(), tb.get()));
    int ba = Sign(CompareVersionTexts(tb.get(), ta.get()));
    int bc = Sign(CompareVersionTexts(tb.get(), tc.get()));
    int ac = Sign(CompareVersionTexts(ta.get(), tc.get()));
    FUZZ_CHECK(CompareVersionTexts(ta.get(), ta2.get()) == 0);
    FUZZ_CHECK(ab == -ba);
    if (ab <= 0 && bc <= 0) FUZZ_CHECK(ac <= 0);
    if (ab == 0 && bc == 0) FUZZ_CHECK(ac == 0);
    if (ab < 0 && bc <= 0) FUZZ_CHECK(ac < 0);

    bool stopsA = StopsOldMainProgram(true, ta.get());
    bool stopsB = StopsOldMainProgram(true, tb.get());
    FUZZ_CHECK(stopsA == (CompareVersionTexts(ta.get(), last.get()) <= 0));
    if (ab <= 0 && stopsB) FUZZ_CHECK(stopsA);
    FUZZ_CHECK(StopsOldMainProgram(true, last.get()));
    FUZZ_CHECK(StopsOldMainProgram(false, ta.get()));
    FUZZ_CHECK(StopsOldMainProgram(false, nullptr));
    return 0;
}
