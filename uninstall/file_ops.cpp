#include "uninstall/file_ops.h"

#include <shellapi.h>
#include <shlobj.h>
#include <sys/stat.h>

#include <cstring>

#include "base/code_page.h"
#include "base/holders.h"
#include "base/log_texts.h"
#include "base/pause.h"
#include "base/path_rules.h"
#include "base/text_rules.h"
#include "log/log.h"

static const size_t kComposedPathChars = 260;  // 259 characters and the NUL
static const size_t kShellPathChars = 261;     // 259 characters and two NULs
static const size_t kSweepPathChars = 262;     // a 259-character folder, "\*" and the NUL
static const size_t kMaxPathLength = 259;
static const int kShellAttempts = 4;
static const DWORD kShellPauseMs = 500;
// Narrow copy of a path for the log: room for 260 double-byte characters.
static const int kLogPathBytes = 2 * 261;

// Removes one entry of a listing. A folder that is a link (junction or
// symbolic link) is removed itself: the folder it leads to lies outside the
// tree and keeps its contents.
static bool DeleteEntry(const wchar_t* entryPath, DWORD attributes) {
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return RemoveDirectoryW(entryPath) != 0;
        return DeleteDirectoryTree(entryPath) != 0;
    }
    if (attributes & FILE_ATTRIBUTE_READONLY) _wchmod(entryPath, _S_IWRITE);
    return DeleteFileW(entryPath) != 0;
}

int DeleteDirectoryTree(const wchar_t* path) {
    // An empty path would list the root of the current drive.
    size_t length = TextLength(path);
    if (length == 0) return 0;

    // One buffer serves as the listing pattern "path\*" and, with the "*"
    // replaced, as each entry's path. What does not fit is refused: a
    // shortened path would name another file.
    wchar_t composed[kComposedPathChars];
    if (!CopyText(composed, kComposedPathChars, path)) return 0;
    if (!AppendText(composed, kComposedPathChars, L"\\*")) return 0;
    const size_t prefixLength = length + 1;

    WIN32_FIND_DATAW found;
    ScopedFind listing(FindFirstFileW(composed, &found));
    if (!listing.IsSet()) return 0;

    // An entry that can't be deleted (a file held open, say) is passed over:
    // everything else still goes, and whatever stays is dealt with later.
    bool complete = true;
    for (;;) {
        if (!IsDotEntry(found.cFileName)) {
            composed[prefixLength] = 0;
            if (!AppendText(composed, kComposedPathChars, found.cFileName) ||
                !DeleteEntry(composed, found.dwFileAttributes))
                complete = false;
        }
        if (!FindNextFileW(listing.Get(), &found)) {
            // A listing that breaks off leaves entries unseen.
            if (GetLastError() != ERROR_NO_MORE_FILES) complete = false;
            break;
        }
    }
    // The listing is closed before its folder goes.
    listing.Reset();
    if (!complete) return 0;
    return RemoveDirectoryW(path);
}

// Outcome of clearing the folder links out of a tree.
enum LinkSweep { kLinksGone, kLinkStays, kPathTooLong };

