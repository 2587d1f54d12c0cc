// Removal of the product's registry keys and its uninstall entry.
//
// Below the key a caller names (root and a path), every key is opened from
// its held parent by its one name, as itself (REG_OPTION_OPEN_LINK): a
// registry link is never followed. A link loses only the link, and nothing
// is listed or removed through it; every key goes through its own handle,
// never by a name that could lead elsewhere by then.
#pragma once
#include <windows.h>

LONG DeleteChildKey(HKEY root, const wchar_t* parentPath, const wchar_t* name);
bool RemoveKeyTree(HKEY root, const wchar_t* parentPath, const wchar_t* name);
bool RemoveProductKey(HKEY root);
bool RemoveUninstallEntry();

// Whether the product key (under root) and the uninstall entry are still
// there, for the sequence's final word. A product key that is a link counts
// as there, wherever it leads.
bool ProductKeyExists(HKEY root);
bool UninstallEntryExists();

// Opens parent's direct subkey name as itself: a link is opened as the link.
// A name that is empty or holds a backslash is refused
// (ERROR_INVALID_PARAMETER). The system's error code.
LONG OpenChildKey(HKEY parent, const wchar_t* name, REGSAM access, HKEY* key);

// Whether key, opened as itself with KEY_QUERY_VALUE, is a registry link: its
// SymbolicLinkValue is of type REG_LINK. False when that can't be told.
bool TellKeyLink(HKEY key, bool* isLink);

// Deletes the held key itself (opened as itself with DELETE): a link as the
// link, a plain key only when it has no subkeys. The system's error code.
LONG DeleteHeldKey(HKEY key);

// Deletes the held key (opened as itself with KEY_QUERY_VALUE and DELETE)
// when it is no link and has neither subkeys nor values. True when it went.
bool DeleteHeldKeyIfEmpty(HKEY key);

// What RemoveChildTree did with its key.
enum ChildKeyFate {
    kChildMissing,    // there was no such key
    kChildGone,       // the key went with its whole tree
    kChildLinkGone,   // a registry link: only the link went
    kChildLinkStays,  // a registry link that could not be removed; nothing
                      // behind it was touched
    kChildStays,      // the key stays, with what of its tree could not go
};

// Removes parent's direct subkey name with its whole tree. parentPath is
// parent's path below its root (or hive), which bounds the depth: a key whose
// path would not fit kKeyPathChars is kept.
ChildKeyFate RemoveChildTree(HKEY parent, const wchar_t* parentPath, const wchar_t* name);
