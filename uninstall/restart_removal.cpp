#include "uninstall/restart_removal.h"

#include "base/code_page.h"
#include "base/holders.h"
#include "base/log_texts.h"
#include "base/path_rules.h"
#include "base/text_rules.h"
#include "log/log.h"
#include "uninstall/folder_guard.h"

static const size_t kWalkPathChars = 260;  // 259 characters and the NUL, as for every deletion
static const int kListedItems = 10;        // items named in the log; the rest are counted
// Narrow copy of a path for the log: room for 260 double-byte characters.
static const int kLogPathBytes = 2 * 261;

bool ScheduleRemovalAtRestart(const wchar_t* path, RestartLog* log) {
    char narrow[kLogPathBytes] = {};
    WideToAnsi(path, narrow, kLogPathBytes);
    if (!FolderGuardAllows(path)) return false;
    if (!MoveFileExW(path, NULL, MOVEFILE_DELAY_UNTIL_REBOOT)) {
        LogError(log->tag, kLogRestartFailed, narrow, GetLastError());
        return false;
    }
    log->scheduled++;
    if (log->scheduled <= kListedItems) LogInfo(log->tag, kLogRestartItem, narrow);
    return true;
}

void FinishRestartLog(const RestartLog* log) {
    if (log->scheduled > kListedItems) LogInfo(log->tag, kLogRestartCount, log->scheduled);
}

// Schedules the contents of the folder whose path fills the first length
// characters of path (a kWalkPathChars buffer), then the folder. On return
// path holds the folder's path again.
static bool ScheduleFolder(wchar_t* path, size_t length, RestartLog* log) {
    path[length] = 0;
    if (!AppendText(path, kWalkPathChars, L"\\*")) return false;
    WIN32_FIND_DATAW found;
    ScopedFind listing(FindFirstFileW(path, &found));
    path[length] = 0;
    if (!listing.IsSet()) return false;

    bool complete = true;
    for (;;) {
        if (!IsDotEntry(found.cFileName)) {
            // A name the system would read differently (a trailing dot or
            // blank) would make the path name another item.
            bool composed = IsPlainItemName(found.cFileName) && AppendText(path, kWalkPathChars, L"\\") &&
                            AppendText(path, kWalkPathChars, found.cFileName);
            DWORD a = found.dwFileAttributes;
            if (!composed)
                complete = false;
            else if ((a & FILE_ATTRIBUTE_DIRECTORY) && !(a & FILE_ATTRIBUTE_REPARSE_POINT))
                complete = ScheduleFolder(path, TextLength(path), log) && complete;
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
    // A folder that would still hold something at restart is left alone.
    return complete && ScheduleRemovalAtRestart(path, log);
}

bool ScheduleTreeAtRestart(const wchar_t* path, RestartLog* log) {
    wchar_t walk[kWalkPathChars];
    if (!path || !path[0] || !CopyText(walk, kWalkPathChars, path)) return false;
    size_t length = TextLength(walk);
    // One trailing separator is dropped, so that entry paths get exactly one.
    if (HasTrailingBackslash(walk)) walk[--length] = 0;
    return ScheduleFolder(walk, length, log);
}
