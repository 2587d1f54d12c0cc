#include "base/trust.h"

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include "base/holders.h"
#include "base/text_rules.h"
#include "base/trust_rules.h"

static const size_t kPathChars = 260;  // 259 characters and the NUL, as for every path judged
static const int kMaxAces = 64;        // entries of one access list weighed; more: not judged safe
static const size_t kMaxLevels = kPathChars / 2;  // "X:\" and one-character names at most
static const size_t kSidChars = 192;   // the text of the longest identifier (15 parts) fits

static TrustQuery g_query = NULL;

void SetTrustQuery(TrustQuery query) { g_query = query; }

// The text form of the account the process runs as; empty when it can't be
// read (then only the fixed trusted accounts count).
static const wchar_t* RunningAccount() {
    static wchar_t account[kSidChars];
    static volatile LONG read = 0;
    if (read) return account;
    wchar_t text[kSidChars] = {};
    ScopedHandle token;
    if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.Receive())) {
        union {
            TOKEN_USER user;
            BYTE bytes[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
        } info;
        DWORD size = 0;
        LPWSTR sid = NULL;
        if (GetTokenInformation(token.Get(), TokenUser, &info, sizeof(info), &size) &&
            ConvertSidToStringSidW(info.user.User.Sid, &sid)) {
            ScopedLocal held(sid);
            if (!CopyText(text, kSidChars, sid)) text[0] = 0;
        }
    }
    // Two first calls at once write the same text.
    CopyText(account, kSidChars, text);
    InterlockedExchange(&read, 1);
    return account;
}

const wchar_t* RunningAccountSid() { return RunningAccount(); }

static SidTrust TrustOf(PSID sid) {
    LPWSTR text = NULL;
    if (!sid || !ConvertSidToStringSidW(sid, &text)) return kSidUntrusted;
    ScopedLocal held(text);
    return ClassifySid(text, RunningAccount());
}

// True when sid is the owner the process's token gives what it creates
// (the Administrators group for an elevated administrator, the system for
// the system; under Wine a group of the account's own).
static bool IsTokenOwner(PSID sid) {
    ScopedHandle token;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.Receive())) return false;
    union {
        TOKEN_OWNER owner;
        BYTE bytes[sizeof(TOKEN_OWNER) + SECURITY_MAX_SID_SIZE];
    } info;
    DWORD size = 0;
    return GetTokenInformation(token.Get(), TokenOwner, &info, sizeof(info), &size) &&
           EqualSid(info.owner.Owner, sid);
}

static bool OwnerTrusted(void* object, SE_OBJECT_TYPE type) {
    PSID owner = NULL;
    PSECURITY_DESCRIPTOR descriptor = NULL;
    if (GetSecurityInfo(object, type, OWNER_SECURITY_INFORMATION, &owner, NULL, NULL, NULL, &descriptor) !=
        ERROR_SUCCESS)
        return false;
    ScopedLocal held(descriptor);
    return owner && (TrustOf(owner) == kSidTrusted || IsTokenOwner(owner));
}

bool OwnedByTrustedAccount(void* object) { return OwnerTrusted(object, SE_FILE_OBJECT); }
bool KernelObjectOwnedByTrustedAccount(void* object) { return OwnerTrusted(object, SE_KERNEL_OBJECT); }

// The facts of the object at path, opened as itself: a link (junction,
// symbolic link, mount point) is not followed but refused, as its own
// security says nothing of where it leads and a path through it names
// another object than the one judged. False when the object can't be
// opened, is a link, or its security can't be read.
static bool ReadLevel(const wchar_t* path, LevelFacts* level) {
    ScopedHandle object(CreateFileW(path, READ_CONTROL | FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, NULL));
    BY_HANDLE_FILE_INFORMATION info;
    if (!object.IsSet() || !GetFileInformationByHandle(object.Get(), &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return false;
    // Under Wine a handle opened on a host link holds its target: only the
    // path's attributes show the link.
    DWORD byPath = GetFileAttributesW(path);
    if (byPath == INVALID_FILE_ATTRIBUTES || (byPath & FILE_ATTRIBUTE_REPARSE_POINT)) return false;
    PSID ownerSid = NULL;
    PACL dacl = NULL;
    PSECURITY_DESCRIPTOR descriptor = NULL;
    if (GetSecurityInfo(object.Get(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                        &ownerSid, NULL, &dacl, NULL, &descriptor) != ERROR_SUCCESS)
        return false;
    ScopedLocal held(descriptor);
    level->owner = TrustOf(ownerSid);
    if (!dacl) {
        level->untrusted = UntrustedRights(NULL, 0, true);
        return true;
    }
    if (dacl->AceCount > kMaxAces) return false;
    AceFacts facts[kMaxAces];
    for (WORD i = 0; i < dacl->AceCount; i++) {
        ACE_HEADER* header = NULL;
        if (!GetAce(dacl, i, (void**)&header)) return false;
        AceFacts& f = facts[i];
        f.type = header->AceType;
        f.flags = header->AceFlags;
        f.mask = 0;
        f.who = kSidUntrusted;
        // The allowing kinds whose identifier follows the mask.
        if (f.type == kAceAllowed || f.type == kAceAllowedCallback) {
            ACCESS_ALLOWED_ACE* ace = (ACCESS_ALLOWED_ACE*)header;
            f.mask = ace->Mask;
            f.who = TrustOf((PSID)&ace->SidStart);
        }
    }
    level->untrusted = UntrustedRights(facts, dacl->AceCount, false);
    return true;
}

static bool ReadChain(const wchar_t* path, bool foldersOnly) {
    wchar_t level[kPathChars];
    if (!path || !CopyText(level, kPathChars, path)) return false;
    size_t length = TextLength(level);
    if (length < 3 || level[1] != L':' || level[2] != L'\\') return false;  // a drive path only
    // A trailing separator names the same item as without it.
    if (length > 3 && level[length - 1] == L'\\') level[--length] = 0;
    LevelFacts levels[kMaxLevels];
    size_t count = 0;
    size_t end = 3;  // the root "X:\" first
    for (;;) {
        if (count == kMaxLevels) return false;
        wchar_t kept = level[end];
        level[end] = 0;
        bool read = ReadLevel(level, &levels[count++]);
        level[end] = kept;
        if (!read) return false;
        if (end >= length) break;
        size_t start = ++end;
        while (end < length && level[end] != L'\\') end++;
        // "." and ".." would make the levels read others than the item's.
        if (end == start || (level[start] == L'.' && (end == start + 1 || (end == start + 2 && level[start + 1] == L'.'))))
            return false;
    }
    return foldersOnly ? FoldersUnchangeable(levels, count) : ChainUnchangeable(levels, count);
}

bool OnlyTrustedCanChange(const wchar_t* path) { return g_query ? g_query(path) : ReadChain(path, false); }

bool OnlyTrustedCanMoveFolders(const wchar_t* path) { return g_query ? g_query(path) : ReadChain(path, true); }