// Removes every folder link (junction or symbolic link) below the folder
// whose path fills the first length characters of path, a buffer of
// kSweepPathChars. The shell would otherwise descend through a link and
// delete the contents of a folder outside the tree. Folders that cannot be
// listed are passed over: the shell cannot enter them either. On failure
// path holds the link that stays, or the folder whose entries are too long.
static LinkSweep RemoveFolderLinks(wchar_t* path, size_t length) {
    path[length] = 0;
    if (!AppendText(path, kSweepPathChars, L"\\*")) return kPathTooLong;
    WIN32_FIND_DATAW found;
    ScopedFind listing(FindFirstFileW(path, &found));
    path[length] = 0;
    if (!listing.IsSet()) return kLinksGone;

    LinkSweep outcome = kLinksGone;
    do {
        if (IsDotEntry(found.cFileName) || !(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            continue;
        path[length] = 0;
        if (!AppendText(path, kSweepPathChars, L"\\") ||
            !AppendText(path, kSweepPathChars, found.cFileName)) {
            path[length] = 0;
            outcome = kPathTooLong;
        } else if (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
            if (!RemoveDirectoryW(path)) outcome = kLinkStays;
        } else {
            outcome = RemoveFolderLinks(path, TextLength(path));
        }
    } while (outcome == kLinksGone && FindNextFileW(listing.Get(), &found));
    return outcome;
}

bool DeleteDirectory(const wchar_t* path) {
    size_t length = TextLength(path);
    if (length == 0) return true;
    if (HasTrailingBackslash(path)) length--;

    char narrowPath[kLogPathBytes] = {};
    WideToAnsi(path, narrowPath, kLogPathBytes);

    // The shell's source list is the path followed by two NULs. A longer
    // path is refused rather than cut, which would delete another folder.
    if (length > kMaxPathLength) {
        LogError(kTagDeleteDirectory, kLogDeleteTooLong, narrowPath);
        return false;
    }
    wchar_t from[kShellPathChars] = {};
    memcpy(from, path, length * sizeof(wchar_t));

    wchar_t sweep[kSweepPathChars];
    memcpy(sweep, from, (length + 1) * sizeof(wchar_t));
    LinkSweep links = RemoveFolderLinks(sweep, length);
    if (links != kLinksGone) {
        char narrowPlace[kLogPathBytes] = {};
        WideToAnsi(sweep, narrowPlace, kLogPathBytes);
        if (links == kLinkStays)
            LogError(kTagDeleteDirectory, kLogDeleteLinkStays, narrowPath, narrowPlace);
        else
            LogError(kTagDeleteDirectory, kLogDeleteTooLongIn, narrowPath, narrowPlace);
        return false;
    }

    SHFILEOPSTRUCTW request = {};
    request.wFunc = FO_DELETE;
    request.pFrom = from;
    request.fFlags = FOF_SILENT | FOF_NOCONFIRMATION | FOF_NOERRORUI;

    int ret = 0;
    for (int attempt = 0; attempt < kShellAttempts; attempt++) {
        ret = SHFileOperationW(&request);
        LogInfo(kTagDeleteDirectory, kLogDeleteAttempt, ret, attempt);
        Pause(kShellPauseMs);
        if (ret == 0) break;
        if (attempt == kShellAttempts - 1) LogError(kTagDeleteDirectory, kLogDeleteFailed, narrowPath);
    }
    if (request.fAnyOperationsAborted) {
        LogError(kTagDeleteAborted, kLogDeleteFailed, narrowPath);
        return false;
    }
    return ret == 0;
}

// Converts a wide path into narrow text only when the narrow text names the
// same path: it must fit whole, and every character must come back unchanged
// (no default character, no look-alike substitute).
static bool ExactNarrowPath(const wchar_t* wide, char* dest, int cap) {
    int written = WideCharToMultiByte(CP_ACP, 0, wide, -1, dest, cap, NULL, NULL);
    if (written <= 0) return false;
    wchar_t back[MAX_PATH];
    int again = MultiByteToWideChar(CP_ACP, 0, dest, -1, back, MAX_PATH);
    return again > 0 && wcscmp(back, wide) == 0;
}

void SpecialFolderPath(int csidl, char* out, int cap) {
    if (!out || cap <= 0) return;
    out[0] = '\0';
    ScopedItemList items;
    if (FAILED(SHGetSpecialFolderLocation(NULL, csidl, items.Receive())) || !items.IsSet()) return;
    // The wide path is taken and converted here, so that a narrow form that
    // would not fit is refused instead of being shortened.
    wchar_t wide[MAX_PATH] = {};
    if (!SHGetPathFromIDListW(items.Get(), wide) || !ExactNarrowPath(wide, out, cap)) out[0] = '\0';
}
