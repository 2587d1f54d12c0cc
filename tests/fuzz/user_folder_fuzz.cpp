// Another user's folder setting with their profile folder put in for
// %USERPROFILE% (ExpandUserFolder). Accepted exactly when the profile is an
// absolute path, every "%" of the setting begins %USERPROFILE% (any ASCII
// letter case), the result (each such variable replaced by the profile, the
// profile itself never read for variables) is an absolute path of at most
// 259 characters and it fits the buffer; then the buffer holds that result,
// terminated within it, and any "%" in it came with the profile. Refused:
// the buffer is untouched. Buffers are exactly `cap` elements; every input
// text lies in a block of its size.
//
// Input: capacity choice (3 bytes), null flags (1: bit 0 no setting, bit 1
// no profile, bit 2 no buffer); then the fields: the setting, the profile.
//
// fuzz-runs: 200000
#include "fuzz_support.h"
#include "uninstall/other_users_rules.h"

static bool Absolute(const std::wstring& p) {
    auto letter = [](wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'); };
    if (p.size() >= 3 && letter(p[0]) && p[1] == L':' && p[2] == L'\\') return true;
    return p.size() >= 3 && p[0] == L'\\' && p[1] == L'\\' && p[2] != L'\\';
}

static bool IsVariableAt(const std::wstring& text, size_t i) {
    static const std::wstring kVariable = L"%USERPROFILE%";
    if (text.size() - i < kVariable.size()) return false;
    for (size_t k = 0; k < kVariable.size(); k++) {
        wchar_t c = text[i + k];
        if (c >= L'a' && c <= L'z') c = (wchar_t)(c - L'a' + L'A');
        if (c != kVariable[k]) return false;
    }
    return true;
}

// The expected result; false when the setting is to be refused.
static bool Expected(const std::wstring& value, const std::wstring& profile, std::wstring* result) {
    if (!Absolute(profile)) return false;
    std::wstring r;
    for (size_t i = 0; i < value.size();) {
        if (IsVariableAt(value, i)) {
            r += profile;
            i += 13;
        } else if (value[i] == L'%') {
            return false;
        } else {
            r += value[i++];
        }
    }
    if (r.size() > 259 || !Absolute(r)) return false;
    *result = r;
    return true;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in(data, size);
    CapChoice capChoice = CapChoice::Read(in);
    uint8_t nulls = in.Byte();
    std::wstring value = in.Wide();
    std::wstring profile = in.Wide();
    bool noValue = nulls & 1, noProfile = nulls & 2, noOut = nulls & 4;

    std::wstring expected;
    bool expandable = !noValue && !noProfile && !noOut && Expected(value, profile, &expected);
    size_t cap = capChoice.For(expected.size());
    ExactBuffer<wchar_t> out(cap);
    std::wstring before = out.Contents();
    ExactText<wchar_t> valueText(value), profileText(profile);
    bool ok = ExpandUserFolder(noValue ? nullptr : valueText.get(), noProfile ? nullptr : profileText.get(),
                               noOut ? nullptr : out.get(), cap);
    FUZZ_CHECK(ok == (expandable && expected.size() + 1 <= cap));
    if (!ok) {
        FUZZ_CHECK(out.Contents() == before);
        return 0;
    }
    std::wstring text = out.Text();  // terminated within cap
    FUZZ_CHECK(text == expected);
    FUZZ_CHECK(text.size() <= 259);
    FUZZ_CHECK(Absolute(text));
    if (profile.find(L'%') == std::wstring::npos) FUZZ_CHECK(text.find(L'%') == std::wstring::npos);
    return 0;
}
