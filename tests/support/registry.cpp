#include "registry.h"

#include "base/holders.h"
#include "uninstall/install_record.h"

namespace ts {

static const wchar_t kSessionManager[] = L"System\\CurrentControlSet\\Control\\Session Manager";
static const wchar_t kPendingValue[] = L"PendingFileRenameOperations";

std::vector<PendingOperation> PendingOperations() {
    std::vector<PendingOperation> ops;
    ScopedKey k;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSessionManager, 0, KEY_READ, k.Receive()) != ERROR_SUCCESS) return ops;
    DWORD bytes = 0;
    if (RegQueryValueExW(k.Get(), kPendingValue, NULL, NULL, NULL, &bytes) != ERROR_SUCCESS || bytes == 0) return ops;
    // Two extra zero characters terminate the strings of the last pair even when the stored data
    // lacks its closing NULs.
    std::vector<wchar_t> data(bytes / sizeof(wchar_t) + 2, 0);
    if (RegQueryValueExW(k.Get(), kPendingValue, NULL, NULL, (BYTE*)data.data(), &bytes) != ERROR_SUCCESS) return ops;
    // Source and target alternate; an empty target ends a pair too, so the
    // list is read pairwise rather than up to its first empty string.
    size_t count = bytes / sizeof(wchar_t);
    size_t at = 0;
    // For a, NUL, NUL, c, NUL, d, NUL, NUL the first pass takes source "a" at 0 and an empty
    // target at 2, the second takes "c" at 3 and "d" at 5, and the NUL at 7 ends the loop.
    while (at < count && data[at]) {
        PendingOperation op;
        op.source = &data[at];
        at += op.source.size() + 1;
        if (at < count) {
            op.target = &data[at];
            at += op.target.size() + 1;
        }
        ops.push_back(op);
    }
    return ops;
}

std::vector<std::wstring> PendingRemovals() {
    std::vector<std::wstring> paths;
    for (const PendingOperation& op : PendingOperations()) {
        // A pair with a target is a rename, not a removal.
        if (!op.target.empty()) continue;
        std::wstring path = op.source;
        if (path.compare(0, 4, L"\\??\\") == 0) path = path.substr(4);
        paths.push_back(path);
    }
    return paths;
}

void ClearPendingOperations() {
    ScopedKey k;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSessionManager, 0, KEY_SET_VALUE, k.Receive()) != ERROR_SUCCESS) return;
    RegDeleteValueW(k.Get(), kPendingValue);
}

// RegCreateKeyExW opens an existing key or creates it with its missing parents, so a caller need
// not call CreateKey first.
static bool SetValue(HKEY root, const wchar_t* key, const wchar_t* name, DWORD type, const void* data, DWORD size) {
    ScopedKey k;
    if (RegCreateKeyExW(root, key, 0, NULL, 0, KEY_ALL_ACCESS, NULL, k.Receive(), NULL) != ERROR_SUCCESS)
        return false;
    return RegSetValueExW(k.Get(), name, 0, type, (const BYTE*)data, size) == ERROR_SUCCESS;
}

bool SetString(HKEY root, const wchar_t* key, const wchar_t* name, const std::wstring& value) {
    // The size is in bytes and includes the NUL: "ab" is stored as (2 + 1) * 2 = 6 bytes.
    return SetValue(root, key, name, REG_SZ, value.c_str(), (DWORD)((value.size() + 1) * sizeof(wchar_t)));
}

bool SetDword(HKEY root, const wchar_t* key, const wchar_t* name, DWORD value) {
    return SetValue(root, key, name, REG_DWORD, &value, sizeof(value));
}

bool SetBinary(HKEY root, const wchar_t* key, const wchar_t* name, const void* data, DWORD size) {
    return SetValue(root, key, name, REG_BINARY, data, size);
}

bool CreateKey(HKEY root, const wchar_t* key) {
    ScopedKey k;
    return RegCreateKeyExW(root, key, 0, NULL, 0, KEY_ALL_ACCESS, NULL, k.Receive(), NULL) == ERROR_SUCCESS;
}

bool KeyExists(HKEY root, const wchar_t* key) {
    ScopedKey k;
    return RegOpenKeyExW(root, key, 0, KEY_READ, k.Receive()) == ERROR_SUCCESS;
}

bool ValueExists(HKEY root, const wchar_t* key, const wchar_t* name) {
    ScopedKey k;
    if (RegOpenKeyExW(root, key, 0, KEY_READ, k.Receive()) != ERROR_SUCCESS) return false;
    return RegQueryValueExW(k.Get(), name, NULL, NULL, NULL, NULL) == ERROR_SUCCESS;
}

