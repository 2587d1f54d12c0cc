#include "uninstall/restart_removal.h"

#include "base/code_page.h"
#include "base/holders.h"
#include "base/log_texts.h"
#include "base/path_rules.h"
#include "base/text_rules.h"
#include "base/trust.h"
#include "log/log.h"
#include "uninstall/folder_guard.h"
#include "uninstall/held_entries.h"
#include "uninstall/restart_rules.h"

static const size_t kWalkPathChars = 260;  // 259 characters and the NUL, as for every deletion
static const int kListedItems = 10;        // items named in the log; the rest are counted
static const int kRenameTries = 16;        // unique names tried before giving up on renaming
// Narrow copy of a path for the log: room for 260 double-byte characters.
static const int kLogPathBytes = 2 * 261;

// The upper half of every unique name's stamp this process gives, so that
// two runs rarely try the same names.
static unsigned long ProcessTag() { return (GetCurrentProcessId() & 0xFFFF) << 16; }

// The item's own name: what follows the last "\" of path.
static const wchar_t* ItemName(const wchar_t* path) {
    const wchar_t* name = path + TextLength(path);
    while (name > path && name[-1] != L'\\') name--;
    return name;
}

// Every unique name this run gave (full paths): only these are known as
// scheduled already. A name of that form that another run, or another
// account, put in a folder is an item like any other.
// Taken from the heap at the first rename, kept for the process's life.
static const int kMadeNames = 128;
typedef wchar_t MadeName[kWalkPathChars];
static MadeName* g_madeNames = NULL;
static int g_madeCount = 0;

static bool MadeByThisRun(const wchar_t* path) {
    for (int i = 0; i < g_madeCount; i++)
        if (lstrcmpiW(g_madeNames[i], path) == 0) return true;
    return false;
}

// Renames the item at path to a unique name in its folder (into renamed,
// kWalkPathChars) and notes it; false when it can't be renamed, or when no
// more names can be noted (it would be met again as a stranger).
static bool RenameForRemoval(const wchar_t* path, wchar_t* renamed) {
    // Starts where the clock is, so that two runs rarely try the same names.
    static unsigned long counter = 0;
    if (counter == 0) counter = GetTickCount() | 1;
    if (!g_madeNames) g_madeNames = (MadeName*)HeapAlloc(GetProcessHeap(), 0, kMadeNames * sizeof(MadeName));
    if (!g_madeNames || g_madeCount == kMadeNames) return false;
    for (int i = 0; i < kRenameTries; i++) {
        unsigned long stamp = ProcessTag() | (++counter & 0xFFFF);
        if (!ComposeRemovalName(path, stamp, renamed, kWalkPathChars)) return false;
        if (MoveFileExW(path, renamed, 0)) {
            CopyText(g_madeNames[g_madeCount++], kWalkPathChars, renamed);
            return true;
        }
        DWORD error = GetLastError();
        if (error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS) return false;
    }
    return false;
}

