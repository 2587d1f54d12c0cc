#include "app/relocation_rules.h"

#include "base/text_rules.h"

bool ProgramInsideInstallDir(const wchar_t* installDir, const wchar_t* modulePath) {
    if (!installDir || !installDir[0] || !modulePath) return false;
    wchar_t cut[kModulePathChars];
    size_t n = 0;
    while (n < kModulePathChars - 1 && modulePath[n]) {
        cut[n] = modulePath[n];
        n++;
    }
    cut[n] = 0;
    return ContainsText(cut, installDir);
}