void DeleteValue(HKEY root, const wchar_t* key, const wchar_t* name) {
    ScopedKey k;
    if (RegOpenKeyExW(root, key, 0, KEY_SET_VALUE, k.Receive()) != ERROR_SUCCESS) return;
    RegDeleteValueW(k.Get(), name);
}

// Removes the subkeys depth first, because RegDeleteKeyW refuses a key that still has some. The
// inner block closes this key's handle before the key itself is deleted. A key that cannot be
// opened, or is not there, is left without any report.
void DeleteTree(HKEY root, const wchar_t* key) {
    {
        ScopedKey k;
        if (RegOpenKeyExW(root, key, 0, KEY_ALL_ACCESS, k.Receive()) != ERROR_SUCCESS) return;
        wchar_t name[256];
        for (;;) {
            // RegEnumKeyExW overwrites len with the name's length, so it is set again before the
            // next call.
            DWORD len = 256;
            // Index 0 is asked for again and again because each deletion moves the remaining
            // subkeys down.
            if (RegEnumKeyExW(k.Get(), 0, name, &len, NULL, NULL, NULL, NULL) != ERROR_SUCCESS) break;
            std::wstring sub = std::wstring(key) + L"\\" + name;
            DeleteTree(root, sub.c_str());
            // A subkey that could not be deleted would come back at index 0 for ever, so the loop
            // gives up here.
            if (KeyExists(root, sub.c_str())) break;
        }
    }
    RegDeleteKeyW(root, key);
}

bool MakeLink(HKEY root, const wchar_t* key, const std::wstring& target, bool isVolatile) {
    ScopedKey k;
    DWORD options = REG_OPTION_CREATE_LINK | (isVolatile ? REG_OPTION_VOLATILE : 0);
    if (RegCreateKeyExW(root, key, 0, NULL, options, KEY_ALL_ACCESS | KEY_CREATE_LINK, NULL, k.Receive(), NULL) !=
        ERROR_SUCCESS)
        return false;
    // The target without its NUL, as the system stores it.
    return RegSetValueExW(k.Get(), L"SymbolicLinkValue", 0, REG_LINK, (const BYTE*)target.c_str(),
                          (DWORD)(target.size() * sizeof(wchar_t))) == ERROR_SUCCESS;
}

bool IsLink(HKEY root, const wchar_t* key) {
    ScopedKey k;
    // Without REG_OPTION_OPEN_LINK the open would follow the link and examine its target.
    if (RegOpenKeyExW(root, key, REG_OPTION_OPEN_LINK, KEY_QUERY_VALUE, k.Receive()) != ERROR_SUCCESS) return false;
    DWORD type = REG_NONE;
    DWORD bytes = 0;
    LONG status = RegQueryValueExW(k.Get(), L"SymbolicLinkValue", NULL, &type, NULL, &bytes);
    return (status == ERROR_SUCCESS || status == ERROR_MORE_DATA) && type == REG_LINK;
}

bool RemoveLink(HKEY root, const wchar_t* key) {
    // An ordinary key also counts as "no link" and stays untouched.
    if (!IsLink(root, key)) return true;
    typedef LONG(WINAPI * NtDeleteKeyFn)(HANDLE);
    NtDeleteKeyFn ntDeleteKey =
        (NtDeleteKeyFn)(void*)GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtDeleteKey");
    ScopedKey k;
    if (!ntDeleteKey ||
        RegOpenKeyExW(root, key, REG_OPTION_OPEN_LINK, DELETE, k.Receive()) != ERROR_SUCCESS)
        return false;
    // NtDeleteKey returns an NTSTATUS, where 0 is success.
    return ntDeleteKey(k.Get()) == 0;
}

InstallDirSetting::InstallDirSetting() : keyExisted_(false), valueExisted_(false) {
    keyExisted_ = KeyExists(HKEY_LOCAL_MACHINE, kInstallRecordKey);
    ScopedKey key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kInstallRecordKey, 0, KEY_READ, key.Receive()) != ERROR_SUCCESS) return;
    wchar_t data[1024] = {};
    // One character is held back so that data stays terminated, as a stored string need not end in
    // a NUL.
    DWORD size = sizeof(data) - sizeof(wchar_t);
    DWORD type = 0;
    if (RegQueryValueExW(key.Get(), L"InstallDir", NULL, &type, (BYTE*)data, &size) == ERROR_SUCCESS &&
        type == REG_SZ) {
        valueExisted_ = true;
        old_ = data;
    }
}