bool ScheduleRemovalAtRestart(const wchar_t* path, RestartLog* log) {
    char narrow[kLogPathBytes] = {};
    WideToAnsi(path, narrow, kLogPathBytes);
    if (!FolderGuardAllows(path)) return false;
    // An item this run renamed is scheduled already.
    if (MadeByThisRun(path)) return true;
    // The pending list holds paths, which the system resolves again at
    // restart; by then a folder on the way may lead elsewhere, or hold a new
    // file of the same name. So a file goes under a unique name given now,
    // also one that bears such a name from elsewhere. A folder is only
    // removed at restart when it is empty by then: its path can take nothing
    // else with it. A link is never renamed, as a rename could move what it
    // leads to; like a file that can't be renamed (held open without delete
    // sharing), it is scheduled by its path only where users without
    // administrator rights can't change that path.
    DWORD attributes = GetFileAttributesW(path);
    bool link = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
    bool folder = !link && attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
    wchar_t renamed[kWalkPathChars];
    bool isRenamed = !link && !folder && RenameForRemoval(path, renamed);
    if (!folder && !isRenamed && !OnlyTrustedCanChange(path)) {
        LogError(log->tag, kLogRestartUnsafePath, narrow);
        return false;
    }
    const wchar_t* pending = isRenamed ? renamed : path;
    if (!MoveFileExW(pending, NULL, MOVEFILE_DELAY_UNTIL_REBOOT)) {
        DWORD error = GetLastError();
        // The item keeps its own name when it can't be scheduled; the name
        // it had for a moment is no longer this run's.
        if (isRenamed) {
            MoveFileExW(renamed, path, 0);
            g_madeCount--;
        }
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

// The walk below the top folder: every entry is opened relative to its held
// folder and judged by its own handle, never reached by a path. Only the
// pending list itself takes paths (MoveFileExW with
// MOVEFILE_DELAY_UNTIL_REBOOT records a path for the system to resolve at
// restart); each is built from the chain of held folders and checked, right
// before it is recorded, to lead to the very entry held (volume and file
// id). Nothing can change that in between: each folder of the chain is held
// without delete sharing and holds the next one (or the entry), so none can
// be renamed, replaced or, being not empty, turned into a link; the entry
// is held without delete sharing as well (one that another program keeps
// from being held so goes by its path only where only trusted accounts can
// change that path, as before).

// Holds the walk's entries: may list, read attributes and rename; shares
// reading and writing, not deletion.
static const DWORD kWalkAccess = FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | DELETE;
static const DWORD kWalkShare = FILE_SHARE_READ | FILE_SHARE_WRITE;

struct WalkEntry {
    ScopedHandle handle;
    BY_HANDLE_FILE_INFORMATION info;
    bool canRename;  // opened with DELETE (not when another program holds it without delete sharing)
};

// True when path, opened as itself now, is the entry the walk holds.
static bool PathLeadsTo(const wchar_t* path, const BY_HANDLE_FILE_INFORMATION& held) {
    ScopedHandle there(CreateFileW(path, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                   NULL, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                                   NULL));
    BY_HANDLE_FILE_INFORMATION info;
    return there.IsSet() && GetFileInformationByHandle(there.Get(), &info) &&
           info.dwVolumeSerialNumber == held.dwVolumeSerialNumber && info.nFileIndexHigh == held.nFileIndexHigh &&
           info.nFileIndexLow == held.nFileIndexLow;
}

// Opens the entry name of the held folder as itself. A listed entry
// (listed given) must still be what the listing showed: the same file id,
// and a link by its own handle when the listing showed one. False when it
// can't be opened or has changed.
static bool OpenWalkEntry(HANDLE folder, const wchar_t* name, const ListedEntry* listed, WalkEntry* entry) {
    DWORD error = 0;
    entry->canRename = true;
    entry->handle.Reset(OpenEntry(folder, name, kWalkAccess, kWalkShare, &error));
    if (!entry->handle.IsSet() && (error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED)) {
        // Held by another program without delete sharing: looked at only.
        entry->canRename = false;
        entry->handle.Reset(
            OpenEntry(folder, name, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &error));
    }
    if (!entry->handle.IsSet() || !GetFileInformationByHandle(entry->handle.Get(), &entry->info)) return false;
    if (!listed) return true;
    bool changed = listed->fileId.QuadPart != 0 && ((DWORD)listed->fileId.HighPart != entry->info.nFileIndexHigh ||
                                                    listed->fileId.LowPart != entry->info.nFileIndexLow);
    bool listedLink = (listed->attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    bool handleLink = (entry->info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    // Under Wine the handle of a host link is its target's: the listing's
    // word that it is a link stands, and the link is scheduled as one (by
    // its path, where that is safe) and never entered.
    if (listedLink && !handleLink) entry->info.dwFileAttributes |= FILE_ATTRIBUTE_REPARSE_POINT;
    return !changed;
}

// Records the pending removal of the item at path and logs it as
// ScheduleRemovalAtRestart does; renamedName is the unique name it took,
// or NULL.
static bool RecordPending(const wchar_t* path, const wchar_t* pending, const wchar_t* renamedName,
                          RestartLog* log) {
    char narrow[kLogPathBytes] = {};
    WideToAnsi(path, narrow, kLogPathBytes);
    if (!MoveFileExW(pending, NULL, MOVEFILE_DELAY_UNTIL_REBOOT)) {
        LogError(log->tag, kLogRestartFailed, narrow, GetLastError());
        return false;
    }
    log->scheduled++;
    if (log->scheduled > kListedItems) return true;
    if (!renamedName) {
        LogInfo(log->tag, kLogRestartItem, narrow);
        return true;
    }
    char narrowName[kLogPathBytes] = {};
    WideToAnsi(renamedName, narrowName, kLogPathBytes);
    LogInfo(log->tag, kLogRestartRenamedItem, narrow, narrowName);
    return true;
}

// Schedules a held file or link (its path in path, kWalkPathChars) of the
// held folder: a file is first renamed, through its handle, to a unique name
// in that folder; a link, or a file that can't be renamed, only where users
// without administrator rights can't change its path. The path recorded is
// checked to lead to the entry held.
static bool ScheduleHeldItem(HANDLE folder, const wchar_t* name, WalkEntry* entry, const wchar_t* path,
                             RestartLog* log) {
    char narrow[kLogPathBytes] = {};
    WideToAnsi(path, narrow, kLogPathBytes);
    if (!FolderGuardAllows(path)) return false;
    bool link = (entry->info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    wchar_t renamed[kWalkPathChars];
    bool isRenamed = false;
    if (!link && entry->canRename) {
        static unsigned long counter = 0;
        if (counter == 0) counter = GetTickCount() | 1;
        if (!g_madeNames) g_madeNames = (MadeName*)HeapAlloc(GetProcessHeap(), 0, kMadeNames * sizeof(MadeName));
        for (int i = 0; i < kRenameTries && g_madeNames && g_madeCount < kMadeNames; i++) {
            unsigned long stamp = ProcessTag() | (++counter & 0xFFFF);
            if (!ComposeRemovalName(path, stamp, renamed, kWalkPathChars)) break;
            DWORD error = 0;
            if (RenameEntry(entry->handle.Get(), folder, ItemName(renamed), &error)) {
                CopyText(g_madeNames[g_madeCount++], kWalkPathChars, renamed);
                isRenamed = true;
                break;
            }
            if (error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS) break;
        }
    }
    if (!isRenamed && !OnlyTrustedCanChange(path)) {
        LogError(log->tag, kLogRestartUnsafePath, narrow);
        return false;
    }
    const wchar_t* pending = isRenamed ? renamed : path;
    // A link's handle under Wine is its target's: its path is checked to
    // lead to a link instead.
    bool same = link ? (GetFileAttributesW(pending) & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
                           GetFileAttributesW(pending) != INVALID_FILE_ATTRIBUTES
                     : PathLeadsTo(pending, entry->info);
    if (same && RecordPending(path, pending, isRenamed ? ItemName(renamed) : NULL, log)) return true;
    if (!same) LogError(log->tag, kLogRestartFailed, narrow, (unsigned long)ERROR_ACCESS_DENIED);
    // The item keeps its own name when it can't be scheduled; the name it
    // had for a moment is no longer this run's.
    if (isRenamed) {
        RenameEntry(entry->handle.Get(), folder, name, NULL);
        g_madeCount--;
    }
    return false;
}

// Schedules the held folder itself (empty at restart once its contents
// go), by its path, checked to lead to it.
static bool ScheduleHeldFolder(const BY_HANDLE_FILE_INFORMATION& info, const wchar_t* path, RestartLog* log) {
    if (!FolderGuardAllows(path)) return false;
    if (!PathLeadsTo(path, info)) {
        char narrow[kLogPathBytes] = {};
        WideToAnsi(path, narrow, kLogPathBytes);
        LogError(log->tag, kLogRestartFailed, narrow, (unsigned long)ERROR_ACCESS_DENIED);
        return false;
    }
    return RecordPending(path, path, NULL, log);
}

static bool ScheduleEntry(HANDLE folder, const wchar_t* name, WalkEntry* entry, wchar_t* path, RestartLog* log);

// Schedules the contents of the held folder whose path fills the first
// length characters of path (a kWalkPathChars buffer), then the folder. The
// entry named last (when given) waits until everything else in the folder
// is scheduled and is left alone when something is not. On return path
// holds the folder's path again.
static bool ScheduleFolder(HANDLE folder, const BY_HANDLE_FILE_INFORMATION& info, wchar_t* path, size_t length,
                           RestartLog* log, const wchar_t* last) {
    // Whatever path led here, nothing in a protected folder goes at the
    // restart either.
    if (RefuseProtectedFolder(info, path)) return false;
    FolderListing listing;
    StartListing(&listing, folder);
    bool complete = true;
    ListedEntry listed;
    while (NextListed(&listing, &listed)) {
        bool isLast = last && !(listed.attributes & FILE_ATTRIBUTE_DIRECTORY) && lstrcmpiW(listed.name, last) == 0;
        if (isLast) continue;
        path[length] = 0;
        // A name the system would read differently (a trailing dot or
        // blank) would make the path name another item.
        if (!IsPlainItemName(listed.name) || !AppendText(path, kWalkPathChars, L"\\") ||
            !AppendText(path, kWalkPathChars, listed.name)) {
            complete = false;
            continue;
        }
        // renamed by this run, met again in the same listing: scheduled already
        if (MadeByThisRun(path)) continue;
        if (g_entryListedHook) g_entryListedHook(path);
        WalkEntry entry;
        if (!OpenWalkEntry(folder, listed.name, &listed, &entry) ||
            !ScheduleEntry(folder, listed.name, &entry, path, log))
            complete = false;
    }
    if (listing.error) complete = false;
    EndListing(&listing);
    path[length] = 0;
    if (complete && last) {
        WalkEntry entry;
        if (AppendText(path, kWalkPathChars, L"\\") && AppendText(path, kWalkPathChars, last)) {
            if (OpenWalkEntry(folder, last, NULL, &entry)) complete = ScheduleEntry(folder, last, &entry, path, log);
        } else {
            complete = false;
        }
        path[length] = 0;
    }
    // A folder that would still hold something at restart is left alone.
    return complete && ScheduleHeldFolder(info, path, log);
}

// One held entry of the walk: a plain folder is entered, anything else (a
// file, or a link itself) scheduled.
static bool ScheduleEntry(HANDLE folder, const wchar_t* name, WalkEntry* entry, wchar_t* path, RestartLog* log) {
    DWORD a = entry->info.dwFileAttributes;
    if ((a & FILE_ATTRIBUTE_DIRECTORY) && !(a & FILE_ATTRIBUTE_REPARSE_POINT))
        return ScheduleFolder(entry->handle.Get(), entry->info, path, TextLength(path), log, NULL);
    return ScheduleHeldItem(folder, name, entry, path, log);
}

bool ScheduleTreeAtRestart(const wchar_t* path, RestartLog* log, const wchar_t* last) {
    wchar_t walk[kWalkPathChars];
    if (!path || !path[0] || !CopyText(walk, kWalkPathChars, path)) return false;
    size_t length = TextLength(walk);
    // One trailing separator is dropped, so that entry paths get exactly one.
    if (HasTrailingBackslash(walk)) walk[--length] = 0;
    // The top folder, the one entry opened by its path: a plain folder only.
    DWORD byPath = GetFileAttributesW(walk);
    if (byPath == INVALID_FILE_ATTRIBUTES || (byPath & FILE_ATTRIBUTE_REPARSE_POINT)) return false;
    WalkEntry top;
    top.handle.Reset(CreateFileW(walk, FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES, kWalkShare, NULL, OPEN_EXISTING,
                                 FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, NULL));
    if (!top.handle.IsSet() || !GetFileInformationByHandle(top.handle.Get(), &top.info) ||
        (top.info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) !=
            FILE_ATTRIBUTE_DIRECTORY)
        return false;
    return ScheduleFolder(top.handle.Get(), top.info, walk, length, log, last);
}
