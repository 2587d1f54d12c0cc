/*
 * Judges paths purely as text and keeps no state: one function tests where the program lies, the
 * other builds its copy's path.
 */
#include "app/relocation_rules.h"

#include "base/path_rules.h"
#include "base/text_rules.h"

bool ProgramInsideInstallDir(const wchar_t* installDir, const wchar_t* modulePath) {
    if (!installDir || !installDir[0] || !modulePath) return false;
    wchar_t cut[kModulePathChars];
    size_t n = 0;
    // Stopping at 255 characters keeps cut's last element free for the NUL.
    while (n < kModulePathChars - 1 && modulePath[n]) {
        cut[n] = modulePath[n];
        n++;
    }
    cut[n] = 0;
    return ContainsText(cut, installDir);
}

CopyPathVerdict ComposeCopyPath(const wchar_t* appData, wchar_t* out, size_t cap) {
    if (out && cap > 0) out[0] = 0;
    if (!appData || !appData[0]) return kCopyPathUnset;
    if (!IsAbsolutePath(appData)) return kCopyPathRelative;
    // With cap 256, the 19 appended characters and the NUL leave 236 for appData.
    if (!out || !CopyText(out, cap, appData) || !AppendText(out, cap, L"\\Tavrin\\cleanup.exe")) {
        if (out && cap > 0) out[0] = 0;
        return kCopyPathTooLong;
    }
    return kCopyPathOk;
}
