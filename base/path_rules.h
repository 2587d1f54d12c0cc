// Windows-free tests of paths and item names. Paths are wide texts unless the
// name ends in A (narrow text in the ANSI code page).
#pragma once
#include <cstddef>

// True when path is longer than one character and ends with "\".
bool HasTrailingBackslash(const wchar_t* path);

// True exactly for the listing entries "." and "..".
bool IsDotEntry(const wchar_t* name);

// "X:\..." with a drive letter, or "\\server..." (UNC).
bool IsAbsolutePath(const wchar_t* path);
bool IsAbsolutePathA(const char* path);

// True when path may be handed to a folder deletion: absolute, no wildcard
// ("*", "?": the shell would expand them), no component made of dots and
// blanks alone ("..", "...": they lead elsewhere) and not the root of a
// drive or of a network share.
bool IsDeletableFolderPath(const wchar_t* path);

// True when name can stand for one item inside a folder: not empty, none of
// \ / : * ? " < > | or control characters, not ending with "." or a blank
// (the system would drop them and name another item).
bool IsPlainItemName(const wchar_t* name);
