#include "uninstall/registry_ops.h"

#include <cstring>

#include "base/holders.h"
#include "uninstall/registry_rules.h"

static const wchar_t kMakerKey[] = L"Software\\Tavrin";
static const wchar_t kProductKeyName[] = L"Lumivane";
static const wchar_t kUninstallList[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
static const wchar_t kUninstallEntry[] = L"Lumivane";

// Deletes the direct subkey name of root\parentPath if it has no subkeys;
// the system's error code.
LONG DeleteChildKey(HKEY root, const wchar_t* parentPath, const wchar_t* name) {
    // An empty name would make the system delete the opened key itself.
    if (!name || !name[0]) return ERROR_INVALID_PARAMETER;
    ScopedKey key;
    LONG status = RegOpenKeyExW(root, parentPath, 0, KEY_ALL_ACCESS, key.Receive());
    if (status != ERROR_SUCCESS) return status;
    return RegDeleteKeyW(key.Get(), name);
}

// Reads the subkey name at index into name (kKeyNameChars, cleared first).
static LONG EnumSubkey(HKEY key, DWORD index, wchar_t* name) {
    memset(name, 0, kKeyNameChars * sizeof(wchar_t));
    DWORD chars = (DWORD)kKeyNameChars;
    return RegEnumKeyExW(key, index, name, &chars, NULL, NULL, NULL, NULL);
}

// Removes root\parentPath\name depth first. A key without subkeys is deleted
// here; a key with subkeys is emptied and left for the caller's next call.
// A path that does not fit its buffer is refused like a key that can't be
// opened: nothing below it is touched.
static TreeResult RemoveTree(HKEY root, const wchar_t* parentPath, const wchar_t* name) {
    wchar_t path[kKeyPathChars];
    if (!ComposeKeyPath(path, kKeyPathChars, parentPath, name)) return kTreeKept;

    ScopedKey key;
    if (RegOpenKeyExW(root, path, 0, KEY_ALL_ACCESS, key.Receive()) != ERROR_SUCCESS) return kTreeKept;

    wchar_t subkey[kKeyNameChars];
    LONG status = EnumSubkey(key.Get(), 0, subkey);
    if (status == ERROR_NO_MORE_ITEMS) {
        return DeleteChildKey(root, parentPath, name) == ERROR_SUCCESS ? kTreeDeleted : kTreeKept;
    }
    if (status != ERROR_SUCCESS) return kTreeKept;

    // Each pass removes the subkey at the walk's index, which is 0 until a
    // subkey can't be removed; then the walk goes on past it.
    SubkeyWalk walk;
    BeginSubkeyWalk(&walk);
    for (;;) {
        if (TakeSubkey(&walk, subkey))
            NoteSubkeyResult(&walk, RemoveTree(root, path, subkey));
        status = EnumSubkey(key.Get(), walk.index, subkey);
        if (status != ERROR_SUCCESS || subkey[0] == 0) break;
    }
    return WalkOutcome(&walk, status == ERROR_NO_MORE_ITEMS);
}

// Removes what lies below root\parentPath\name, and the key itself when it
// has no subkeys. False only for an empty name; true whatever was deleted.
bool RemoveKeyTree(HKEY root, const wchar_t* parentPath, const wchar_t* name) {
    if (!name || !name[0]) return false;
    RemoveTree(root, parentPath, name);
    return true;
}

// Removes the product key with its whole tree. False when the maker key
// can't be opened (nothing is done); true otherwise.
bool RemoveProductKey(HKEY root) {
    ScopedKey maker;
    if (RegOpenKeyExW(root, kMakerKey, 0, KEY_ALL_ACCESS, maker.Receive()) != ERROR_SUCCESS) return false;
    RemoveKeyTree(root, kMakerKey, kProductKeyName);
    // Deletes the product key, now without subkeys unless one could not be
    // removed (the deletion then fails). The maker key itself stays.
    DeleteChildKey(root, kMakerKey, kProductKeyName);
    return true;
}

// True exactly when the uninstall entry was deleted.
bool RemoveUninstallEntry() {
    ScopedKey list;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kUninstallList, 0, KEY_ALL_ACCESS, list.Receive()) != ERROR_SUCCESS)
        return false;
    // Deletes the entry only when it has no subkeys.
    return RegDeleteKeyW(list.Get(), kUninstallEntry) == ERROR_SUCCESS;
}

bool ProductKeyExists(HKEY root) {
    wchar_t path[kKeyPathChars];
    if (!ComposeKeyPath(path, kKeyPathChars, kMakerKey, kProductKeyName)) return false;
    ScopedKey key;
    return RegOpenKeyExW(root, path, 0, KEY_READ, key.Receive()) == ERROR_SUCCESS;
}

bool UninstallEntryExists() {
    wchar_t path[kKeyPathChars];
    if (!ComposeKeyPath(path, kKeyPathChars, kUninstallList, kUninstallEntry)) return false;
    ScopedKey key;
    // An entry that can't be opened is still there: only "not found" says
    // it has gone.
    return RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, key.Receive()) != ERROR_FILE_NOT_FOUND;
}
