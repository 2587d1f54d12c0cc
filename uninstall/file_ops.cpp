#include "uninstall/file_ops.h"

#include <shlobj.h>

#include <cstring>

#include "base/code_page.h"
#include "base/holders.h"
#include "base/log_texts.h"
#include "base/pause.h"
#include "base/path_rules.h"
#include "base/text_rules.h"
#include "log/log.h"
#include "uninstall/file_ops_rules.h"
#include "uninstall/folder_guard.h"
#include "uninstall/held_entries.h"

static const size_t kComposedPathChars = 260;  // 259 characters and the NUL
static const size_t kSweepPathChars = 262;     // a 259-character folder, "\*" and the NUL
static const size_t kMaxPathLength = 259;
static const int kShellAttempts = 4;
static const DWORD kShellPauseMs = 500;
// Narrow copy of a path for the log: room for 260 double-byte characters.
static const int kLogPathBytes = 2 * 261;

// Every entry is opened as itself: a link is never followed to what it
// leads to.
static const DWORD kOpenItself = FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT;

// An entry is held with a handle that reads (a folder's listing, a file's
// data), may change the attributes and delete, and shares reading and
// writing but not deletion: while it is open nobody can rename, delete or
// replace the entry. (A handle with attribute access alone takes no part in
// sharing and would hold nothing.)
static const DWORD kHeldAccess = FILE_READ_DATA | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES | DELETE;
static const DWORD kHeldShare = FILE_SHARE_READ | FILE_SHARE_WRITE;

// An entry the walk holds: its handle, what it is by that handle, and
// whether the handle may delete it (not when another program's handle
// shares no deletion: the entry is then held only to work inside it).
struct HeldEntry {
    ScopedHandle handle;
    BY_HANDLE_FILE_INFORMATION info;
    EntryKind kind;
    bool canDelete;
};

static bool RefusedForSharing(DWORD error) {
    return error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED;
}

