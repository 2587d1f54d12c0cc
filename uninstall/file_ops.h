// Removal of folders, files and shortcuts, and special-folder lookup.
#pragma once
#include <windows.h>

// Deletes the folder tree file by file; non-zero when the folder is gone.
// Read-only files are made writable first (a file with more than one name
// keeps its attributes: only this name goes). An entry that cannot be
// deleted is passed over and the deletion goes on with the others; the
// folder then stays, holding only what could not go, and the result is 0.
// No link (junction or symbolic link) is ever followed, not even one made
// while the deletion runs: below the folder given, each entry is opened
// relative to its held folder's handle, never by a path, judged by its own
// handle and deleted through it; a link is removed itself; a folder is held
// open without delete sharing while its entries go. A folder that is one of
// the protected folders (by its identity, see folder_guard.h) is neither
// entered nor deleted, whatever path led to it, and is logged as the folder
// guard logs it. When the folder given is itself a link, only the link is
// removed (the result says whether it went) and *wasLink (optional) is set.
// An empty path, or one whose entry paths would exceed 259 characters,
// gives 0.
int DeleteDirectoryTree(const wchar_t* path, bool* wasLink = 0);

// Called, when set, each time a tree deletion has checked a folder and holds
// it, before it goes inside; and once it has dealt with the folder's entries,
// before the folder itself is deleted: the moments at which someone could try
// to swap the folder for a link, or turn it, once empty, into one (the tests
// do). Not set by the program.
extern void (*g_folderHeldHook)(const wchar_t* folder);
extern void (*g_folderClearedHook)(const wchar_t* folder);
// Called, when set, after each attempt of DeleteDirectory that left the
// folder and before the next: the moment at which someone could swap the
// folder for another (the tests do). Not set by the program.
extern void (*g_attemptFailedHook)(const wchar_t* folder);

// Deletes the folder with up to 4 logged attempts, each followed by a 500 ms
// pause; the folder is opened by its path once, and every attempt is the walk
// of DeleteDirectoryTree from that one handle (which also deletes
// a file given as the folder, unless a backslash follows it). One trailing
// backslash is dropped. An empty path gives true at once; a path longer than
// 259 characters (after the dropped backslash) is logged and refused with
// false, without any attempt. Folder links inside the tree are removed
// first; when one cannot be removed, or a folder inside has entries whose
// paths are too long to examine, the deletion is logged and refused with
// false, without any attempt. When the folder is itself a link, only the
// link is removed, without an attempt line, and *wasLink (optional) is set;
// the result says whether the link went.
bool DeleteDirectory(const wchar_t* path, bool* wasLink = 0);

// Holds the folder at path open as itself, for reaching items from it one
// name at a time: NULL unless it is a folder and no link (by its handle).
HANDLE HoldPlainFolder(const wchar_t* path);

// What the removal of an item below a held folder found.
enum ItemRemoval {
    kItemGone,       // it was there and is gone (a link at its name: the link)
    kItemAbsent,     // it, or a folder on the way, is not there: nothing done
    kItemLinkOnWay,  // a name on the way is a link, or no longer what its listing showed: nothing done
    kItemStays,      // it is there and stays (refused, in use, not of the kind asked for)
};

// What the item is to be.
enum ItemKind {
    kItemTree,         // a folder with all it holds, as DeleteDirectory deletes it
    kItemFile,         // a plain file
    kItemEmptyFolder,  // a folder without entries
    kItemLookOnly,     // nothing is removed: kItemStays tells that it is there
};

// Removes the item relative ("a\b\c", names separated by single
// backslashes) below the held folder whose path is folderPath. Each name is
// found in its folder's listing (any letter case) and opened relative to its
// held folder, never by a path, and never followed: a name on the way that
// the listing marks as a link, that opens as a link (by its handle or, at
// that moment, by its path: Wine's handle of a host link is the folder it
// leads to), or whose identity changed since the listing stops the removal (kItemLinkOnWay, its path in
// place, 260 characters). The item itself is judged by its
// own handle, asked of the folder guard for ownerProfile's user (see
// FolderGuardAllowsFor), and removed through that handle: a tree with the
// logged attempts of DeleteDirectory, all on that one handle. An item that
// is itself a link loses only the link, and *wasLink is set (an empty folder
// asked for that is a link stays, without *wasLink).
ItemRemoval RemoveItemBelow(HANDLE folder, const wchar_t* folderPath, const wchar_t* relative, ItemKind kind,
                            const wchar_t* ownerProfile, wchar_t* place, bool* wasLink);

// What FindPlainFileBelow found.
enum PlainFileFound {
    kPlainFileOk,       // a plain file with one name; *id holds its identity
    kPlainFileMissing,  // the folder's listing has no such name
    kPlainFileRefused,  // a link, a folder, a file with more names, or not to be judged
};

// Judges the entry name of the held folder as a walk judges an entry: found
// in the folder's listing (any letter case) and no link by it, opened
// relative to the folder as itself (attribute access alone, which takes no
// part in sharing: the system may hold the file), and by that handle a
// plain file with one name, the one the listing showed.
PlainFileFound FindPlainFileBelow(HANDLE folder, const wchar_t* name, ULARGE_INTEGER* id);

// The progress of one thread's walks, which the thread that started it
// watches: each entry the walks list counts one step. Once stopped (its
// watcher gave up on it) or once limit steps are taken (0: no limit), every
// later step of the thread fails: nothing more is opened, listed or
// deleted, and what the walks were removing stays.
struct WalkProgress {
    volatile LONG steps;
    volatile LONG stopped;
    LONG limit;
};

// Counts the calling thread's walks into progress from now on (NULL: no
// longer counted, never stopped).
void CountWalksInto(WalkProgress* progress);

// True when the calling thread's walks were stopped by their watcher.
bool WalksGivenUp();

// Deletes the file at path as itself, by its handle: a link itself, never
// what it leads to; a read-only file is made writable first unless it has
// more than one name (it then keeps its attributes, see DeleteDirectoryTree).
// A folder is left alone. True when the name is gone (or goes once other
// handles that share deletion close).
bool DeleteFileItself(const wchar_t* path);

// Removes the folder at path when it is empty and a real folder, not a link:
// judged by the handle through which it is deleted, so that exactly the
// folder checked goes. True when it went.
bool RemoveEmptyFolder(const wchar_t* path);

// Narrow path of a shell special folder (CSIDL_*) into out, which holds cap
// bytes (MAX_PATH for any folder). Empty when unresolved, or when the
// folder's path has no exact narrow form in the ANSI code page that fits out
// (at most 259 bytes and the NUL).
void SpecialFolderPath(int csidl, char* out, int cap);
