#include "uninstall/components_rules.h"

#include <climits>
#include <cwchar>

#include "base/text_rules.h"

static bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

int32_t ParseFolderNumber(const char* text) {
    if (!text) return 0;
    const char* p = text;
    while (IsBlank(*p)) p++;
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        p++;
    }
    // Accumulate towards the sign's side so that INT32_MIN itself is exact;
    // past the range the value stays at the limit.
    int64_t value = 0;
    for (; *p >= '0' && *p <= '9'; p++) {
        int digit = *p - '0';
        value = negative ? value * 10 - digit : value * 10 + digit;
        if (value > INT32_MAX) return INT32_MAX;
        if (value < INT32_MIN) return INT32_MIN;
    }
    return (int32_t)value;
}

bool ComposeHelperPath(wchar_t* out, size_t cap, const wchar_t* installDir,
                       bool endsWithBackslash, int32_t number, const wchar_t* exeName) {
    if (!out || cap == 0 || !installDir || !exeName) return false;
    const wchar_t* format = endsWithBackslash ? L"%lsWlanbox_%d\\%ls" : L"%ls\\Wlanbox_%d\\%ls";
    return FormatText(out, cap, format, installDir, (int)number, exeName);
}

bool ComposeMenuhookPrefix(wchar_t* out, size_t cap, const wchar_t* installDir,
                           bool endsWithBackslash) {
    if (!out || cap == 0) return false;
    out[0] = 0;
    if (CopyText(out, cap, installDir) &&
        AppendText(out, cap, endsWithBackslash ? L"Menuhook_" : L"\\Menuhook_"))
        return true;
    out[0] = 0;
    return false;
}

bool ComposeMenuhookDllPath(wchar_t* out, size_t cap, const wchar_t* folderPrefix, int32_t number,
                            const wchar_t* dllName) {
    if (!out || cap == 0 || !folderPrefix || !dllName) return false;
    return FormatText(out, cap, L"%ls%d\\%ls", folderPrefix, (int)number, dllName);
}

bool ComposeRegsvrParameters(wchar_t* out, size_t cap, const wchar_t* folderPrefix,
                             int32_t number, const wchar_t* dllName) {
    if (!out || cap == 0 || !folderPrefix || !dllName) return false;
    return FormatText(out, cap, L" /u /s \"%ls%d\\%ls\"", folderPrefix, (int)number, dllName);
}
