// The component unregistration's compositions into fixed buffers: the helper
// executable's path, the shell extension's folder prefix and the regsvr32
// parameters. Accepted: exactly the documented text, terminated. Refused
// (too long): false and no cut text left behind (an empty buffer). Buffers
// are exactly `cap` elements; every input text lies in a block of its size.
//
// Input: operation (1 byte), capacity choice (3), ends-with-backslash flag
// (1), folder number (4); then the fields: folder (install directory or
// prefix) and file name.
//
// fuzz-runs: 200000
#include "fuzz_support.h"
#include "uninstall/components_rules.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in(data, size);
    uint8_t op = in.Byte() % 3;
    CapChoice capChoice = CapChoice::Read(in);
    bool endsWithBackslash = in.Flag();
    int32_t number = in.I32();
    std::wstring dir = in.Wide(), file = in.Wide();
    ExactText<wchar_t> dirText(dir), fileText(file);

    std::wstring whole;
    if (op == 0) {
        whole = dir + (endsWithBackslash ? L"" : L"\\") + L"Wlanbox_" + std::to_wstring(number) + L"\\" + file;
    } else if (op == 1) {
        whole = dir + (endsWithBackslash ? L"Menuhook_" : L"\\Menuhook_");
    } else {
        whole = L" /u /s \"" + dir + std::to_wstring(number) + L"\\" + file + L"\"";
    }
    size_t cap = capChoice.For(whole.size());
    ExactBuffer<wchar_t> out(cap);
    bool ok;
    if (op == 0) {
        ok = ComposeHelperPath(out.get(), cap, dirText.get(), endsWithBackslash, number, fileText.get());
    } else if (op == 1) {
        ok = ComposeMenuhookPrefix(out.get(), cap, dirText.get(), endsWithBackslash);
    } else {
        ok = ComposeRegsvrParameters(out.get(), cap, dirText.get(), number, fileText.get());
    }
    FUZZ_CHECK(ok == (whole.size() + 1 <= cap));
    if (ok) FUZZ_CHECK(out.Text() == whole);
    else if (cap > 0) FUZZ_CHECK(out.get()[0] == 0);
    return 0;
}
