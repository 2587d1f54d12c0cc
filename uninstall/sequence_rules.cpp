/*
 * Supplies the uninstall sequence with its version test, its retry loop and its path building. The
 * version test parses both versions into four numbers and compares them from the left. The path
 * builders measure the whole result before they write, so a refusal leaves the caller's buffer as
 * it was.
 */
#include "uninstall/sequence_rules.h"

#include <cstring>

#include "base/path_rules.h"
#include "base/text_rules.h"

const wchar_t kOldMainProgramLastVersion[] = L"0.9.36.240";

bool ParseDottedVersion(const wchar_t* text, unsigned long parts[4]) {
    if (!text) return false;
    for (int i = 0; i < 4; i++) parts[i] = 0;
    int part = 0;
    int digits = 0;
    for (const wchar_t* p = text;; p++) {
        if (*p >= L'0' && *p <= L'9') {
            // Nine digits stay below 2^32, so the sum in a 32-bit unsigned long can't wrap.
            if (++digits > 9) return false;
            parts[part] = parts[part] * 10 + (unsigned long)(*p - L'0');
        } else if (*p == L'.' || *p == 0) {
            if (digits == 0) return false;  // empty text, or an empty part
            if (*p == 0) return true;
            // Checked before the next digit is stored, which keeps part within the array.
            if (++part == 4) return false;
            digits = 0;
        } else {
            return false;
        }
    }
}

bool StopsOldMainProgram(bool versionRead, const wchar_t* version) {
    unsigned long installed[4];
    unsigned long last[4];
    if (!versionRead || !ParseDottedVersion(version, installed)) return true;
    ParseDottedVersion(kOldMainProgramLastVersion, last);
    for (int i = 0; i < 4; i++) {
        if (installed[i] != last[i]) return installed[i] < last[i];
    }
    return true;
}

bool RetryUntilTrue(int maxCalls, bool (*attempt)(void*), void (*afterFailure)(void*),
                    void* context, int* calls) {
    int made = 0;
    bool ok = false;
    while (!ok && made < maxCalls) {
        ok = attempt(context);
        made++;
        // Also runs after the last failure, so five failed calls with a pause mean five pauses.
        if (!ok && afterFailure) afterFailure(context);
    }
    if (calls) *calls = made;
    return ok;
}

bool ComposeAppDataFolder(const wchar_t* appData, wchar_t* folder, size_t cap) {
    static const wchar_t kSubFolder[] = L"\\Tavrin\\Lumivane";
    if (!folder || !IsAbsolutePath(appData)) return false;
    size_t have = TextLength(appData);
    size_t add = TextLength(kSubFolder);
    // The extra 1 is the NUL: a 20-character appData plus the 16-character sub-folder needs cap
    // 37.
    if (have + add + 1 > cap) return false;
    CopyText(folder, cap, appData);
    AppendText(folder, cap, kSubFolder);
    return true;
}

bool ComposeShortcutCandidate(const char* folder, const char* name, const char* extension,
                              char* out, size_t cap) {
    if (!out || !IsAbsolutePathA(folder) || !name || !name[0]) return false;
    // Neither byte occurs inside a double-byte character of a system code page.
    if (strchr(name, '?') || strchr(name, '*')) return false;
    if (!extension) extension = "";
    // The two ones are the joining backslash and the NUL.
    size_t need = strlen(folder) + 1 + strlen(name) + strlen(extension) + 1;
    if (need > cap) return false;
    CopyTextA(out, cap, folder);
    AppendTextA(out, cap, "\\");
    AppendTextA(out, cap, name);
    AppendTextA(out, cap, extension);
    return true;
}
