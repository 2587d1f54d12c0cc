// Removal of the product's registry keys and its uninstall entry.
#pragma once
#include <windows.h>

LONG DeleteChildKey(HKEY root, const wchar_t* parentPath, const wchar_t* name);
bool RemoveKeyTree(HKEY root, const wchar_t* parentPath, const wchar_t* name);
bool RemoveProductKey(HKEY root);
bool RemoveUninstallEntry();

// Whether the product key (under root) and the uninstall entry are still
// there, for the sequence's final word.
bool ProductKeyExists(HKEY root);
bool UninstallEntryExists();
