#include "base/path_rules.h"

#include <cwchar>

#include "base/text_rules.h"

bool HasTrailingBackslash(const wchar_t* path) {
    size_t n = TextLength(path);
    return n > 1 && path[n - 1] == L'\\';
}

bool IsDotEntry(const wchar_t* name) {
    if (!name || name[0] != L'.') return false;
    return name[1] == 0 || (name[1] == L'.' && name[2] == 0);
}

static bool IsDriveLetter(unsigned c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool IsAbsolutePath(const wchar_t* path) {
    if (!path) return false;
    if (IsDriveLetter((unsigned)path[0]) && path[1] == L':' && path[2] == L'\\') return true;
    return path[0] == L'\\' && path[1] == L'\\' && path[2] != 0 && path[2] != L'\\';
}

bool IsAbsolutePathA(const char* path) {
    if (!path) return false;
    if (IsDriveLetter((unsigned char)path[0]) && path[1] == ':' && path[2] == '\\') return true;
    return path[0] == '\\' && path[1] == '\\' && path[2] != 0 && path[2] != '\\';
}

bool IsDeletableFolderPath(const wchar_t* path) {
    if (!IsAbsolutePath(path)) return false;
    size_t n = TextLength(path);
    for (size_t i = 0; i < n; i++) {
        if (path[i] == L'*' || path[i] == L'?') return false;
    }
    // Components after the drive ("X:") or after the leading "\\".
    size_t i = 2;
    int named = 0;
    while (i < n) {
        while (i < n && path[i] == L'\\') i++;
        if (i >= n) break;
        size_t start = i;
        bool onlyDotsAndBlanks = true;
        while (i < n && path[i] != L'\\') {
            if (path[i] != L'.' && path[i] != L' ') onlyDotsAndBlanks = false;
            i++;
        }
        if (onlyDotsAndBlanks) return false;
        if (i > start) named++;
    }
    // A drive needs one folder below its root; a share ("\\server\share")
    // needs one below the share.
    return path[0] == L'\\' ? named >= 3 : named >= 1;
}

bool IsPlainItemName(const wchar_t* name) {
    size_t n = TextLength(name);
    if (n == 0) return false;
    for (size_t i = 0; i < n; i++) {
        unsigned c = (unsigned)name[i];
        if (c < 0x20 || wcschr(L"\\/:*?\"<>|", (wchar_t)c)) return false;
    }
    return name[n - 1] != L'.' && name[n - 1] != L' ';
}
