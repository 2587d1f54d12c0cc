#include "uninstall/restart_removal.h"

#include <aclapi.h>
#include <sddl.h>

#include "base/code_page.h"
#include "base/holders.h"
#include "base/log_texts.h"
#include "base/path_rules.h"
#include "base/text_rules.h"
#include "log/log.h"
#include "uninstall/folder_guard.h"
#include "uninstall/restart_rules.h"

static const size_t kWalkPathChars = 260;  // 259 characters and the NUL, as for every deletion
static const int kListedItems = 10;        // items named in the log; the rest are counted
static const int kRenameTries = 16;        // unique names tried before giving up on renaming
static const int kMaxAces = 64;            // entries of one access list weighed; more: not unchangeable
// Narrow copy of a path for the log: room for 260 double-byte characters.
static const int kLogPathBytes = 2 * 261;

// The owner's class and the rights others hold on the object at path; false
// when its security can't be read (then nothing is known, and nothing is
// assumed safe).
static bool ReadOthersRights(const wchar_t* path, SidClass* owner, unsigned long* rights) {
    PSID ownerSid = NULL;
    PACL dacl = NULL;
    PSECURITY_DESCRIPTOR descriptor = NULL;
    if (GetNamedSecurityInfoW((LPWSTR)path, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                              &ownerSid, NULL, &dacl, NULL, &descriptor) != ERROR_SUCCESS)
        return false;
    ScopedLocal held(descriptor);
    *owner = kSidOther;
    LPWSTR text = NULL;
    if (ownerSid && ConvertSidToStringSidW(ownerSid, &text)) {
        ScopedLocal textHeld(text);
        *owner = ClassifySid(text);
    }
    if (!dacl) {
        *rights = OthersRights(NULL, 0, true);
        return true;
    }
    if (dacl->AceCount > kMaxAces) return false;
    AceFacts facts[kMaxAces];
    size_t count = 0;
    for (WORD i = 0; i < dacl->AceCount; i++) {
        ACE_HEADER* header = NULL;
        if (!GetAce(dacl, i, (void**)&header)) return false;
        if (header->AceType == ACCESS_DENIED_ACE_TYPE) continue;
        AceFacts& f = facts[count++];
        f.allows = true;
        f.inheritOnly = (header->AceFlags & INHERIT_ONLY_ACE) != 0;
        f.who = kSidOther;
        if (header->AceType == ACCESS_ALLOWED_ACE_TYPE) {
            ACCESS_ALLOWED_ACE* ace = (ACCESS_ALLOWED_ACE*)header;
            f.mask = ace->Mask;
            LPWSTR sid = NULL;
            if (ConvertSidToStringSidW((PSID)&ace->SidStart, &sid)) {
                ScopedLocal sidHeld(sid);
                f.who = ClassifySid(sid);
            }
        } else {
            f.mask = 0xFFFFFFFF;  // an entry of another kind: counted as anyone's, with every right
        }
    }
    *rights = OthersRights(facts, count, false);
    return true;
}

// True when no user without administrator rights can change what path leads
// to: neither rename, remove or replace a folder on it or the item at its
// end, nor give himself the rights to. Each level from the root down is read.
static bool PathUnchangeableByUsers(const wchar_t* path) {
    wchar_t level[kWalkPathChars];
    if (!CopyText(level, kWalkPathChars, path)) return false;
    size_t length = TextLength(level);
    if (length < 3 || level[1] != L':' || level[2] != L'\\') return false;  // a drive path only
    unsigned long parentRights = 0;
    size_t end = 3;  // the root "X:\" first
    for (;;) {
        wchar_t kept = level[end];
        level[end] = 0;
        SidClass owner = kSidOther;
        unsigned long rights = 0;
        bool read = ReadOthersRights(level, &owner, &rights);
        level[end] = kept;
        if (!read || !LevelUnchangeable(owner, rights, parentRights, end == 3)) return false;
        if (end >= length) return true;
        parentRights = rights;
        end++;
        while (end < length && level[end] != L'\\') end++;
    }
}

// The upper half of every unique name's stamp this process gives: names it
// gave are known again when a listing shows them.
static unsigned long ProcessTag() { return (GetCurrentProcessId() & 0xFFFF) << 16; }

// The item's own name: what follows the last "\" of path.
static const wchar_t* ItemName(const wchar_t* path) {
    const wchar_t* name = path + TextLength(path);
    while (name > path && name[-1] != L'\\') name--;
    return name;
}

// Renames the item at path to a unique name in its folder (into renamed,
// kWalkPathChars); false when it can't be renamed.
static bool RenameForRemoval(const wchar_t* path, wchar_t* renamed) {
    // Starts where the clock is, so that two runs rarely try the same names.
    static unsigned long counter = 0;
    if (counter == 0) counter = GetTickCount() | 1;
    for (int i = 0; i < kRenameTries; i++) {
        unsigned long stamp = ProcessTag() | (++counter & 0xFFFF);
        if (!ComposeRemovalName(path, stamp, renamed, kWalkPathChars)) return false;
        if (MoveFileExW(path, renamed, 0)) return true;
        DWORD error = GetLastError();
        if (error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS) return false;
    }
    return false;
}

