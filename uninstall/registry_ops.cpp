#include "uninstall/registry_ops.h"

#include <cstring>

#include "base/holders.h"
#include "base/text_rules.h"
#include "uninstall/registry_rules.h"

static const wchar_t kMakerKey[] = L"Software\\Tavrin";
static const wchar_t kProductKeyName[] = L"Lumivane";
static const wchar_t kUninstallList[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
static const wchar_t kUninstallEntry[] = L"Lumivane";
static const wchar_t kLinkValue[] = L"SymbolicLinkValue";

// NtDeleteKey deletes the very key a handle holds; RegDeleteKeyW opens the
// name again, and through a link that is the link's target. Looked up once.
typedef LONG(WINAPI* NtDeleteKeyFn)(HANDLE);
typedef ULONG(WINAPI* StatusToErrorFn)(LONG);

struct KeyCalls {
    NtDeleteKeyFn deleteKey;
    StatusToErrorFn statusToError;
};

static const KeyCalls* NativeKeyCalls() {
    static KeyCalls calls;
    static bool looked = false;
    if (!looked) {
        HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
        if (ntdll) {
            calls.deleteKey = (NtDeleteKeyFn)(void*)GetProcAddress(ntdll, "NtDeleteKey");
            calls.statusToError = (StatusToErrorFn)(void*)GetProcAddress(ntdll, "RtlNtStatusToDosError");
        }
        looked = true;
    }
    return &calls;
}

LONG OpenChildKey(HKEY parent, const wchar_t* name, REGSAM access, HKEY* key) {
    *key = NULL;
    // An empty name would open the parent again; a path would follow a link
    // on its way.
    if (!name || !name[0] || ContainsText(name, L"\\")) return ERROR_INVALID_PARAMETER;
    return RegOpenKeyExW(parent, name, REG_OPTION_OPEN_LINK, access, key);
}

bool TellKeyLink(HKEY key, bool* isLink) {
    DWORD type = REG_NONE;
    DWORD bytes = 0;
    LONG status = RegQueryValueExW(key, kLinkValue, NULL, &type, NULL, &bytes);
    if (status == ERROR_FILE_NOT_FOUND) {
        *isLink = false;
        return true;
    }
    if (status != ERROR_SUCCESS && status != ERROR_MORE_DATA) return false;
    *isLink = type == REG_LINK;
    return true;
}

LONG DeleteHeldKey(HKEY key) {
    const KeyCalls* calls = NativeKeyCalls();
    if (!calls->deleteKey) return ERROR_PROC_NOT_FOUND;
    LONG status = calls->deleteKey(key);
    if (status == 0) return ERROR_SUCCESS;
    ULONG error = calls->statusToError ? calls->statusToError(status) : 0;
    return error ? (LONG)error : ERROR_GEN_FAILURE;
}

bool DeleteHeldKeyIfEmpty(HKEY key) {
    bool isLink = true;
    if (!TellKeyLink(key, &isLink) || isLink) return false;
    DWORD subkeys = 1;
    DWORD values = 1;
    if (RegQueryInfoKeyW(key, NULL, NULL, NULL, &subkeys, NULL, NULL, &values, NULL, NULL, NULL, NULL) !=
        ERROR_SUCCESS)
        return false;
    // The deletion itself refuses a key that has gained a subkey meanwhile.
    return subkeys == 0 && values == 0 && DeleteHeldKey(key) == ERROR_SUCCESS;
}

// Deletes the direct subkey name of root\parentPath if it has no subkeys (a
// link: the link); the system's error code.
LONG DeleteChildKey(HKEY root, const wchar_t* parentPath, const wchar_t* name) {
    // An empty name would make the system delete the opened key itself.
    if (!name || !name[0]) return ERROR_INVALID_PARAMETER;
    ScopedKey parent;
    LONG status = RegOpenKeyExW(root, parentPath, 0, KEY_QUERY_VALUE, parent.Receive());
    if (status != ERROR_SUCCESS) return status;
    ScopedKey key;
    status = OpenChildKey(parent.Get(), name, DELETE, key.Receive());
    if (status != ERROR_SUCCESS) return status;
    return DeleteHeldKey(key.Get());
}

// Reads the subkey name at index into name (kKeyNameChars, cleared first).
static LONG EnumSubkey(HKEY key, DWORD index, wchar_t* name) {
    memset(name, 0, kKeyNameChars * sizeof(wchar_t));
    DWORD chars = (DWORD)kKeyNameChars;
    return RegEnumKeyExW(key, index, name, &chars, NULL, NULL, NULL, NULL);
}

// A key that does not grant all access may still be a link that grants its
// deletion, or one that can at least be told a link (for the caller's log).
// Nothing but the deletion of a link is done through these handles.
static ChildKeyFate HandleRestrictedKey(HKEY parent, const wchar_t* name) {
    bool isLink = false;
    ScopedKey key;
    if (OpenChildKey(parent, name, KEY_QUERY_VALUE | DELETE, key.Receive()) == ERROR_SUCCESS) {
        if (!TellKeyLink(key.Get(), &isLink) || !isLink) return kChildStays;
        return DeleteHeldKey(key.Get()) == ERROR_SUCCESS ? kChildLinkGone : kChildLinkStays;
    }
    if (OpenChildKey(parent, name, KEY_QUERY_VALUE, key.Receive()) != ERROR_SUCCESS) return kChildStays;
    return TellKeyLink(key.Get(), &isLink) && isLink ? kChildLinkStays : kChildStays;
}

static TreeResult WalkResult(ChildKeyFate fate) {
    if (fate == kChildGone || fate == kChildLinkGone) return kTreeDeleted;
    return kTreeKept;
}

// Removes parent's subkey name depth first; parentPath names parent for the
// depth bound. A key without subkeys is deleted; a key with subkeys is
// emptied, then deleted through its handle when deleteEmptied, else left
// (kChildStays). A path that does not fit its buffer is refused like a key
// that can't be opened: nothing below it is touched.
static ChildKeyFate RemoveTree(HKEY parent, const wchar_t* parentPath, const wchar_t* name, bool deleteEmptied) {
    wchar_t path[kKeyPathChars];
    if (!ComposeKeyPath(path, kKeyPathChars, parentPath, name)) return kChildStays;

    ScopedKey key;
    LONG status = OpenChildKey(parent, name, KEY_ALL_ACCESS, key.Receive());
    if (status == ERROR_FILE_NOT_FOUND) return kChildMissing;
    if (status != ERROR_SUCCESS) return HandleRestrictedKey(parent, name);
    bool isLink = false;
    if (!TellKeyLink(key.Get(), &isLink)) return kChildStays;
    if (isLink) return DeleteHeldKey(key.Get()) == ERROR_SUCCESS ? kChildLinkGone : kChildLinkStays;

    wchar_t subkey[kKeyNameChars];
    status = EnumSubkey(key.Get(), 0, subkey);
    if (status == ERROR_NO_MORE_ITEMS) return DeleteHeldKey(key.Get()) == ERROR_SUCCESS ? kChildGone : kChildStays;
    if (status != ERROR_SUCCESS) return kChildStays;

    // Each pass removes the subkey at the walk's index, which is 0 until a
    // subkey can't be removed; then the walk goes on past it.
    SubkeyWalk walk;
    BeginSubkeyWalk(&walk);
    for (;;) {
        if (TakeSubkey(&walk, subkey))
            NoteSubkeyResult(&walk, WalkResult(RemoveTree(key.Get(), path, subkey, true)));
        status = EnumSubkey(key.Get(), walk.index, subkey);
        if (status != ERROR_SUCCESS || subkey[0] == 0) break;
    }
    if (WalkOutcome(&walk, status == ERROR_NO_MORE_ITEMS) != kTreeEmptied || !deleteEmptied) return kChildStays;
    // Still this key: the one the walk emptied, never one found by name now.
    return DeleteHeldKey(key.Get()) == ERROR_SUCCESS ? kChildGone : kChildStays;
}

ChildKeyFate RemoveChildTree(HKEY parent, const wchar_t* parentPath, const wchar_t* name) {
    return RemoveTree(parent, parentPath, name, true);
}

// Removes what lies below root\parentPath\name, and the key itself when it
// has no subkeys (or is a link). False only for a name that is empty or
// holds a backslash; true whatever was deleted.
bool RemoveKeyTree(HKEY root, const wchar_t* parentPath, const wchar_t* name) {
    if (!name || !name[0] || ContainsText(name, L"\\")) return false;
    ScopedKey parent;
    if (RegOpenKeyExW(root, parentPath, 0, KEY_QUERY_VALUE, parent.Receive()) != ERROR_SUCCESS) return true;
    RemoveTree(parent.Get(), parentPath, name, false);
    return true;
}

// Removes the product key with its whole tree. False when the maker key
// can't be opened (nothing is done); true otherwise. The maker key stays.
bool RemoveProductKey(HKEY root) {
    ScopedKey maker;
    if (RegOpenKeyExW(root, kMakerKey, 0, KEY_QUERY_VALUE, maker.Receive()) != ERROR_SUCCESS) return false;
    RemoveChildTree(maker.Get(), kMakerKey, kProductKeyName);
    return true;
}

// True exactly when the uninstall entry was deleted: only when it has no
// subkeys (an entry that is a link loses only the link).
bool RemoveUninstallEntry() {
    return DeleteChildKey(HKEY_LOCAL_MACHINE, kUninstallList, kUninstallEntry) == ERROR_SUCCESS;
}

bool ProductKeyExists(HKEY root) {
    ScopedKey maker;
    if (RegOpenKeyExW(root, kMakerKey, 0, KEY_QUERY_VALUE, maker.Receive()) != ERROR_SUCCESS) return false;
    ScopedKey key;
    return OpenChildKey(maker.Get(), kProductKeyName, KEY_QUERY_VALUE, key.Receive()) == ERROR_SUCCESS;
}

bool UninstallEntryExists() {
    wchar_t path[kKeyPathChars];
    if (!ComposeKeyPath(path, kKeyPathChars, kUninstallList, kUninstallEntry)) return false;
    ScopedKey key;
    // An entry that can't be opened is still there: only "not found" says
    // it has gone. A link is there, wherever it leads.
    return RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, REG_OPTION_OPEN_LINK, KEY_READ, key.Receive()) !=
           ERROR_FILE_NOT_FOUND;
}
