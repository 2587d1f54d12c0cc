#include "uninstall/folder_guard_rules.h"

#include "base/path_rules.h"
#include "base/text_rules.h"

static bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

static bool IsDriveLetter(wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'); }

// Characters no folder name may hold: the shell and listings read * ? and
// the DOS wildcards " < > as patterns, ":" opens a stream, "|" and control
// characters are never valid.
static bool IsForbidden(wchar_t c) {
    unsigned u = (unsigned)c;
    return u < 0x20 || c == L'*' || c == L'?' || c == L'"' || c == L'<' || c == L'>' || c == L'|' ||
           c == L':';
}

// Length of a name without its trailing dots and blanks.
static size_t TrimmedLength(const wchar_t* from, size_t n) {
    while (n > 0 && (from[n - 1] == L'.' || from[n - 1] == L' ')) n--;
    return n;
}

// Appends one component of source (from, length n) to out after a "\",
// as it is: the system has made the path full, and what it left of a name
// is the name it opens. False when the name is made of dots and blanks
// only, when it holds a forbidden character, or when it does not fit.
static bool AppendComponent(const wchar_t* from, size_t n, wchar_t* out, size_t* used, size_t cap) {
    for (size_t i = 0; i < n; i++)
        if (IsForbidden(from[i])) return false;
    if (TrimmedLength(from, n) == 0) return false;
    if (*used + 1 + n + 1 > cap) return false;
    out[(*used)++] = L'\\';
    for (size_t i = 0; i < n; i++) out[(*used)++] = from[i];
    return true;
}

// Splits text (from position i) at runs of separators; each piece goes
// through AppendComponent. wanted: how many pieces at most (0: all).
static bool AppendComponents(const wchar_t* text, size_t* i, size_t wanted, wchar_t* out, size_t* used,
                             size_t cap, size_t* taken) {
    size_t count = 0;
    while (text[*i] && (wanted == 0 || count < wanted)) {
        while (IsSeparator(text[*i])) (*i)++;
        if (!text[*i]) break;
        size_t start = *i;
        while (text[*i] && !IsSeparator(text[*i])) (*i)++;
        if (!AppendComponent(text + start, *i - start, out, used, cap)) return false;
        count++;
    }
    if (taken) *taken = count;
    return true;
}

bool TidyFolderPath(const wchar_t* fullPath, wchar_t* out, size_t cap) {
    if (!fullPath || !out || cap == 0) return false;
    // Built in a buffer of the same size; out is written only on success.
    wchar_t built[kGuardPathChars];
    size_t room = cap < kGuardPathChars ? cap : kGuardPathChars;
    size_t used = 0;
    size_t i = 0;
    if (IsDriveLetter(fullPath[0]) && fullPath[1] == L':' && IsSeparator(fullPath[2])) {
        if (room < 4) return false;
        built[0] = fullPath[0];
        built[1] = L':';
        used = 2;
        i = 3;
        if (!AppendComponents(fullPath, &i, 0, built, &used, room, NULL)) return false;
        if (used == 2) built[used++] = L'\\';  // the drive's root keeps its "\"
    } else if (IsSeparator(fullPath[0]) && IsSeparator(fullPath[1]) && fullPath[2] &&
               !IsSeparator(fullPath[2])) {
        // "\\?\" and "\\.\" lead to devices and raw namespaces.
        if ((fullPath[2] == L'?' || fullPath[2] == L'.') && (IsSeparator(fullPath[3]) || !fullPath[3]))
            return false;
        // Built as "\" + "\server" + "\share": the first "\" is added here.
        if (room < 2) return false;
        built[used++] = L'\\';
        i = 2;
        size_t taken = 0;
        if (!AppendComponents(fullPath, &i, 2, built, &used, room, &taken) || taken < 2) return false;
        if (!AppendComponents(fullPath, &i, 0, built, &used, room, NULL)) return false;
    } else {
        return false;
    }
    if (used + 1 > room) return false;
    built[used] = 0;
    for (size_t k = 0; k <= used; k++) out[k] = built[k];
    return true;
}

bool TrimmedFolderPath(const wchar_t* canonicalPath, wchar_t* out, size_t cap) {
    if (!canonicalPath || !out || cap == 0) return false;
    wchar_t built[kGuardPathChars];
    size_t used = 0;
    bool changed = false;
    for (size_t i = 0; canonicalPath[i];) {
        size_t end = i;
        while (canonicalPath[end] && canonicalPath[end] != L'\\') end++;
        size_t kept = end - i;
        // The drive ("X:") and the separators stay as they are.
        if (kept > 0 && !(i == 0 && canonicalPath[1] == L':')) kept = TrimmedLength(canonicalPath + i, kept);
        if (kept == 0 && end > i) return false;
        changed = changed || kept != end - i;
        if (used + kept + 2 > kGuardPathChars) return false;
        for (size_t k = 0; k < kept; k++) built[used++] = canonicalPath[i + k];
        i = end;
        if (canonicalPath[i] == L'\\') {
            built[used++] = L'\\';
            i++;
        }
    }
    if (!changed || used + 1 > cap) return false;
    built[used] = 0;
    for (size_t k = 0; k <= used; k++) out[k] = built[k];
    return true;
}

// True when name (length n) is the local machine seen from itself: one of
// names, "LOCALHOST", a loopback address (127.*) or the IPv6 loopback's
// literal name, compared unit by unit (all in one letter case).
static bool IsLocalName(const wchar_t* name, size_t n, const wchar_t* const* names, size_t count) {
    static const wchar_t* const kAlways[] = {L"LOCALHOST", L"0--1.IPV6-LITERAL.NET"};
    for (size_t k = 0; k < count + 2; k++) {
        const wchar_t* other = k < 2 ? kAlways[k] : names[k - 2];
        if (!other || TextLength(other) != n) continue;
        size_t i = 0;
        while (i < n && name[i] == other[i]) i++;
        if (i == n) return true;
    }
    // Any 127.x.y.z (also shortened, as "127.1") is this machine.
    if (n < 5 || name[0] != L'1' || name[1] != L'2' || name[2] != L'7' || name[3] != L'.') return false;
    for (size_t i = 4; i < n; i++)
        if (!(name[i] == L'.' || (name[i] >= L'0' && name[i] <= L'9'))) return false;
    return true;
}

bool LocalShareAsDrive(const wchar_t* canonicalPath, const wchar_t* const* names, size_t count, wchar_t* out,
                       size_t cap) {
    if (!canonicalPath || !out || canonicalPath[0] != L'\\' || canonicalPath[1] != L'\\') return false;
    const wchar_t* server = canonicalPath + 2;
    size_t n = 0;
    while (server[n] && server[n] != L'\\') n++;
    if (server[n] != L'\\' || !IsLocalName(server, n, names, count)) return false;
    const wchar_t* share = server + n + 1;
    if (!IsDriveLetter(share[0]) || share[1] != L'$' || (share[2] && share[2] != L'\\')) return false;
    const wchar_t* rest = share + 2;
    size_t restLength = TextLength(rest);
    size_t length = restLength ? 2 + restLength : 3;
    if (length + 1 > cap || length + 1 > kGuardPathChars) return false;
    out[0] = share[0];
    out[1] = L':';
    if (restLength)
        for (size_t k = 0; k <= restLength; k++) out[2 + k] = rest[k];
    else {
        out[2] = L'\\';
        out[3] = 0;
    }
    return true;
}

// Length of the root of a canonical path: 3 for "X:\", the end of the share
// name for "\\server\share"; 0 when the path has no such root.
static size_t RootLength(const wchar_t* path) {
    if (!path) return 0;
    if (IsDriveLetter(path[0]) && path[1] == L':' && path[2] == L'\\') return 3;
    if (path[0] != L'\\' || path[1] != L'\\' || !path[2] || path[2] == L'\\') return 0;
    size_t i = 2;
    while (path[i] && path[i] != L'\\') i++;  // the server
    if (path[i] != L'\\' || !path[i + 1] || path[i + 1] == L'\\') return 0;
    i++;
    while (path[i] && path[i] != L'\\') i++;  // the share
    return i;
}

size_t ParentFolderLength(const wchar_t* canonicalPath) {
    size_t root = RootLength(canonicalPath);
    if (root == 0) return 0;
    size_t n = TextLength(canonicalPath);
    if (n <= root) return 0;
    size_t last = n - 1;
    while (last > 0 && canonicalPath[last] != L'\\') last--;
    return last < root ? root : last;
}

FolderVerdict JudgeAgainst(const wchar_t* path, const wchar_t* protectedFolder) {
    size_t lp = TextLength(path);
    size_t lq = TextLength(protectedFolder);
    if (lp == 0) return kFolderUnclear;
    if (lq == 0 || lp > lq) return kFolderAllowed;
    for (size_t i = 0; i < lp; i++)
        if (path[i] != protectedFolder[i]) return kFolderAllowed;
    if (lp == lq) return kFolderIsProtected;
    // A root ends with its "\"; any other folder must end where a component does.
    if (path[lp - 1] == L'\\' || protectedFolder[lp] == L'\\') return kFolderHoldsProtected;
    return kFolderAllowed;
}

static int Rank(FolderVerdict v) {
    switch (v) {
        case kFolderAllowed: return 0;
        case kFolderInsideProtected: return 1;
        case kFolderHoldsProtected: return 2;
        case kFolderIsProtected: return 3;
        case kFolderUnclear: return 4;
    }
    return 4;
}

bool VerdictOutranks(FolderVerdict later, FolderVerdict earlier) { return Rank(later) > Rank(earlier); }

unsigned LevelsBelow(const wchar_t* path, const wchar_t* folder) {
    // folder holds path exactly when path, seen as protected, would hold folder.
    if (TextLength(folder) == 0 || JudgeAgainst(folder, path) != kFolderHoldsProtected) return 0;
    unsigned levels = 0;
    for (size_t i = TextLength(folder); path[i]; i++)
        if (path[i] == L'\\') levels++;
    // A root ends with its "\": the first component below it has none before it.
    return folder[TextLength(folder) - 1] == L'\\' ? levels + 1 : levels;
}

void StartTally(GuardTally* tally, size_t none) {
    tally->verdict = kFolderAllowed;
    tally->which = none;
    tally->nearest = 0;
    tally->nearestReach = kGuardSelf;
    tally->nearestWhich = none;
}

void TallyMatch(GuardTally* tally, FolderVerdict verdict, size_t which) {
    if (verdict == kFolderInsideProtected || !VerdictOutranks(verdict, tally->verdict)) return;
    tally->verdict = verdict;
    tally->which = which;
}

void TallyHolder(GuardTally* tally, GuardReach reach, unsigned levels, size_t which) {
    if (reach == kGuardSelf || levels == 0) return;
    bool nearer = tally->nearest == 0 || levels < tally->nearest;
    bool asNearTree = levels == tally->nearest && reach == kGuardTree && tally->nearestReach != kGuardTree;
    if (!nearer && !asNearTree) return;
    tally->nearest = levels;
    tally->nearestReach = reach;
    tally->nearestWhich = which;
}

FolderVerdict EndTally(const GuardTally* tally, size_t* which) {
    FolderVerdict verdict = tally->verdict;
    size_t decider = tally->which;
    if (verdict == kFolderAllowed && tally->nearest && tally->nearestReach == kGuardTree) {
        verdict = kFolderInsideProtected;
        decider = tally->nearestWhich;
    }
    if (which) *which = decider;
    return verdict;
}

FolderVerdict JudgeFolder(const wchar_t* path, const GuardedFolder* folders, size_t count, size_t* which) {
    GuardTally tally;
    StartTally(&tally, count);
    if (TextLength(path) == 0) TallyMatch(&tally, kFolderUnclear, count);
    for (size_t i = 0; tally.verdict != kFolderUnclear && folders && i < count; i++) {
        TallyMatch(&tally, JudgeAgainst(path, folders[i].path), i);
        TallyHolder(&tally, folders[i].reach, LevelsBelow(path, folders[i].path), i);
    }
    return EndTally(&tally, which);
}

bool PlainFinalPath(const wchar_t* reported, wchar_t* out, size_t cap) {
    if (!reported || !out) return false;
    const wchar_t* rest = reported;
    bool share = false;
    if (reported[0] == L'\\' && reported[1] == L'\\' && reported[2] == L'?' && reported[3] == L'\\') {
        rest = reported + 4;
        if ((rest[0] == L'U' || rest[0] == L'u') && (rest[1] == L'N' || rest[1] == L'n') &&
            (rest[2] == L'C' || rest[2] == L'c') && rest[3] == L'\\') {
            rest += 4;
            share = true;
        } else if (!(IsDriveLetter(rest[0]) && rest[1] == L':')) {
            return false;  // a volume or device name, no drive's path
        }
    }
    if (share) return CopyText(out, cap, L"\\\\") && AppendText(out, cap, rest);
    return CopyText(out, cap, rest);
}

FolderVerdict JudgeIdentity(const FolderIdentity& folder, const FolderIdentity& other, unsigned levelAbove) {
    bool known = (folder.indexHigh || folder.indexLow) && (other.indexHigh || other.indexLow);
    if (!known || folder.volume != other.volume || folder.indexHigh != other.indexHigh ||
        folder.indexLow != other.indexLow)
        return kFolderAllowed;
    return levelAbove == 0 ? kFolderIsProtected : kFolderHoldsProtected;
}
