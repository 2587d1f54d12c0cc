#include "uninstall/other_users_rules.h"

#include "base/path_rules.h"
#include "base/text_rules.h"

// A composed path: 259 characters and the NUL, as for every path the run deletes.
static const size_t kMaxComposedChars = 260;

static bool IsDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }

// Digits separated by single dashes, from text to its end; at least parts
// parts.
static bool DashedNumbers(const wchar_t* text, int parts) {
    int found = 0;
    const wchar_t* p = text;
    for (;;) {
        if (!IsDigit(*p)) return false;
        while (IsDigit(*p)) p++;
        found++;
        if (*p == 0) return found >= parts;
        if (*p != L'-') return false;
        p++;
    }
}

static bool StartsWith(const wchar_t* text, const wchar_t* prefix) {
    while (*prefix) {
        if (*text != *prefix) return false;
        text++;
        prefix++;
    }
    return true;
}

bool IsUserAccountSid(const wchar_t* sid) {
    if (!sid) return false;
    // A domain or machine SID (three sub-authorities) with the account's RID.
    if (StartsWith(sid, L"S-1-5-21-")) return DashedNumbers(sid + 9, 4);
    if (StartsWith(sid, L"S-1-12-1-")) return DashedNumbers(sid + 9, 4);
    return false;
}

const wchar_t* UserFolderValueName(UserFolder folder) {
    switch (folder) {
        case kUserAppData: return L"AppData";
        case kUserDesktop: return L"Desktop";
        case kUserPrograms: return L"Programs";
    }
    return L"";
}

bool ComposeUserItem(const wchar_t* folder, const wchar_t* tail, wchar_t* out, size_t cap) {
    if (!folder || !tail || !tail[0] || !out || !IsAbsolutePath(folder)) return false;
    wchar_t path[kMaxComposedChars];
    if (!CopyText(path, kMaxComposedChars, folder)) return false;
    size_t n = TextLength(path);
    if (n > 0 && path[n - 1] != L'\\' && !AppendText(path, kMaxComposedChars, L"\\")) return false;
    if (!AppendText(path, kMaxComposedChars, tail)) return false;
    return CopyText(out, cap, path);
}

bool StandardUserFolder(const wchar_t* profile, UserFolder folder, bool xp, wchar_t* out, size_t cap) {
    static const wchar_t* const kXp[] = {L"Application Data", L"Desktop", L"Start Menu\\Programs"};
    static const wchar_t* const kLater[] = {L"AppData\\Roaming", L"Desktop",
                                            L"AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs"};
    return ComposeUserItem(profile, (xp ? kXp : kLater)[folder], out, cap);
}

static wchar_t Upper(wchar_t c) { return c >= L'a' && c <= L'z' ? (wchar_t)(c - L'a' + L'A') : c; }

// Whether text begins with the word, any ASCII letter case.
static bool StartsWithNoCase(const wchar_t* text, const wchar_t* word) {
    while (*word) {
        if (Upper(*text) != Upper(*word)) return false;
        text++;
        word++;
    }
    return true;
}

bool ExpandUserFolder(const wchar_t* value, const wchar_t* profile, wchar_t* out, size_t cap) {
    static const wchar_t kVariable[] = L"%USERPROFILE%";
    static const size_t kVariableChars = sizeof(kVariable) / sizeof(kVariable[0]) - 1;
    if (!value || !profile || !out || !IsAbsolutePath(profile)) return false;
    wchar_t path[kMaxComposedChars];
    size_t n = 0;
    for (const wchar_t* p = value; *p;) {
        if (StartsWithNoCase(p, kVariable)) {
            path[n] = 0;
            if (!AppendText(path, kMaxComposedChars, profile)) return false;
            n = TextLength(path);
            p += kVariableChars;
            continue;
        }
        if (*p == L'%' || n + 1 >= kMaxComposedChars) return false;
        path[n++] = *p++;
    }
    path[n] = 0;
    if (!IsAbsolutePath(path)) return false;
    return CopyText(out, cap, path);
}

// True when the name, from name to its end or the next "\", is a plain name
// the system opens as written.
static bool PlainName(const wchar_t* name, size_t n) {
    if (n == 0 || n > 255) return false;
    if (name[n - 1] == L' ' || name[n - 1] == L'.') return false;  // "." and ".." too
    for (size_t i = 0; i < n; i++) {
        wchar_t c = name[i];
        if (c < 0x20 || c == L':' || c == L'/' || c == L'*' || c == L'?' || c == L'"' || c == L'<' || c == L'>' ||
            c == L'|')
            return false;
    }
    return true;
}

bool RelativeInsideProfile(const wchar_t* path, const wchar_t* profile, wchar_t* relative, size_t cap) {
    if (!path || !profile || !relative || cap == 0) return false;
    // The profile is a drive path, "X:\..." (see IsAbsolutePath), never a
    // share or a literal form.
    if (!IsAbsolutePath(profile) || profile[0] == L'\\') return false;
    size_t p = TextLength(profile);
    while (p > 3 && profile[p - 1] == L'\\') p--;
    if (p <= 3) return false;  // a drive's root is no one's profile
    for (size_t i = 0; i < p; i++) {
        if (!path[i] || Upper(path[i]) != Upper(profile[i])) return false;
    }
    const wchar_t* rest = path + p;
    if (*rest != 0 && *rest != L'\\') return false;  // "C:\Users\bea2" is not inside "C:\Users\bea"
    if (*rest) rest++;
    wchar_t names[kMaxComposedChars];
    if (!CopyText(names, kMaxComposedChars, rest)) return false;
    // One trailing "\" names the same folder.
    size_t n = TextLength(names);
    if (n > 1 && names[n - 1] == L'\\' && names[n - 2] != L'\\') names[--n] = 0;
    for (const wchar_t* name = names; n > 0;) {
        size_t k = 0;
        while (name[k] && name[k] != L'\\') k++;
        if (!PlainName(name, k)) return false;
        if (!name[k]) break;
        name += k + 1;
    }
    return CopyText(relative, cap, names);
}
