/*
 * Builds and recognises the temporary names of items awaiting deletion, purely as text work.
 * Composing and parsing mirror each other: the stamp goes out as eight hex digits, highest first,
 * and is read back in that order. Each holds its own prefix, digit count and suffix, so a change
 * to one must be made in both.
 */
#include "uninstall/restart_rules.h"

static bool SameText(const wchar_t* a, const wchar_t* b) {
    while (*a && *a == *b) {
        a++;
        b++;
    }
    return *a == *b;
}

static const wchar_t kRemovalPrefix[] = L"~cleanup-";
static const wchar_t kRemovalSuffix[] = L".del";
static const size_t kPrefixChars = sizeof(kRemovalPrefix) / sizeof(wchar_t) - 1;
static const size_t kStampDigits = 8;

bool ParseRemovalName(const wchar_t* name, unsigned long* stamp) {
    if (!name) return false;
    // A shorter name fails at its NUL, here or in the digit loop, so nothing beyond its end is
    // read.
    for (size_t i = 0; i < kPrefixChars; i++)
        if (name[i] != kRemovalPrefix[i]) return false;
    unsigned long value = 0;
    for (size_t d = 0; d < kStampDigits; d++) {
        wchar_t c = name[kPrefixChars + d];
        unsigned digit;
        if (c >= L'0' && c <= L'9')
            digit = (unsigned)(c - L'0');
        else if (c >= L'a' && c <= L'f')
            digit = (unsigned)(c - L'a' + 10);
        else
            return false;
        value = (value << 4) | digit;
    }
    if (!SameText(name + kPrefixChars + kStampDigits, kRemovalSuffix)) return false;
    if (stamp) *stamp = value;
    return true;
}

bool ComposeRemovalName(const wchar_t* path, unsigned long stamp, wchar_t* out, size_t cap) {
    if (!out || cap == 0) return false;
    out[0] = 0;
    if (!path) return false;
    size_t folder = 0;
    for (size_t i = 0; path[i]; i++)
        if (path[i] == L'\\') folder = i + 1;
    if (folder == 0) return false;
    static const wchar_t kDigits[] = L"0123456789abcdef";
    wchar_t name[] = L"~cleanup-00000000.del";
    // Index 9 is the first digit after the prefix; stamp 0x1a2b gives "00001a2b".
    for (int d = 0; d < 8; d++) name[9 + d] = kDigits[(stamp >> (28 - 4 * d)) & 0xF];
    size_t nameLength = sizeof(name) / sizeof(name[0]) - 1;
    // For "C:\a.txt" folder is 3, so cap must be at least 3 + 21 + 1 = 25.
    if (folder + nameLength + 1 > cap) return false;
    for (size_t i = 0; i < folder; i++) out[i] = path[i];
    for (size_t i = 0; i <= nameLength; i++) out[folder + i] = name[i];
    return true;
}
