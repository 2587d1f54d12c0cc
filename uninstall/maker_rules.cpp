#include "uninstall/maker_rules.h"

#include "base/path_rules.h"
#include "base/text_rules.h"

const wchar_t kMakerFolderName[] = L"Tavrin";

// Letters compared without case, only A-Z: the maker's name is plain ASCII.
static wchar_t AsciiUpper(wchar_t c) { return (c >= L'a' && c <= L'z') ? (wchar_t)(c - L'a' + L'A') : c; }

static bool SameAsciiName(const wchar_t* a, size_t length, const wchar_t* b) {
    if (TextLength(b) != length) return false;
    for (size_t i = 0; i < length; i++)
        if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
    return true;
}

bool MakerParentFolder(const wchar_t* installDir, wchar_t* out, size_t cap) {
    if (!IsAbsolutePath(installDir)) return false;
    size_t end = TextLength(installDir);
    if (HasTrailingBackslash(installDir)) end--;
    // The install directory's own name, then the separator before it.
    size_t cut = end;
    while (cut > 0 && installDir[cut - 1] != L'\\') cut--;
    if (cut == 0 || cut == end) return false;
    size_t parentEnd = cut - 1;  // the separator
    size_t nameStart = parentEnd;
    while (nameStart > 0 && installDir[nameStart - 1] != L'\\') nameStart--;
    if (nameStart == 0) return false;  // "X:\Name": the parent is the root
    if (!SameAsciiName(installDir + nameStart, parentEnd - nameStart, kMakerFolderName)) return false;
    if (parentEnd + 1 > cap) return false;
    // A share's root ("\\server\Tavrin") has no folder to remove either.
    size_t separators = 0;
    for (size_t i = 0; i < nameStart; i++) separators += installDir[i] == L'\\';
    if (installDir[0] == L'\\' && separators <= 3) return false;
    for (size_t i = 0; i < parentEnd; i++) out[i] = installDir[i];
    out[parentEnd] = 0;
    return true;
}

bool ComposeMakerAppDataFolder(const wchar_t* appData, wchar_t* out, size_t cap) {
    if (!IsAbsolutePath(appData)) return false;
    size_t need = TextLength(appData) + 1 + TextLength(kMakerFolderName) + 1;
    if (need > cap) return false;
    CopyText(out, cap, appData);
    AppendText(out, cap, L"\\");
    AppendText(out, cap, kMakerFolderName);
    return true;
}
