// The existence test of a path, through the run-time library.
#pragma once

// True when path names an existing file or folder.
bool PathExists(const wchar_t* path);
bool PathExistsA(const char* path);

// True when path names an existing folder (a folder link included).
bool FolderExists(const wchar_t* path);