// Reads what the held entry is. A reparse bit that only the path or the
// listing shows counts as well: Wine opens the folder a host symbolic link
// leads to even when asked for the link, and shows the link as such only by
// its path and its folder's listing.
static bool ReadKind(HeldEntry* held, DWORD otherAttributes) {
    if (!GetFileInformationByHandle(held->handle.Get(), &held->info)) return false;
    DWORD attributes = held->info.dwFileAttributes;
    if (otherAttributes != INVALID_FILE_ATTRIBUTES && (otherAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
        attributes |= FILE_ATTRIBUTE_REPARSE_POINT;
    held->kind = ClassifyEntry(attributes);
    return true;
}

// Holds the top entry of a walk, the one entry opened by its path.
static bool HoldTop(const wchar_t* path, HeldEntry* held) {
    held->canDelete = true;
    held->handle.Reset(CreateFileW(path, kHeldAccess, kHeldShare, NULL, OPEN_EXISTING, kOpenItself, NULL));
    if (!held->handle.IsSet() && RefusedForSharing(GetLastError())) {
        held->canDelete = false;
        held->handle.Reset(
            CreateFileW(path, kHeldAccess & ~DELETE, kHeldShare, NULL, OPEN_EXISTING, kOpenItself, NULL));
    }
    return held->handle.IsSet() && ReadKind(held, GetFileAttributesW(path));
}

// The calling thread's WalkProgress, in a slot taken before the first
// thread is counted (TLS_OUT_OF_INDEXES: no thread is).
static DWORD g_progressSlot = TLS_OUT_OF_INDEXES;

void CountWalksInto(WalkProgress* progress) {
    if (g_progressSlot == TLS_OUT_OF_INDEXES) g_progressSlot = TlsAlloc();
    if (g_progressSlot != TLS_OUT_OF_INDEXES) TlsSetValue(g_progressSlot, progress);
}

static WalkProgress* ThreadProgress() {
    return g_progressSlot == TLS_OUT_OF_INDEXES ? NULL : (WalkProgress*)TlsGetValue(g_progressSlot);
}

bool WalksGivenUp() {
    WalkProgress* p = ThreadProgress();
    return p && p->stopped;
}

// True when the thread's walks may take no further step.
static bool WalkEnded() {
    WalkProgress* p = ThreadProgress();
    return p && (p->stopped || (p->limit && p->steps >= p->limit));
}

// One listed entry: counted; false when the walk may go no further.
static bool WalkStep() {
    WalkProgress* p = ThreadProgress();
    if (!p) return true;
    InterlockedIncrement(&p->steps);
    return !WalkEnded();
}

// Holds the listed entry of the held folder parent, opened relative to it.
// False when it can't be opened, or when it is no longer what the listing
// showed (another file id: swapped meanwhile), or the listing saw a link
// where the handle shows none (Wine's host links, a link replaced
// meanwhile): such an entry is neither entered nor deleted. *error gets why.
// The attributes of path, when given, count as well (ReadKind): Wine opens
// a host link swapped in after the listing as the folder it leads to.
static bool HoldListedChecked(HANDLE parent, const ListedEntry& listed, HeldEntry* held, DWORD* error,
                              bool* swapped, const wchar_t* path = NULL) {
    *swapped = false;
    if (WalkEnded()) {
        *error = ERROR_OPERATION_ABORTED;
        return false;
    }
    held->canDelete = true;
    held->handle.Reset(OpenEntry(parent, listed.name, kHeldAccess, kHeldShare, error));
    if (!held->handle.IsSet() && RefusedForSharing(*error)) {
        held->canDelete = false;
        held->handle.Reset(OpenEntry(parent, listed.name, kHeldAccess & ~DELETE, kHeldShare, error));
    }
    if (!held->handle.IsSet() || !ReadKind(held, path ? GetFileAttributesW(path) : INVALID_FILE_ATTRIBUTES))
        return false;
    bool listedLink = (listed.attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    bool changed = listed.fileId.QuadPart != 0 && ((DWORD)listed.fileId.HighPart != held->info.nFileIndexHigh ||
                                                   listed.fileId.LowPart != held->info.nFileIndexLow);
    if (changed || (listedLink && held->kind != kEntryLink)) {
        *swapped = changed;
        *error = ERROR_ACCESS_DENIED;
        return false;
    }
    return true;
}

static bool HoldListed(HANDLE parent, const ListedEntry& listed, HeldEntry* held, DWORD* error) {
    bool swapped = false;
    return HoldListedChecked(parent, listed, held, error, &swapped);
}

// Deletes the entry at path (a top entry, opened by its path) when its own
// handle shows the kind expected; anything else that has taken its place
// meanwhile stays. A link loses only itself (the handle is the link's,
// checked to be one: under Wine, whose handle holds the link's target
// instead, nothing goes); a folder goes only when empty. True when it is
// gone.
static bool DeleteItself(const wchar_t* path, EntryKind expected) {
    ScopedHandle entry(CreateFileW(path, DELETE | FILE_READ_ATTRIBUTES, kHeldShare, NULL, OPEN_EXISTING,
                                   kOpenItself, NULL));
    if (!entry.IsSet()) return false;
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(entry.Get(), &info) || ClassifyEntry(info.dwFileAttributes) != expected)
        return false;
    return MarkDeleted(entry.Get(), NULL);
}

// Deletes the name of a held file. A read-only file with one name is made
// writable first. A file with more names keeps its attributes, which all
// its names share: its read-only bit is passed over where the system can
// (Windows 10 1809 and later); elsewhere it is cleared only for the moment
// of the deletion request and set again through the same handle, so that
// the other names keep it.
static bool DeleteFileName(HeldEntry* held, DWORD* error) {
    HANDLE h = held->handle.Get();
    DWORD attributes = held->info.dwFileAttributes;
    DWORD writable = WritableAttributes(attributes);
    if (!writable) return MarkDeleted(h, error);
    if (held->info.nNumberOfLinks <= 1) {
        SetEntryAttributes(h, writable);
        return MarkDeleted(h, error);
    }
    if (MarkDeletedKeepingAttributes(h, NULL)) return true;
    SetEntryAttributes(h, writable);
    bool marked = MarkDeleted(h, error);
    SetEntryAttributes(h, attributes);
    return marked;
}

// How one pass over a tree goes.
struct TreePass {
    bool fileAsTop;   // a file given as the folder goes too (the attempts of DeleteDirectory)
    DWORD firstError; // the first error of an entry that stayed; 0 when none
    bool wasLink;     // the folder given was itself a link
};

static void NoteError(TreePass* pass, DWORD error) {
    if (pass->firstError == 0) pass->firstError = error ? error : ERROR_ACCESS_DENIED;
}

void (*g_folderHeldHook)(const wchar_t* folder) = NULL;
void (*g_attemptFailedHook)(const wchar_t* folder) = NULL;
void (*g_folderClearedHook)(const wchar_t* folder) = NULL;

static bool DeleteHeld(HeldEntry* held, wchar_t* path, size_t length, TreePass* pass, bool top);

// How the clearing of a held folder went.
enum Clearing {
    kCleared,       // every listed entry went
    kEntryStayed,   // an entry stayed: the folder is not empty
    kListingBroke,  // the listing broke off: entries may be unseen
};

// Deletes what the held folder (its path fills the first length characters
// of path, a kComposedPathChars buffer, kept for the log and the hooks)
// holds, each entry opened relative to the folder's handle; an entry that
// can't go is passed over.
static Clearing ClearFolder(HANDLE folder, wchar_t* path, size_t length, TreePass* pass) {
    FolderListing listing;
    StartListing(&listing, folder);
    Clearing outcome = kCleared;
    ListedEntry listed;
    while (NextListed(&listing, &listed)) {
        path[length] = 0;
        if (!WalkStep()) {
            outcome = kEntryStayed;
            break;
        }
        if (!AppendText(path, kComposedPathChars, L"\\") || !AppendText(path, kComposedPathChars, listed.name)) {
            outcome = kEntryStayed;
            continue;
        }
        if (g_entryListedHook) g_entryListedHook(path);
        HeldEntry child;
        DWORD error = 0;
        if (!HoldListed(folder, listed, &child, &error) || !DeleteHeld(&child, path, TextLength(path), pass, false)) {
            if (error) NoteError(pass, error);
            outcome = kEntryStayed;
        }
    }
    if (listing.error && outcome == kCleared) outcome = kListingBroke;
    EndListing(&listing);
    path[length] = 0;
    return outcome;
}

// Deletes the held entry (its path fills path, a kComposedPathChars buffer,
// to length) as what it is by its own handle: a link itself only, a folder
// after its contents (held meanwhile), a file by its name. True when it is
// gone.
static bool DeleteHeld(HeldEntry* held, wchar_t* path, size_t length, TreePass* pass, bool top) {
    DWORD error = 0;
    switch (held->kind) {
    case kEntryLink:
        if (top) pass->wasLink = true;
        break;
    case kEntryFolder:
        // Whatever path led here, a protected folder is neither entered
        // nor deleted.
        if (RefuseProtectedFolder(held->info, path)) {
            NoteError(pass, ERROR_ACCESS_DENIED);
            return false;
        }
        if (g_folderHeldHook) g_folderHeldHook(path);
        // An entry that stays keeps the folder too: its deletion is not even
        // asked for (Wine grants it on a folder that is not empty, and the
        // folder then silently stays). A folder that could not be listed
        // goes only when it is empty.
        {
            Clearing cleared = ClearFolder(held->handle.Get(), path, length, pass);
            if (g_folderClearedHook) g_folderClearedHook(path);
            if (cleared == kEntryStayed) {
                NoteError(pass, ERROR_DIR_NOT_EMPTY);
                return false;
            }
        }
        break;
    case kEntryFile:
        // A file given as the folder is no tree: the file-by-file deletion
        // refuses it; the attempts of DeleteDirectory delete it, unless a
        // backslash after it says a folder was meant.
        if (top && (!pass->fileAsTop || HasTrailingBackslash(path))) return false;
        if (!held->canDelete) {
            NoteError(pass, ERROR_SHARING_VIOLATION);
            return false;
        }
        if (!DeleteFileName(held, &error)) {
            NoteError(pass, error);
            return false;
        }
        return true;
    }
    if (!held->canDelete) {
        NoteError(pass, ERROR_SHARING_VIOLATION);
        return false;
    }
    // A link under Wine: the handle holds what the link leads to, which
    // must not go.
    if (held->kind == kEntryLink && !(held->info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        NoteError(pass, ERROR_ACCESS_DENIED);
        return false;
    }
    if (!MarkDeleted(held->handle.Get(), &error)) {
        NoteError(pass, error);
        return false;
    }
    return true;
}

// One pass over the tree at path; non-zero when it is gone.
static int DeleteTree(const wchar_t* path, TreePass* pass) {
    // An empty path would name the current folder.
    size_t length = TextLength(path);
    if (length == 0) return 0;
    wchar_t composed[kComposedPathChars];
    if (!CopyText(composed, kComposedPathChars, path)) return 0;
    HeldEntry top;
    if (!HoldTop(composed, &top)) {
        NoteError(pass, GetLastError());
        return 0;
    }
    return DeleteHeld(&top, composed, length, pass, true) ? 1 : 0;
}

int DeleteDirectoryTree(const wchar_t* path, bool* wasLink) {
    TreePass pass = {false, 0, false};
    // "C:\x\" names the folder "C:\x"; "C:\" stays whole ("C:" would be the
    // current folder of drive C).
    wchar_t folder[kComposedPathChars];
    if (!CopyText(folder, kComposedPathChars, path)) return 0;
    size_t length = TextLength(folder);
    if (HasTrailingBackslash(folder) && length > 1 && folder[length - 2] != L':') folder[length - 1] = 0;
    int gone = DeleteTree(folder, &pass);
    if (wasLink) *wasLink = pass.wasLink;
    return gone;
}

bool DeleteFileItself(const wchar_t* path) {
    HeldEntry held;
    if (TextLength(path) == 0 || !HoldTop(path, &held)) return false;
    // Another program's handle without delete sharing keeps the name.
    DWORD error = held.canDelete ? ERROR_ACCESS_DENIED : ERROR_SHARING_VIOLATION;
    bool gone = false;
    if (held.kind == kEntryFile && held.canDelete)
        gone = DeleteFileName(&held, &error);
    else if (held.kind == kEntryLink && held.canDelete && (held.info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
        gone = MarkDeleted(held.handle.Get(), &error);
    if (!gone) SetLastError(error);
    return gone;
}

// Outcome of clearing the folder links out of a tree.
enum LinkSweep { kLinksGone, kLinkStays, kPathTooLong };

// Removes every folder link (junction or symbolic link) below the held
// folder whose path fills the first length characters of path, a buffer of
// kSweepPathChars, before the attempts: a link that cannot be removed, or a
// folder whose entries are too long to examine, stops the deletion before
// anything is deleted. (The attempts themselves never go through a link
// either; this only keeps a tree they could not finish from being half
// deleted.) Each entry is opened relative to its held folder and judged by
// its handle; a folder that can't be listed, or an entry that is no longer
// what the listing showed, is passed over (the attempts judge it again). On
// failure path holds the link that stays, or the folder whose entries are
// too long.
static LinkSweep RemoveFolderLinks(HANDLE folder, wchar_t* path, size_t length) {
    // As long as a listing pattern of its path ("\*") would be: its entries'
    // paths would be longer.
    if (length > kMaxPathLength) return kPathTooLong;
    FolderListing listing;
    StartListing(&listing, folder);
    LinkSweep outcome = kLinksGone;
    ListedEntry listed;
    while (outcome == kLinksGone && NextListed(&listing, &listed)) {
        // A sweep cut short leaves the tree to the attempts, which stop too.
        if (!WalkStep()) break;
        if (!(listed.attributes & FILE_ATTRIBUTE_DIRECTORY)) continue;
        path[length] = 0;
        if (!AppendText(path, kSweepPathChars, L"\\") || !AppendText(path, kSweepPathChars, listed.name)) {
            path[length] = 0;
            outcome = kPathTooLong;
            break;
        }
        if (g_entryListedHook) g_entryListedHook(path);
        HeldEntry child;
        DWORD error = 0;
        bool listedLink = (listed.attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
        if (!HoldListed(folder, listed, &child, &error)) {
            // A link the handle can't show as one (Wine's host links) stays.
            if (listedLink) outcome = kLinkStays;
        } else if (child.kind == kEntryLink) {
            if (!child.canDelete || !MarkDeleted(child.handle.Get(), NULL)) outcome = kLinkStays;
        } else if (child.kind == kEntryFolder) {
            outcome = RemoveFolderLinks(child.handle.Get(), path, TextLength(path));
        }
    }
    EndListing(&listing);
    if (outcome == kLinksGone) path[length] = 0;
    return outcome;
}

// Deletes the held top entry (its path, without a trailing backslash,
// fills folder to length) with the logged attempts of DeleteDirectory, all
// through that one handle: between attempts nothing is opened by its path
// again, so the folder judged is the folder deleted. holdError: why the top
// could not be held (its handle is then unset), for the attempts' lines;
// logged: the path as the caller gave it, for the failure line.
static bool DeleteHeldTree(HeldEntry* top, const wchar_t* folder, size_t length, DWORD holdError,
                           const wchar_t* logged, bool* wasLink) {
    if (wasLink) *wasLink = false;
    char narrowPath[kLogPathBytes] = {};
    WideToAnsi(logged, narrowPath, kLogPathBytes);
    if (top->handle.IsSet()) {
        // A folder that is itself a link loses only the link; the caller
        // says so.
        if (top->kind == kEntryLink) {
            if (wasLink) *wasLink = true;
            // Under Wine the handle holds what a host link leads to, which
            // must not go.
            if (!top->canDelete || !(top->info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) return false;
            return MarkDeleted(top->handle.Get(), NULL);
        }
        if (top->kind == kEntryFolder) {
            wchar_t sweep[kSweepPathChars];
            memcpy(sweep, folder, (length + 1) * sizeof(wchar_t));
            LinkSweep links = RemoveFolderLinks(top->handle.Get(), sweep, length);
            if (links != kLinksGone) {
                char narrowPlace[kLogPathBytes] = {};
                WideToAnsi(sweep, narrowPlace, kLogPathBytes);
                if (links == kLinkStays)
                    LogError(kTagDeleteDirectory, kLogDeleteLinkStays, narrowPath, narrowPlace);
                else
                    LogError(kTagDeleteDirectory, kLogDeleteTooLongIn, narrowPath, narrowPlace);
                return false;
            }
        }
    }

    // Up to four logged attempts, each a walk over the tree that opens every
    // entry relative to its held folder (the shell's deletion of "folder\*",
    // which went by path, is no longer used: a folder made a link after the
    // walk had checked it led the shell elsewhere). "del ret" is 0 when the
    // folder is gone, else the first error of an entry that stayed, else why
    // the folder stays.
    TreePass pass = {};
    int ret = 0;
    for (int attempt = 0; attempt < kShellAttempts; attempt++) {
        pass.fileAsTop = true;
        pass.firstError = 0;
        bool gone = false;
        if (top->handle.IsSet()) {
            wchar_t composed[kComposedPathChars];
            memcpy(composed, folder, (length + 1) * sizeof(wchar_t));
            gone = DeleteHeld(top, composed, length, &pass, true);
            // Marked deleted: it goes as its last handle closes.
            if (gone) top->handle.Reset();
        } else {
            NoteError(&pass, holdError);
        }
        DWORD why = GetFileAttributesW(folder) == INVALID_FILE_ATTRIBUTES ? GetLastError() : ERROR_DIR_NOT_EMPTY;
        ret = ShellAttemptResult(gone, gone ? 0 : (int)pass.firstError, (int)why);
        LogInfo(kTagDeleteDirectory, kLogDeleteAttempt, ret, attempt);
        Pause(kShellPauseMs);
        if (ret == 0 || pass.wasLink || WalkEnded()) break;
        if (attempt == kShellAttempts - 1) LogError(kTagDeleteDirectory, kLogDeleteFailed, narrowPath);
        else if (g_attemptFailedHook) g_attemptFailedHook(folder);
    }
    if (wasLink) *wasLink = pass.wasLink;
    return ret == 0;
}

bool DeleteDirectory(const wchar_t* path, bool* wasLink) {
    if (wasLink) *wasLink = false;
    size_t length = TextLength(path);
    if (length == 0) return true;
    if (HasTrailingBackslash(path)) length--;

    // A longer path is refused rather than cut, which would delete another
    // folder.
    if (length > kMaxPathLength) {
        char narrowPath[kLogPathBytes] = {};
        WideToAnsi(path, narrowPath, kLogPathBytes);
        LogError(kTagDeleteDirectory, kLogDeleteTooLong, narrowPath);
        return false;
    }
    wchar_t folder[kSweepPathChars] = {};
    memcpy(folder, path, length * sizeof(wchar_t));

    // The one entry opened by its path; every attempt works through it.
    HeldEntry top;
    DWORD holdError = 0;
    if (!HoldTop(folder, &top)) {
        holdError = GetLastError();
        top.handle.Reset();
    }
    return DeleteHeldTree(&top, folder, length, holdError, path, wasLink);
}

HANDLE HoldPlainFolder(const wchar_t* path) {
    HeldEntry held;
    if (TextLength(path) == 0 || !HoldTop(path, &held) || held.kind != kEntryFolder) return NULL;
    return held.handle.Detach();
}

// Why a name could not be found in a held folder's listing.
enum FindOutcome { kFound, kNotListed, kListingFailed };

// Finds name in the held folder's listing, in any letter case (the system
// compares names so too).
static FindOutcome FindListed(HANDLE folder, const wchar_t* name, ListedEntry* found) {
    wchar_t wanted[MAX_PATH];
    if (!CopyText(wanted, MAX_PATH, name)) return kNotListed;
    CharUpperBuffW(wanted, (DWORD)TextLength(wanted));
    FolderListing listing;
    StartListing(&listing, folder);
    FindOutcome outcome = kNotListed;
    while (NextListed(&listing, found)) {
        if (!WalkStep()) {
            EndListing(&listing);
            return kListingFailed;
        }
        wchar_t listed[MAX_PATH];
        CopyText(listed, MAX_PATH, found->name);
        CharUpperBuffW(listed, (DWORD)TextLength(listed));
        if (wcscmp(listed, wanted) == 0) {
            outcome = kFound;
            break;
        }
    }
    if (outcome == kNotListed && listing.error) outcome = kListingFailed;
    EndListing(&listing);
    return outcome;
}

// True when the held folder lists no entry (false also when it can't be
// listed).
static bool HeldFolderEmpty(HANDLE folder) {
    FolderListing listing;
    StartListing(&listing, folder);
    ListedEntry listed;
    bool any = NextListed(&listing, &listed);
    bool empty = !any && listing.error == 0;
    EndListing(&listing);
    return empty;
}

// The last name of an item, held: removed as the kind asked for.
static ItemRemoval RemoveHeldItem(HeldEntry* item, const wchar_t* path, ItemKind kind, const wchar_t* ownerProfile,
                                  bool* wasLink) {
    if (item->kind == kEntryLink) {
        if (kind == kItemEmptyFolder) return kItemStays;
        *wasLink = true;
        // Under Wine the handle holds what a host link leads to, which must
        // not go: only a handle that shows the link itself removes it.
        bool itself = item->canDelete && (item->info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
        return itself && MarkDeleted(item->handle.Get(), NULL) ? kItemGone : kItemStays;
    }
    if (kind == kItemFile && item->kind != kEntryFile) return kItemStays;
    if (kind == kItemEmptyFolder && (item->kind != kEntryFolder || !HeldFolderEmpty(item->handle.Get())))
        return kItemStays;
    if (!FolderGuardAllowsFor(path, ownerProfile)) return kItemStays;
    if (kind == kItemTree) {
        size_t length = TextLength(path);
        return DeleteHeldTree(item, path, length, 0, path, wasLink) ? kItemGone : kItemStays;
    }
    if (kind == kItemEmptyFolder) {
        if (!item->canDelete || RefuseProtectedFolder(item->info, path)) return kItemStays;
        return MarkDeleted(item->handle.Get(), NULL) ? kItemGone : kItemStays;
    }
    DWORD error = 0;
    return item->canDelete && DeleteFileName(item, &error) ? kItemGone : kItemStays;
}

ItemRemoval RemoveItemBelow(HANDLE folder, const wchar_t* folderPath, const wchar_t* relative, ItemKind kind,
                            const wchar_t* ownerProfile, wchar_t* place, bool* wasLink) {
    *wasLink = false;
    place[0] = 0;
    wchar_t path[kComposedPathChars];
    if (!folder || !CopyText(path, kComposedPathChars, folderPath) || TextLength(relative) == 0) return kItemStays;
    // Two holders in turn: a child once open is the entry it is, whatever
    // happens to the folder it was opened from, which can then be let go.
    HeldEntry levels[2];
    HANDLE parent = folder;
    int current = 0;
    const wchar_t* name = relative;
    for (;;) {
        wchar_t part[MAX_PATH];
        size_t n = 0;
        while (name[n] && name[n] != L'\\') n++;
        if (n == 0 || n >= MAX_PATH) return kItemStays;
        memcpy(part, name, n * sizeof(wchar_t));
        part[n] = 0;
        bool last = name[n] == 0;
        if (!AppendText(path, kComposedPathChars, L"\\") || !AppendText(path, kComposedPathChars, part))
            return kItemStays;

        ListedEntry listed;
        FindOutcome found = FindListed(parent, part, &listed);
        if (found == kNotListed) return kItemAbsent;
        if (found == kListingFailed) return kItemStays;
        bool listedLink = (listed.attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
        if (!last && listedLink) {
            CopyText(place, kComposedPathChars, path);
            return kItemLinkOnWay;
        }
        if (!last && !(listed.attributes & FILE_ATTRIBUTE_DIRECTORY)) return kItemAbsent;
        // Found in its folder's listing: nothing of it is opened.
        if (last && kind == kItemLookOnly) return kItemStays;
        if (g_entryListedHook) g_entryListedHook(path);
        HeldEntry* child = &levels[current];
        DWORD error = 0;
        bool swapped = false;
        // A name on the way is judged by its path too: a link made there
        // since the listing, that Wine's handle does not show, stops here.
        if (!HoldListedChecked(parent, listed, child, &error, &swapped, last ? NULL : path)) {
            // Swapped since the listing: whatever is there now was not judged.
            if (swapped && !(last && listedLink)) {
                CopyText(place, kComposedPathChars, path);
                return kItemLinkOnWay;
            }
            // A link the handle can't show as one (Wine's host links).
            if (last && listedLink) *wasLink = true;
            return kItemStays;
        }
        if (last) return RemoveHeldItem(child, path, kind, ownerProfile, wasLink);
        if (child->kind == kEntryLink) {
            CopyText(place, kComposedPathChars, path);
            return kItemLinkOnWay;
        }
        if (child->kind != kEntryFolder) return kItemAbsent;
        parent = child->handle.Get();
        current = 1 - current;
        levels[current].handle.Reset();
        name += n + 1;
    }
}

PlainFileFound FindPlainFileBelow(HANDLE folder, const wchar_t* name, ULARGE_INTEGER* id) {
    ListedEntry listed;
    FindOutcome found = FindListed(folder, name, &listed);
    if (found == kNotListed) return kPlainFileMissing;
    if (found != kFound || (listed.attributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)))
        return kPlainFileRefused;
    ScopedHandle file(OpenEntry(folder, listed.name, FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL));
    BY_HANDLE_FILE_INFORMATION info;
    if (!file.IsSet() || !GetFileInformationByHandle(file.Get(), &info) ||
        ClassifyEntry(info.dwFileAttributes) != kEntryFile || info.nNumberOfLinks != 1)
        return kPlainFileRefused;
    id->HighPart = info.nFileIndexHigh;
    id->LowPart = info.nFileIndexLow;
    if (listed.fileId.QuadPart != 0 && (ULONGLONG)listed.fileId.QuadPart != id->QuadPart) return kPlainFileRefused;
    return kPlainFileOk;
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

bool RemoveEmptyFolder(const wchar_t* path) {
    if (TextLength(path) == 0) return false;
    // Wine shows a host symbolic link as such only by its path.
    DWORD byPath = GetFileAttributesW(path);
    if (byPath == INVALID_FILE_ATTRIBUTES || (byPath & FILE_ATTRIBUTE_REPARSE_POINT)) return false;
    return DeleteItself(path, kEntryFolder);
}
