#include "base/trust_rules.h"

static const unsigned long kGenericAll = 0x10000000;
static const unsigned long kGenericExecute = 0x20000000;
static const unsigned long kGenericWrite = 0x40000000;
static const unsigned long kGenericRead = 0x80000000;
static const unsigned long kMaximumAllowed = 0x02000000;
static const unsigned long kFileAllAccess = 0x1F01FF;
static const unsigned long kFileGenericRead = 0x120089;
static const unsigned long kFileGenericWrite = 0x120116;  // write data, append, attributes, extended attributes
static const unsigned long kFileGenericExecute = 0x1200A0;

static bool SameText(const wchar_t* a, const wchar_t* b) {
    while (*a && *a == *b) {
        a++;
        b++;
    }
    return *a == *b;
}

SidTrust ClassifySid(const wchar_t* sidText, const wchar_t* runningAccount) {
    static const wchar_t* const kTrusted[] = {
        L"S-1-5-18",      // the system
        L"S-1-5-32-544",  // Administrators
        // The service that installs Windows' own files.
        L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464",
    };
    if (!sidText || !sidText[0]) return kSidUntrusted;
    for (size_t i = 0; i < sizeof(kTrusted) / sizeof(kTrusted[0]); i++)
        if (SameText(sidText, kTrusted[i])) return kSidTrusted;
    if (runningAccount && runningAccount[0] && SameText(sidText, runningAccount)) return kSidTrusted;
    return kSidUntrusted;
}

// The file rights a mask stands for, generic rights included.
static unsigned long FileRights(unsigned long mask) {
    // A request for the most one may have, stored as a grant, is read as all.
    if (mask & (kGenericAll | kMaximumAllowed)) mask |= kFileAllAccess;
    if (mask & kGenericRead) mask |= kFileGenericRead;
    if (mask & kGenericWrite) mask |= kFileGenericWrite;
    if (mask & kGenericExecute) mask |= kFileGenericExecute;
    return mask;
}

// Kinds that only deny, or only audit or label: they grant nothing.
static bool GrantsNothing(unsigned char type) {
    switch (type) {
    case kAceDenied:
    case 2:   // SYSTEM_AUDIT
    case 3:   // SYSTEM_ALARM
    case 6:   // ACCESS_DENIED_OBJECT
    case 7:   // SYSTEM_AUDIT_OBJECT
    case 8:   // SYSTEM_ALARM_OBJECT
    case 10:  // ACCESS_DENIED_CALLBACK
    case 12:  // ACCESS_DENIED_CALLBACK_OBJECT
    case 13:  // SYSTEM_AUDIT_CALLBACK
    case 14:  // SYSTEM_ALARM_CALLBACK
    case 15:  // SYSTEM_AUDIT_CALLBACK_OBJECT
    case 16:  // SYSTEM_ALARM_CALLBACK_OBJECT
    case 17:  // SYSTEM_MANDATORY_LABEL
        return true;
    default:
        return false;
    }
}

unsigned long UntrustedRights(const AceFacts* aces, size_t count, bool nullDacl) {
    if (nullDacl) return kFileAllAccess;
    unsigned long rights = 0;
    for (size_t i = 0; aces && i < count; i++) {
        const AceFacts& a = aces[i];
        if (GrantsNothing(a.type) || (a.flags & kAceInheritOnly)) continue;
        if (a.type != kAceAllowed && a.type != kAceAllowedCallback) {
            rights |= kFileAllAccess;  // whom it names is not read: anyone's
            continue;
        }
        if (a.who == kSidTrusted) continue;
        rights |= FileRights(a.mask);
    }
    return rights;
}

bool ChainUnchangeable(const LevelFacts* levels, size_t count) {
    if (!levels || count == 0) return false;
    const unsigned long kTakeOver = kRightWriteDac | kRightWriteOwner;
    const unsigned long kChangeItem =
        kRightWriteData | kRightAppendData | kRightWriteEa | kRightWriteAttributes | kRightDelete;
    const unsigned long kChangeEntries = kRightDeleteChild | kRightWriteData | kRightAppendData;
    for (size_t i = 0; i < count; i++) {
        const LevelFacts& level = levels[i];
        if (level.owner != kSidTrusted || (level.untrusted & kTakeOver)) return false;
        if (i == 0) continue;  // the root can't be removed or renamed
        unsigned long onParent = levels[i - 1].untrusted;
        bool item = i + 1 == count;
        if (item) {
            if ((level.untrusted & kChangeItem) || (onParent & kChangeEntries)) return false;
        } else {
            if ((level.untrusted & kRightDelete) || (onParent & kRightDeleteChild)) return false;
        }
    }
    return true;
}

bool FoldersUnchangeable(const LevelFacts* levels, size_t count) {
    if (!levels || count == 0) return false;
    const unsigned long kTakeOver = kRightWriteDac | kRightWriteOwner;
    for (size_t i = 0; i < count; i++) {
        const LevelFacts& level = levels[i];
        if (level.owner != kSidTrusted || (level.untrusted & kTakeOver)) return false;
        if (i > 0 && ((level.untrusted & kRightDelete) || (levels[i - 1].untrusted & kRightDeleteChild))) return false;
    }
    return true;
}
