#include "base/text_rules.h"

#include <cstdio>
#include <cstring>
#include <cwchar>

size_t TextLength(const wchar_t* text) {
    size_t n = 0;
    if (!text) return 0;
    while (text[n]) n++;
    return n;
}

bool CopyText(wchar_t* dest, size_t cap, const wchar_t* text) {
    size_t n = TextLength(text);
    if (!dest || n + 1 > cap) return false;
    if (n) memcpy(dest, text, n * sizeof(wchar_t));
    dest[n] = 0;
    return true;
}

bool AppendText(wchar_t* dest, size_t cap, const wchar_t* text) {
    if (!dest) return false;
    size_t have = TextLength(dest);
    size_t add = TextLength(text);
    if (have >= cap || add + 1 > cap - have) return false;
    if (add) memcpy(dest + have, text, add * sizeof(wchar_t));
    dest[have + add] = 0;
    return true;
}

bool CopyTextA(char* dest, size_t cap, const char* text) {
    size_t n = text ? strlen(text) : 0;
    if (!dest || n + 1 > cap) return false;
    if (n) memcpy(dest, text, n);
    dest[n] = 0;
    return true;
}

bool AppendTextA(char* dest, size_t cap, const char* text) {
    if (!dest) return false;
    size_t have = strlen(dest);
    size_t add = text ? strlen(text) : 0;
    if (have >= cap || add + 1 > cap - have) return false;
    if (add) memcpy(dest + have, text, add);
    dest[have + add] = 0;
    return true;
}

bool ContainsText(const wchar_t* haystack, const wchar_t* needle) {
    size_t n = TextLength(needle);
    size_t h = TextLength(haystack);
    if (n == 0 || n > h) return false;
    for (size_t i = 0; i + n <= h; i++) {
        size_t k = 0;
        while (k < n && haystack[i + k] == needle[k]) k++;
        if (k == n) return true;
    }
    return false;
}

int CompareOrdinal(const wchar_t* a, const wchar_t* b) {
    const wchar_t* pa = a ? a : L"";
    const wchar_t* pb = b ? b : L"";
    for (;; pa++, pb++) {
        unsigned ua = (unsigned)(unsigned short)*pa;
        unsigned ub = (unsigned)(unsigned short)*pb;
        if (ua != ub) return ua < ub ? -1 : 1;
        if (ua == 0) return 0;
    }
}

bool FormatText(wchar_t* dest, size_t cap, const wchar_t* format, ...) {
    if (!dest || cap == 0) return false;
    va_list args;
    va_start(args, format);
#ifdef _WIN32
    // msvcrt's own: -1 when the text is longer than cap, cap when only the
    // NUL is missing.
    int written = _vsnwprintf(dest, cap, format, args);
#else
    int written = vswprintf(dest, cap, format, args);
#endif
    va_end(args);
    if (written >= 0 && (size_t)written < cap) return true;
    dest[0] = 0;
    return false;
}
