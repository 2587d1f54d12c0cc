// Windows-free decisions about the maker's own folders: which folder above
// the install directory is the maker's, and where the maker's application-
// data folder is. Buffers are fixed and never overrun: a path that does not
// fit is refused, never cut.
#pragma once
#include <cstddef>

// The maker's folder name, a component of its folders' paths.
extern const wchar_t kMakerFolderName[];  // L"Tavrin"

// The folder that holds the install directory, into out (cap characters),
// when it is the maker's folder: its last component is the maker's name (any
// letter case) and it is not a drive's or share's root. One trailing "\" of
// installDir is ignored. False (out untouched) otherwise: a relative path,
// an install directory without a parent, a parent of another name, or one
// that does not fit.
bool MakerParentFolder(const wchar_t* installDir, wchar_t* out, size_t cap);

// appData + "\Tavrin" into out (cap characters). False (out untouched) when
// appData is empty, not absolute, or the result does not fit.
bool ComposeMakerAppDataFolder(const wchar_t* appData, wchar_t* out, size_t cap);
