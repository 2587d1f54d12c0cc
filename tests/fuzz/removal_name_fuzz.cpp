// The unique name an item takes before it is left for removal at the next
// restart (ComposeRemovalName) and its reading (ParseRemovalName).
// - Composing: accepted exactly when the path has a folder part and the
//   result fits; then the text, terminated within the buffer, is that folder
//   part followed by one name without a separator, "~cleanup-", the stamp's
//   eight lower-case hexadecimal digits and ".del", which reads back to the
//   stamp. Refused: an empty buffer (untouched when it holds nothing).
// - Reading: true exactly for such a name, whole, and its stamp; the name
//   composed from that stamp is the one read.
//
// Input: capacity choice (3 bytes), stamp (4), null flags (1: bit 0 no
// path, bit 1 no stamp to read into); then the fields: the path, the name
// to read.
//
// fuzz-runs: 200000
#include "fuzz_support.h"
#include "uninstall/restart_rules.h"

static std::wstring Hex8(uint32_t v) {
    static const wchar_t kDigits[] = L"0123456789abcdef";
    std::wstring s;
    for (int d = 7; d >= 0; d--) s += kDigits[(v >> (4 * d)) & 0xF];
    return s;
}

// Whether name is "~cleanup-" + eight digits 0-9 a-f + ".del", and its stamp.
static bool UniqueName(const std::wstring& name, uint32_t* stamp) {
    static const std::wstring kPrefix = L"~cleanup-", kSuffix = L".del";
    if (name.size() != kPrefix.size() + 8 + kSuffix.size()) return false;
    if (name.compare(0, kPrefix.size(), kPrefix) != 0) return false;
    if (name.compare(kPrefix.size() + 8, kSuffix.size(), kSuffix) != 0) return false;
    uint32_t v = 0;
    for (size_t i = kPrefix.size(); i < kPrefix.size() + 8; i++) {
        wchar_t c = name[i];
        unsigned digit;
        if (c >= L'0' && c <= L'9') digit = (unsigned)(c - L'0');
        else if (c >= L'a' && c <= L'f') digit = (unsigned)(c - L'a' + 10);
        else return false;
        v = v << 4 | digit;
    }
    *stamp = v;
    return true;
}

static void CheckCompose(const std::wstring& path, bool noPath, uint32_t stamp, const CapChoice& capChoice) {
    size_t slash = path.rfind(L'\\');
    size_t folder = noPath || slash == std::wstring::npos ? 0 : slash + 1;
    std::wstring name = L"~cleanup-" + Hex8(stamp) + L".del";
    std::wstring whole = path.substr(0, folder) + name;
    size_t cap = capChoice.For(whole.size());
    ExactBuffer<wchar_t> out(cap);
    ExactText<wchar_t> pathText(path);
    bool ok = ComposeRemovalName(noPath ? nullptr : pathText.get(), stamp, out.get(), cap);
    FUZZ_CHECK(ok == (folder > 0 && whole.size() + 1 <= cap));
    if (!ok) {
        if (cap > 0) FUZZ_CHECK(out.get()[0] == 0);
        return;
    }
    std::wstring text = out.Text();  // terminated within cap
    FUZZ_CHECK(text == whole);
    // The item stays in its folder and takes a single name.
    FUZZ_CHECK(text.compare(0, folder, path, 0, folder) == 0);
    std::wstring tail = text.substr(folder);
    FUZZ_CHECK(!tail.empty() && tail.find_first_of(L"\\/:") == std::wstring::npos);
    unsigned long read = 0;
    FUZZ_CHECK(ParseRemovalName(tail.c_str(), &read));
    FUZZ_CHECK(read == stamp);
}

static void CheckParse(const std::wstring& name, bool noStamp) {
    uint32_t expected = 0;
    bool unique = UniqueName(name, &expected);
    ExactText<wchar_t> nameText(name);
    const unsigned long kUntouched = 0xA5A5A5A5UL;
    unsigned long stamp = kUntouched;
    bool read = ParseRemovalName(nameText.get(), noStamp ? nullptr : &stamp);
    FUZZ_CHECK(read == unique);
    if (!read) {
        FUZZ_CHECK(stamp == kUntouched);
        return;
    }
    if (!noStamp) FUZZ_CHECK(stamp == expected);
    // Composed from its stamp, the name comes out as it was read.
    wchar_t out[64];
    FUZZ_CHECK(ComposeRemovalName(L"X:\\a", expected, out, 64));
    FUZZ_CHECK(std::wstring(out + 3) == name);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in(data, size);
    CapChoice capChoice = CapChoice::Read(in);
    uint32_t stamp = in.U32();
    uint8_t nulls = in.Byte();
    std::wstring path = in.Wide();
    std::wstring name = in.Wide();
    CheckCompose(path, nulls & 1, stamp, capChoice);
    CheckParse(name, nulls & 2);
    FUZZ_CHECK(!ParseRemovalName(nullptr, nullptr));
    return 0;
}