// True for a name this process gave an item it has scheduled already.
static bool RenamedByThisProcess(const wchar_t* name) {
    unsigned long stamp = 0;
    return ParseRemovalName(name, &stamp) && (stamp & 0xFFFF0000UL) == ProcessTag();
}

bool ScheduleRemovalAtRestart(const wchar_t* path, RestartLog* log) {
    char narrow[kLogPathBytes] = {};
    WideToAnsi(path, narrow, kLogPathBytes);
    if (!FolderGuardAllows(path)) return false;
    // The pending list holds paths, which the system resolves again at
    // restart; by then a folder on the way may lead elsewhere, or hold a new
    // file of the same name. So a file goes under a unique name given now
    // (an item bearing one from an earlier run keeps it). A folder is only
    // removed at restart when it is empty by then: its path can take nothing
    // else with it. A link is never renamed, as a rename could move what it
    // leads to; like a file that can't be renamed (held open without delete
    // sharing), it is scheduled by its path only where users without
    // administrator rights can't change that path.
    DWORD attributes = GetFileAttributesW(path);
    bool link = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
    bool folder = !link && attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
    bool unique = !link && !folder && ParseRemovalName(ItemName(path), NULL);
    wchar_t renamed[kWalkPathChars];
    bool isRenamed = !link && !folder && !unique && RenameForRemoval(path, renamed);
    if (!folder && !unique && !isRenamed && !PathUnchangeableByUsers(path)) {
        LogError(log->tag, kLogRestartUnsafePath, narrow);
        return false;
    }
    const wchar_t* pending = isRenamed ? renamed : path;
    if (!MoveFileExW(pending, NULL, MOVEFILE_DELAY_UNTIL_REBOOT)) {
        DWORD error = GetLastError();
        // The item keeps its own name when it can't be scheduled.
        if (isRenamed) MoveFileExW(renamed, path, 0);
        LogError(log->tag, kLogRestartFailed, narrow, error);
        return false;
    }
    log->scheduled++;
    if (log->scheduled > kListedItems) return true;
    if (!isRenamed) {
        LogInfo(log->tag, kLogRestartItem, narrow);
        return true;
    }
    char narrowName[kLogPathBytes] = {};
    WideToAnsi(ItemName(renamed), narrowName, kLogPathBytes);
    LogInfo(log->tag, kLogRestartRenamedItem, narrow, narrowName);
    return true;
}

void FinishRestartLog(const RestartLog* log) {
    if (log->scheduled > kListedItems) LogInfo(log->tag, kLogRestartCount, log->scheduled);
}

// Schedules the contents of the folder whose path fills the first length
// characters of path (a kWalkPathChars buffer), then the folder. The entry
// named last (when given) waits until everything else in the folder is
// scheduled and is left alone when something is not. On return path holds
// the folder's path again.
static bool ScheduleFolder(wchar_t* path, size_t length, RestartLog* log, const wchar_t* last) {
    path[length] = 0;
    if (!AppendText(path, kWalkPathChars, L"\\*")) return false;
    WIN32_FIND_DATAW found;
    ScopedFind listing(FindFirstFileW(path, &found));
    path[length] = 0;
    if (!listing.IsSet()) return false;

    bool complete = true;
    for (;;) {
        // Items this process renamed may show up again in the same listing
        // under their new names: they are scheduled already.
        bool isLast = last && !(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && lstrcmpiW(found.cFileName, last) == 0;
        if (!IsDotEntry(found.cFileName) && !RenamedByThisProcess(found.cFileName) && !isLast) {
            // A name the system would read differently (a trailing dot or
            // blank) would make the path name another item.
            bool composed = IsPlainItemName(found.cFileName) && AppendText(path, kWalkPathChars, L"\\") &&
                            AppendText(path, kWalkPathChars, found.cFileName);
            DWORD a = found.dwFileAttributes;
            if (!composed)
                complete = false;
            else if ((a & FILE_ATTRIBUTE_DIRECTORY) && !(a & FILE_ATTRIBUTE_REPARSE_POINT))
                complete = ScheduleFolder(path, TextLength(path), log, NULL) && complete;
            else
                complete = ScheduleRemovalAtRestart(path, log) && complete;  // a file, or a link itself
            path[length] = 0;
        }
        if (!FindNextFileW(listing.Get(), &found)) {
            if (GetLastError() != ERROR_NO_MORE_FILES) complete = false;
            break;
        }
    }
    listing.Reset();
    if (complete && last) {
        if (!AppendText(path, kWalkPathChars, L"\\") || !AppendText(path, kWalkPathChars, last)) return false;
        if (GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES) complete = ScheduleRemovalAtRestart(path, log);
        path[length] = 0;
    }
    // A folder that would still hold something at restart is left alone.
    return complete && ScheduleRemovalAtRestart(path, log);
}

bool ScheduleTreeAtRestart(const wchar_t* path, RestartLog* log, const wchar_t* last) {
    wchar_t walk[kWalkPathChars];
    if (!path || !path[0] || !CopyText(walk, kWalkPathChars, path)) return false;
    size_t length = TextLength(walk);
    // One trailing separator is dropped, so that entry paths get exactly one.
    if (HasTrailingBackslash(walk)) walk[--length] = 0;
    return ScheduleFolder(walk, length, log, last);
}
