/*
 * Converts text between UTF-16 and the ANSI code page into a caller's buffer, trying the whole
 * string first and shortening it only when the buffer is too small. Both functions return the
 * units written including the NUL, so 1 means an empty string and 0 a failure.
 */
#include "uninstall/text_util.h"

#include <cstring>

int WideToAnsi(const wchar_t* text, char* dest, int cap) {
    if (!dest || cap <= 0) return 0;
    if (!text) text = L"";
    int len = (int)wcslen(text);
    // Passing len + 1 converts the NUL too, so a full fit arrives terminated.
    int written = WideCharToMultiByte(CP_ACP, 0, text, len + 1, dest, cap, NULL, NULL);
    if (written > 0) return written;
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
        dest[0] = 0;
        return 0;
    }
    // Too long: keep as many whole characters as leave room for the NUL.
    int keep = len;
    while (keep > 0) {
        int need = WideCharToMultiByte(CP_ACP, 0, text, keep, NULL, 0, NULL, NULL);
        // With cap 4, "abcdef" shrinks until keep is 3: need 3 leaves a byte for the NUL, and 4 is
        // returned.
        if (need > 0 && need < cap) {
            WideCharToMultiByte(CP_ACP, 0, text, keep, dest, cap - 1, NULL, NULL);
            dest[need] = 0;
            return need + 1;
        }
        // Never split a surrogate pair.
        keep--;
        if (keep > 0 && text[keep] >= 0xDC00 && text[keep] <= 0xDFFF) keep--;
    }
    dest[0] = 0;
    return 1;
}

int AnsiToWide(const char* text, wchar_t* dest, int cap) {
    if (!dest || cap <= 0) return 0;
    if (!text) text = "";
    int len = (int)strlen(text);
    int written = MultiByteToWideChar(CP_ACP, 0, text, len + 1, dest, cap);
    if (written > 0) return written;
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
        dest[0] = 0;
        return 0;
    }
    int need = MultiByteToWideChar(CP_ACP, 0, text, len, NULL, 0);
    if (need <= 0) {
        dest[0] = 0;
        return 0;
    }
    // Convert whole and cut at a character boundary, keeping surrogates paired.
    int keep = cap - 1;
    wchar_t local[1024];
    if (need <= (int)(sizeof(local) / sizeof(local[0]))) {
        MultiByteToWideChar(CP_ACP, 0, text, len, local, need);
        // Text plus NUL exceeded cap, so need is at least cap and local holds all keep characters.
        if (keep > 0 && local[keep - 1] >= 0xD800 && local[keep - 1] <= 0xDBFF) keep--;
        memcpy(dest, local, keep * sizeof(wchar_t));
    } else {
        keep = 0;
    }
    dest[keep] = 0;
    return keep + 1;
}
