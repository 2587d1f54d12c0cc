#include "uninstall/restart_removal.h"

#include "base/code_page.h"
#include "base/holders.h"
#include "base/log_texts.h"
#include "base/path_rules.h"
#include "base/text_rules.h"
#include "base/trust.h"
#include "log/log.h"
#include "uninstall/folder_guard.h"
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
        bool isLast = last && !(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && lstrcmpiW(found.cFileName, last) == 0;
        if (!IsDotEntry(found.cFileName) && !isLast) {
            // A name the system would read differently (a trailing dot or
            // blank) would make the path name another item.
            bool composed = IsPlainItemName(found.cFileName) && AppendText(path, kWalkPathChars, L"\\") &&
                            AppendText(path, kWalkPathChars, found.cFileName);
            DWORD a = found.dwFileAttributes;
            if (!composed)
                complete = false;
            else if (MadeByThisRun(path)) {
                // renamed by this run, met again in the same listing: scheduled already
            }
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
