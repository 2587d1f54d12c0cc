// The maker's folders and registry keys that the product shares with the
// maker's other products: the folder holding the install directory (when it
// is the maker's), the maker's application-data folder %APPDATA%\Tavrin and
// the keys Software\Tavrin under HKEY_LOCAL_MACHINE and HKEY_CURRENT_USER
// (32-bit view). Each goes only when it is empty; whatever another product
// keeps there stays, and so does the folder or key.
#pragma once
#include <windows.h>

#include "uninstall/restart_removal.h"

// Removes the maker's folders and keys that are empty now. The folder holding
// the install directory is scheduled for removal at restart instead, after
// the install directory, when that directory is all it holds and is itself
// scheduled (installDirAtRestart). Every removed folder passes the folder
// guard; each removal is logged at INFO.
void RemoveEmptyMakerItems(const wchar_t* installDir, bool installDirAtRestart, RestartLog* log);

// Deletes root\Software\Tavrin when it has neither subkeys nor values and
// logs its removal at INFO, naming it label.
void RemoveEmptyMakerKey(HKEY root, const char* label);

// True when the folder at path exists, is no link, and holds exactly one
// entry, named name (any letter case).
bool FolderHoldsOnly(const wchar_t* path, const wchar_t* name);
