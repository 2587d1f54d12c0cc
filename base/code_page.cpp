#include "base/code_page.h"

#include <windows.h>

#include <cstring>

int WideToAnsi(const wchar_t* text, char* dest, int cap) {
    if (!dest || cap <= 0) return 0;
    if (!text) text = L"";
    int len = (int)wcslen(text);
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
    // Too long: keep the longest run of whole characters whose wide form
    // leaves room for the NUL; a double-byte character is never split.
    int bytes = 0;
    int chars = 0;
    while (bytes < len) {
        int step = (IsDBCSLeadByte((BYTE)text[bytes]) && bytes + 1 < len) ? 2 : 1;
        int n = MultiByteToWideChar(CP_ACP, 0, text + bytes, step, NULL, 0);
        if (n <= 0 || chars + n > cap - 1) break;
        chars += n;
        bytes += step;
    }
    int kept = bytes > 0 ? MultiByteToWideChar(CP_ACP, 0, text, bytes, dest, cap - 1) : 0;
    if (kept < 0) kept = 0;
    dest[kept] = 0;
    return kept + 1;
}