// Three cases: a saved string is written back; a key that did not exist goes with everything the
// test put below it; a key that existed without a saved string loses just its InstallDir value.
InstallDirSetting::~InstallDirSetting() {
    if (valueExisted_) {
        SetString(HKEY_LOCAL_MACHINE, kInstallRecordKey, L"InstallDir", old_);
    } else if (!keyExisted_) {
        DeleteTree(HKEY_LOCAL_MACHINE, kInstallRecordKey);
    } else {
        Remove();
    }
}

bool InstallDirSetting::Set(const std::wstring& installDir) {
    return SetString(HKEY_LOCAL_MACHINE, kInstallRecordKey, L"InstallDir", installDir);
}

void InstallDirSetting::Remove() { DeleteValue(HKEY_LOCAL_MACHINE, kInstallRecordKey, L"InstallDir"); }

bool SetEveryoneDacl(HKEY root, const std::wstring& path, DWORD deniedAccess, DWORD options) {
    HKEY k;
    if (RegOpenKeyExW(root, path.c_str(), options, WRITE_DAC, &k) != ERROR_SUCCESS) return false;
    SID_IDENTIFIER_AUTHORITY world = {SECURITY_WORLD_SID_AUTHORITY};
    PSID everyone = NULL;
    bool ok = false;
    if (AllocateAndInitializeSid(&world, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0, &everyone)) {
        // An array of DWORDs gives the ACL the alignment it needs; 64 of them make 256 bytes.
        DWORD aclBuffer[64];
        ACL* acl = (ACL*)aclBuffer;
        SECURITY_DESCRIPTOR sd;
        // Entries are evaluated in order, so the denying one must be added before the one that
        // allows full access. The chain stops at the first failure, and the key's security is set
        // only by its last step.
        ok = InitializeAcl(acl, sizeof(aclBuffer), ACL_REVISION) &&
             (!deniedAccess || AddAccessDeniedAce(acl, ACL_REVISION, deniedAccess, everyone)) &&
             AddAccessAllowedAce(acl, ACL_REVISION, KEY_ALL_ACCESS, everyone) &&
             InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION) &&
             SetSecurityDescriptorDacl(&sd, TRUE, acl, FALSE) &&
             RegSetKeySecurity(k, DACL_SECURITY_INFORMATION, &sd) == ERROR_SUCCESS;
        FreeSid(everyone);
    }
    RegCloseKey(k);
    return ok;
}

void EnableHivePrivileges() {
    HANDLE token = NULL;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES, &token)) return;
    const wchar_t* names[2] = {SE_BACKUP_NAME, SE_RESTORE_NAME};
    // The privileges are enabled one at a time, so failing to look up one does not hold back the
    // other. Only privileges the token already holds can be enabled.
    for (const wchar_t* name : names) {
        TOKEN_PRIVILEGES p = {};
        p.PrivilegeCount = 1;
        p.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
        if (LookupPrivilegeValueW(NULL, name, &p.Privileges[0].Luid)) AdjustTokenPrivileges(token, FALSE, &p, 0, NULL, NULL);
    }
    CloseHandle(token);
}

LONG SaveHive(const std::wstring& file, const std::function<bool(HKEY)>& fill) {
    static const wchar_t kScratch[] = L"Software\\TestHiveScratch";
    // RegSaveKeyW writes no file that exists: one that can't go makes it fail.
    DeleteFileW(file.c_str());
    DeleteTree(HKEY_CURRENT_USER, kScratch);
    HKEY key = NULL;
    LONG status = RegCreateKeyExW(HKEY_CURRENT_USER, kScratch, 0, NULL, 0, KEY_ALL_ACCESS, NULL, &key, NULL);
    if (status != ERROR_SUCCESS) return status;
    bool filled = !fill || fill(key);
    status = filled ? RegSaveKeyW(key, file.c_str(), NULL) : ERROR_INVALID_DATA;
    RegCloseKey(key);
    DeleteTree(HKEY_CURRENT_USER, kScratch);
    return status;
}

LONG LoadHive(const wchar_t* sid, const std::wstring& file) {
    RegUnLoadKeyW(HKEY_USERS, sid);  // nothing there is no error
    return RegLoadKeyW(HKEY_USERS, sid, file.c_str());
}

}  // namespace ts
