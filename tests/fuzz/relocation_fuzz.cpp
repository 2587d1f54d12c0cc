// Start-up's test whether the program lies inside the install directory: the
// module path is cut to its first kModulePathChars - 1 characters in a fixed
// buffer and searched for the directory. The texts lie in blocks of exactly
// their size, so neither side is read past its end, and the answer is a plain
// substring test over the cut path. The copy's path from APPDATA is either
// the whole composition in the buffer or empty, never a cut or relative one.
//
// Input: the fields install directory, module path, APPDATA and a buffer size.
//
// fuzz-runs: 300000
#include "app/relocation_rules.h"
#include "fuzz_support.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in(data, size);
    std::wstring dir = in.Wide(), module = in.Wide();
    ExactText<wchar_t> dirText(dir), moduleText(module);
    std::wstring cut = module.substr(0, kModulePathChars - 1);
    bool expected = !dir.empty() && cut.find(dir) != std::wstring::npos;
    FUZZ_CHECK(ProgramInsideInstallDir(dirText.get(), moduleText.get()) == expected);

    std::wstring appData = in.Wide();
    size_t cap = 1 + in.Byte() % 64 * 5;
    ExactText<wchar_t> appDataText(appData);
    std::vector<wchar_t> out(cap, L'#');
    CopyPathVerdict verdict = ComposeCopyPath(appDataText.get(), out.data(), cap);
    std::wstring whole = appData + L"\\Tavrin\\cleanup.exe";
    if (verdict == kCopyPathOk) {
        FUZZ_CHECK(std::wstring(out.data()) == whole && whole.size() < cap);
        FUZZ_CHECK(appData.size() >= 3);
    } else {
        FUZZ_CHECK(out[0] == 0);
        FUZZ_CHECK((verdict == kCopyPathUnset) == appData.empty());
    }
    return 0;
}
