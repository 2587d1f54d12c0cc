// Removal of folders, files and shortcuts, and special-folder lookup.
#pragma once
#include <windows.h>

// Deletes the folder tree file by file; non-zero when the folder is gone.
// Read-only files are made writable first. An entry that cannot be deleted
// is passed over and the deletion goes on with the others; the folder then
// stays, holding only what could not go, and the result is 0.
// A sub-folder that is a link (junction or symbolic link) is removed itself;
// the folder it leads to is never entered. An empty path, or one whose
// listing pattern or entry paths would exceed 259 characters, gives 0.
int DeleteDirectoryTree(const wchar_t* path);

// Deletes the folder through the shell with up to 4 logged attempts, each
// followed by a 500 ms pause. One trailing backslash is dropped. An empty
// path gives true at once; a path longer than 259 characters (after the
// dropped backslash) is logged and refused with false, without any attempt.
// Folder links inside the tree are removed before the shell is called, as
// the shell would descend through them; when one cannot be removed, or a
// folder inside has entries whose paths are too long to examine, the
// deletion is logged and refused with false, without any attempt.
bool DeleteDirectory(const wchar_t* path);

// Narrow path of a shell special folder (CSIDL_*) into out, which holds cap
// bytes (MAX_PATH for any folder). Empty when unresolved, or when the
// folder's path has no exact narrow form in the ANSI code page that fits out
// (at most 259 bytes and the NUL).
void SpecialFolderPath(int csidl, char* out, int cap);
