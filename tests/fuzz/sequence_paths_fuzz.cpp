// The uninstall sequence's path compositions into fixed buffers: the
// application-data sub-folder and the shortcut or program-group candidates.
// Accepted: the buffer holds exactly the documented concatenation, terminated.
// Refused (input not allowed, or too long): the buffer is untouched. Buffers
// are exactly `cap` elements; every input text lies in a block of its size.
// The deletion check of the composed folder is run over the same texts.
//
// Input: operation (1 byte), capacity choice (3), null choice (1); then the
// fields: folder, name and extension (the candidate) or the value of APPDATA.
//
// fuzz-runs: 300000
#include "fuzz_support.h"
#include "base/path_rules.h"
#include "uninstall/sequence_rules.h"

// "X:\..." or "\\server...", the two absolute forms.
template <typename T>
static bool Absolute(const std::basic_string<T>& p) {
    // The first unit whole: a wide one is not cut to its low byte.
    unsigned first = p.empty() ? 0 : sizeof(T) == 1 ? (unsigned char)p[0] : (unsigned)p[0];
    bool letter = (first >= 'A' && first <= 'Z') || (first >= 'a' && first <= 'z');
    if (p.size() >= 3 && letter && p[1] == ':' && p[2] == '\\') return true;
    return p.size() >= 3 && p[0] == '\\' && p[1] == '\\' && p[2] != '\\';
}

static void CheckAppData(const std::wstring& appData, const CapChoice& capChoice) {
    const std::wstring sub = L"\\Tavrin\\Lumivane";
    std::wstring whole = appData + sub;
    size_t cap = capChoice.For(whole.size());
    ExactBuffer<wchar_t> folder(cap);
    std::wstring before = folder.Contents();
    ExactText<wchar_t> value(appData);
    bool ok = ComposeAppDataFolder(value.get(), folder.get(), cap);
    FUZZ_CHECK(ok == (Absolute(appData) && whole.size() + 1 <= cap));
    if (!ok) {
        FUZZ_CHECK(folder.Contents() == before);
        return;
    }
    FUZZ_CHECK(folder.Text() == whole);
    // What the sequence would delete: never a wildcard, never a relative path.
    if (IsDeletableFolderPath(folder.get())) FUZZ_CHECK(whole.find_first_of(L"*?") == std::wstring::npos);
}

static void CheckCandidate(const std::string& dir, const std::string& name, const std::string& ext,
                           bool nullExtension, const CapChoice& capChoice) {
    std::string useExt = nullExtension ? std::string() : ext;
    std::string whole = dir + "\\" + name + useExt;
    size_t cap = capChoice.For(whole.size());
    ExactBuffer<char> out(cap);
    std::string before = out.Contents();
    ExactText<char> d(dir), n(name), e(ext);
    bool ok = ComposeShortcutCandidate(d.get(), n.get(), nullExtension ? nullptr : e.get(), out.get(), cap);
    bool allowed = Absolute(dir) && !name.empty() && name.find_first_of("*?") == std::string::npos;
    FUZZ_CHECK(ok == (allowed && whole.size() + 1 <= cap));
    if (ok) FUZZ_CHECK(out.Text() == whole);
    else FUZZ_CHECK(out.Contents() == before);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in(data, size);
    uint8_t op = in.Byte();
    CapChoice cap = CapChoice::Read(in);
    uint8_t nulls = in.Byte();
    if (op & 1) {
        std::string dir = in.Narrow(), name = in.Narrow(), ext = in.Narrow();
        CheckCandidate(dir, name, ext, nulls & 1, cap);
    } else {
        std::wstring appData = in.Wide();
        CheckAppData(appData, cap);
        ExactText<wchar_t> raw(appData);
        if (IsDeletableFolderPath(raw.get())) FUZZ_CHECK(Absolute(appData));
    }
    return 0;
}
