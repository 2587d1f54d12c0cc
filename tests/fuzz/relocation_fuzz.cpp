// Start-up's test whether the program lies inside the install directory: the
// module path is cut to its first kModulePathChars - 1 characters in a fixed
// buffer and searched for the directory. The texts lie in blocks of exactly
// their size, so neither side is read past its end, and the answer is a plain
// substring test over the cut path.
//
// Input: the fields install directory and module path.
#include "app/relocation_rules.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in(data, size);
    std::wstring dir = in.Wide(), module = in.Wide();
    ExactText<wchar_t> dirText(dir), moduleText(module);
    std::wstring cut = module.substr(0, kModulePathChars - 1);
    bool expected = !dir.empty() && cut.find(dir) != std::wstring::npos;
    FUZZ_CHECK(ProgramInsideInstallDir(dirText.get(), moduleText.get()) == expected);
    return 0;
}
