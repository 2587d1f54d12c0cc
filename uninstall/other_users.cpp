#include "uninstall/other_users.h"

#include <sddl.h>

#include "base/code_page.h"
#include "base/holders.h"
#include "base/log_texts.h"
#include "base/path_exists.h"
#include "base/path_rules.h"
#include "base/system_info.h"
#include "base/text_rules.h"
#include "base/trust.h"
#include "log/log.h"
#include "uninstall/file_ops.h"
#include "uninstall/folder_guard.h"
#include "uninstall/maker_items.h"
#include "uninstall/other_users_rules.h"
#include "uninstall/registry_ops.h"

void (*g_userHiveHook)(HKEY hive, const wchar_t* sid) = NULL;

static const wchar_t kProfileListKey[] = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList";
static const wchar_t kUserShellFoldersKey[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
static const wchar_t kHiveFile[] = L"NTUSER.DAT";
static const wchar_t kAppDataItem[] = L"Tavrin\\Lumivane";
static const wchar_t kMakerFolder[] = L"Tavrin";
// Both display names: a user may have the shortcut and group of either.
static const wchar_t* const kDisplayNames[] = {L"Orvanta", L"\u5965\u4E07\u5854"};
static const int kDisplayNameCount = 2;
static const DWORD kSidChars = 256;
static const size_t kPathChars = 260;
static const size_t kValueChars = 260;
static const size_t kHiveNameChars = 64;
static const int kLogPathBytes = 2 * 261;
static const int kUserBytes = 2 * 256 + 2;
static const DWORD kAccountChars = 256;

// A hive this run loaded under HKEY_USERS, named by its temporary key:
// unloaded when its holder goes, whatever path the steps took.
struct LoadedHivePolicy {
    typedef const wchar_t* Type;
    static const wchar_t* Null() { return NULL; }
    static bool IsSet(const wchar_t* name) { return name != NULL; }
    static void Release(const wchar_t* name) { RegUnLoadKeyW(HKEY_USERS, name); }
};
typedef Scoped<LoadedHivePolicy> ScopedLoadedHive;

// One other user: who, where the profile is, and the name the log gives.
struct OtherUser {
    wchar_t sid[kSidChars];
    wchar_t profile[kPathChars];
    char label[kUserBytes];
};

// Where the user's items are, read from their registry.
struct UserFolders {
    wchar_t appData[kPathChars];
    wchar_t desktop[kPathChars];
    wchar_t programs[kPathChars];
};

// The account's name, "DOMAIN\name", or its SID when the system can't name it.
static void UserLabel(const wchar_t* sid, char* label) {
    WideToAnsi(sid, label, kUserBytes);
    PSID binary = NULL;
    if (!ConvertStringSidToSidW(sid, &binary)) return;
    ScopedLocal held(binary);
    wchar_t name[kAccountChars] = {};
    wchar_t domain[kAccountChars] = {};
    DWORD nameChars = kAccountChars;
    DWORD domainChars = kAccountChars;
    SID_NAME_USE use;
    if (!LookupAccountSidW(NULL, binary, name, &nameChars, domain, &domainChars, &use) || !name[0]) return;
    wchar_t full[2 * kAccountChars + 2] = {};
    if (domain[0] && !FormatText(full, 2 * kAccountChars + 2, L"%ls\\%ls", domain, name)) return;
    if (!domain[0]) CopyText(full, 2 * kAccountChars + 2, name);
    WideToAnsi(full, label, kUserBytes);
}

// Reads a text value as it is stored, %variables% unexpanded, into out
// (kValueChars); false when it is missing, of another type or too long.
static bool ReadRawText(HKEY key, const wchar_t* name, wchar_t* out) {
    wchar_t raw[kValueChars + 1];
    ZeroMemory(raw, sizeof(raw));
    DWORD type = 0;
    DWORD bytes = kValueChars * sizeof(wchar_t);  // a stored value may lack its NUL
    if (RegQueryValueExW(key, name, NULL, &type, (BYTE*)raw, &bytes) != ERROR_SUCCESS) return false;
    if (type != REG_SZ && type != REG_EXPAND_SZ) return false;
    return CopyText(out, kValueChars, raw);
}

// The user's folder: their setting with their profile put in, else the
// standard place. A setting that leads nowhere this run can tell names no
// folder (out stays empty): nothing of it is touched.
static void ReadUserFolder(HKEY folders, const OtherUser& user, UserFolder which, bool xp, wchar_t* out) {
    out[0] = 0;
    wchar_t value[kValueChars];
    if (folders && ReadRawText(folders, UserFolderValueName(which), value)) {
        if (!ExpandUserFolder(value, user.profile, out, kPathChars)) out[0] = 0;
        return;
    }
    if (!StandardUserFolder(user.profile, which, xp, out, kPathChars)) out[0] = 0;
}

static void ReadUserFolders(HKEY hive, const OtherUser& user, UserFolders* folders) {
    bool xp = !IsWindowsVistaOrLater();
    ScopedKey key;
    if (RegOpenKeyExW(hive, kUserShellFoldersKey, 0, KEY_QUERY_VALUE, key.Receive()) != ERROR_SUCCESS) key.Reset();
    ReadUserFolder(key.Get(), user, kUserAppData, xp, folders->appData);
    ReadUserFolder(key.Get(), user, kUserDesktop, xp, folders->desktop);
    ReadUserFolder(key.Get(), user, kUserPrograms, xp, folders->programs);
}

static void LogItem(bool ok, const wchar_t* item, const OtherUser& user) {
    char narrow[kLogPathBytes] = {};
    WideToAnsi(item, narrow, kLogPathBytes);
    if (ok)
        LogInfo(kTagSequence, kLogUserItemOk, narrow, user.label);
    else
        LogError(kTagSequence, kLogUserItemFailed, narrow, user.label);
}

static int LeftBehind(const wchar_t* item, const OtherUser& user) {
    char narrow[kLogPathBytes] = {};
    WideToAnsi(item, narrow, kLogPathBytes);
    LogError(kTagSequence, kLogUserLeftBehind, narrow, user.label);
    return 1;
}

// The product key of the user's registry and, when that leaves it empty,
// the maker key; the folders are read meanwhile. Items left: 0 or 1.
static int RemoveUserKey(HKEY hive, const OtherUser& user, UserFolders* folders) {
    wchar_t keyName[kPathChars] = {};
    FormatText(keyName, kPathChars, L"HKU\\%ls\\Software\\Tavrin\\Lumivane", user.sid);
    bool there = ProductKeyExists(hive);
    RemoveProductKey(hive);
    if (g_userHiveHook) g_userHiveHook(hive, user.sid);
    ReadUserFolders(hive, user, folders);
    bool stays = ProductKeyExists(hive);
    if (there) LogItem(!stays, keyName, user);
    char makerLabel[kLogPathBytes] = {};
    wchar_t makerKey[kPathChars] = {};
    FormatText(makerKey, kPathChars, L"HKU\\%ls\\Software\\Tavrin", user.sid);
    WideToAnsi(makerKey, makerLabel, kLogPathBytes);
    RemoveEmptyMakerKey(hive, makerLabel);
    return stays ? LeftBehind(keyName, user) : 0;
}

// The backup and restore privileges, which loading and unloading a hive
// need; the earlier state goes back when the steps are done.
struct HivePrivileges {
    HANDLE token;
    union {
        TOKEN_PRIVILEGES earlier;
        BYTE room[sizeof(TOKEN_PRIVILEGES) + sizeof(LUID_AND_ATTRIBUTES)];
    };
    bool changed;
};

static void EnableHivePrivileges(HivePrivileges* p) {
    p->token = NULL;
    p->changed = false;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &p->token)) {
        p->token = NULL;
        return;
    }
    union {
        TOKEN_PRIVILEGES wanted;
        BYTE room[sizeof(TOKEN_PRIVILEGES) + sizeof(LUID_AND_ATTRIBUTES)];
    } w;
    w.wanted.PrivilegeCount = 2;
    if (!LookupPrivilegeValueW(NULL, SE_BACKUP_NAME, &w.wanted.Privileges[0].Luid) ||
        !LookupPrivilegeValueW(NULL, SE_RESTORE_NAME, &w.wanted.Privileges[1].Luid))
        return;
    w.wanted.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    w.wanted.Privileges[1].Attributes = SE_PRIVILEGE_ENABLED;
    DWORD size = 0;
    p->changed = AdjustTokenPrivileges(p->token, FALSE, &w.wanted, sizeof(p->room), &p->earlier, &size) != 0;
}

static void RestoreHivePrivileges(HivePrivileges* p) {
    if (p->changed) AdjustTokenPrivileges(p->token, FALSE, &p->earlier, 0, NULL, NULL);
    if (p->token) CloseHandle(p->token);
}

// The user's registry: opened where it is loaded, else loaded from the
// hive file under a temporary key (named into hiveName and held by loaded).
// False, after the ERROR line, when it can't be reached.
static bool OpenUserHive(const OtherUser& user, int index, ScopedLoadedHive* loaded, wchar_t* hiveName,
                         ScopedKey* hive) {
    if (RegOpenKeyExW(HKEY_USERS, user.sid, 0, KEY_ALL_ACCESS, hive->Receive()) == ERROR_SUCCESS) return true;
    hive->Reset();
    wchar_t file[kPathChars] = {};
    char narrowFile[kLogPathBytes] = {};
    bool composed = ComposeUserItem(user.profile, kHiveFile, file, kPathChars);
    WideToAnsi(composed ? file : user.profile, narrowFile, kLogPathBytes);
    // Unique to this run, and to the user within it, so that no other
    // program's key and no hive left loaded by an earlier user is taken.
    LONG status = ERROR_BAD_PATHNAME;
    if (composed &&
        FormatText(hiveName, kHiveNameChars, L"Tavrin.Lumivane.%lu.%d", GetCurrentProcessId(), index))
        status = RegLoadKeyW(HKEY_USERS, hiveName, file);
    if (status != ERROR_SUCCESS) {
        // A load that fails may still leave an empty key of that name.
        if (composed) RegUnLoadKeyW(HKEY_USERS, hiveName);
        LogError(kTagSequence, kLogUserHiveFailed, user.label, narrowFile, (unsigned long)status);
        return false;
    }
    loaded->Reset(hiveName);
    LogInfo(kTagSequence, kLogUserHiveLoaded, user.label, narrowFile);
    status = RegOpenKeyExW(HKEY_USERS, hiveName, 0, KEY_ALL_ACCESS, hive->Receive());
    if (status == ERROR_SUCCESS) return true;
    hive->Reset();
    LogError(kTagSequence, kLogUserHiveFailed, user.label, narrowFile, (unsigned long)status);
    return false;
}

// The user's registry part: the product key, the maker key when empty, and
// the folder settings; an unload that fails is logged. Items left: the
// product key, or the whole registry when it can't be reached.
static int HandleUserRegistry(const OtherUser& user, int index, UserFolders* folders) {
    wchar_t hiveName[kHiveNameChars] = {};
    ScopedLoadedHive loaded;
    int left = 0;
    {
        ScopedKey hive;
        if (!OpenUserHive(user, index, &loaded, hiveName, &hive)) return 1;
        left = RemoveUserKey(hive.Get(), user, folders);
    }
    // Every key inside is closed now, which the unload needs.
    if (loaded.IsSet()) {
        LONG status = RegUnLoadKeyW(HKEY_USERS, loaded.Detach());
        // Only a hive no longer there counts as unloaded.
        ScopedKey still;
        if (status == ERROR_SUCCESS &&
            RegOpenKeyExW(HKEY_USERS, hiveName, 0, KEY_QUERY_VALUE, still.Receive()) == ERROR_SUCCESS)
            status = ERROR_BUSY;
        if (status != ERROR_SUCCESS) {
            char narrowName[kHiveNameChars] = {};
            WideToAnsi(hiveName, narrowName, (int)kHiveNameChars);
            LogError(kTagSequence, kLogUserHiveNotUnloaded, user.label, narrowName, (unsigned long)status);
        }
    }
    return left;
}

// A folder item of the user; a folder that is a link loses only the link.
// Items left: 0 or 1.
static int RemoveUserFolderItem(const wchar_t* item, const OtherUser& user) {
    if (!PathExists(item)) return 0;
    bool ok = false;
    if (IsDeletableFolderPath(item) && FolderGuardAllowsFor(item, user.profile)) {
        bool wasLink = false;
        ok = DeleteDirectory(item, &wasLink) && !PathExists(item);
        if (wasLink) {
            char narrow[kLogPathBytes] = {};
            WideToAnsi(item, narrow, kLogPathBytes);
            if (ok)
                LogInfo(kTagSequence, kLogFolderLinkRemoved, narrow);
            else
                LogError(kTagSequence, kLogFolderLinkStays, narrow);
        }
    }
    LogItem(ok, item, user);
    return ok ? 0 : LeftBehind(item, user);
}

// A shortcut of the user: a file, removed by its own name (a link to a file
// loses only the link). Items left: 0 or 1.
static int RemoveUserShortcut(const wchar_t* item, const OtherUser& user) {
    if (!PathExists(item)) return 0;
    DWORD attributes = GetFileAttributesW(item);
    bool ok = attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY) &&
              FolderGuardAllowsFor(item, user.profile) && DeleteFileW(item) && !PathExists(item);
    LogItem(ok, item, user);
    return ok ? 0 : LeftBehind(item, user);
}

// The maker's folder in the user's application data, when it is empty now.
static void RemoveUserMakerFolder(const wchar_t* appData, const OtherUser& user) {
    wchar_t folder[kPathChars];
    if (!ComposeUserItem(appData, kMakerFolder, folder, kPathChars)) return;
    DWORD attributes = GetFileAttributesW(folder);
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY) ||
        (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return;
    wchar_t pattern[kPathChars];
    if (!ComposeUserItem(folder, L"*", pattern, kPathChars)) return;
    WIN32_FIND_DATAW found;
    {
        ScopedFind listing(FindFirstFileW(pattern, &found));
        if (!listing.IsSet()) return;
        do {
            if (!IsDotEntry(found.cFileName)) return;
        } while (FindNextFileW(listing.Get(), &found));
    }
    // The removal itself refuses a folder that gained an entry meanwhile.
    if (!FolderGuardAllowsFor(folder, user.profile) || !RemoveEmptyFolder(folder)) return;
    char narrow[kLogPathBytes] = {};
    WideToAnsi(folder, narrow, kLogPathBytes);
    LogInfo(kTagSequence, kLogMakerFolderRemoved, narrow);
}

// The user's file items: the application data, then for either display name
// the desktop shortcut and the program group. Items left.
static int HandleUserFiles(const OtherUser& user, const UserFolders& folders) {
    int left = 0;
    wchar_t item[kPathChars];
    if (folders.appData[0] && ComposeUserItem(folders.appData, kAppDataItem, item, kPathChars)) {
        left += RemoveUserFolderItem(item, user);
        RemoveUserMakerFolder(folders.appData, user);
    }
    for (int i = 0; i < kDisplayNameCount; i++) {
        wchar_t shortcut[kPathChars];
        if (folders.desktop[0] && FormatText(shortcut, kPathChars, L"%ls.lnk", kDisplayNames[i]) &&
            ComposeUserItem(folders.desktop, shortcut, item, kPathChars))
            left += RemoveUserShortcut(item, user);
        if (folders.programs[0] && ComposeUserItem(folders.programs, kDisplayNames[i], item, kPathChars))
            left += RemoveUserFolderItem(item, user);
    }
    return left;
}

// The next profile of the list that is another person's account, from
// *index on; false at the list's end.
static bool NextOtherUser(HKEY list, DWORD* index, OtherUser* user) {
    const wchar_t* self = RunningAccountSid();
    for (;; (*index)++) {
        DWORD chars = kSidChars;
        LONG status = RegEnumKeyExW(list, *index, user->sid, &chars, NULL, NULL, NULL, NULL);
        if (status == ERROR_MORE_DATA) continue;  // no account's SID is that long
        if (status != ERROR_SUCCESS) return false;
        if (!IsUserAccountSid(user->sid) || lstrcmpiW(user->sid, self) == 0) continue;
        ScopedKey profile;
        if (RegOpenKeyExW(list, user->sid, 0, KEY_READ | KEY_WOW64_64KEY, profile.Receive()) != ERROR_SUCCESS)
            continue;
        wchar_t raw[kValueChars];
        if (!ReadRawText(profile.Get(), L"ProfileImagePath", raw)) continue;
        // The value holds the system's variables (%SystemDrive%), which are
        // the same for every account.
        DWORD n = ExpandEnvironmentStringsW(raw, user->profile, (DWORD)kPathChars);
        if (n == 0 || n > (DWORD)kPathChars || !IsAbsolutePath(user->profile)) continue;
        UserLabel(user->sid, user->label);
        (*index)++;
        return true;
    }
}

int RemoveOtherUsersItems() {
    ScopedKey list;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kProfileListKey, 0, KEY_READ | KEY_WOW64_64KEY, list.Receive()) !=
        ERROR_SUCCESS)
        return 0;
    HivePrivileges privileges;
    EnableHivePrivileges(&privileges);
    int left = 0;
    DWORD index = 0;
    // Numbers the temporary keys across calls too: a key that could not be
    // unloaded is never taken again.
    static int count = 0;
    OtherUser* user = (OtherUser*)HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof(OtherUser));
    UserFolders* folders = (UserFolders*)HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof(UserFolders));
    while (user && folders && NextOtherUser(list.Get(), &index, user)) {
        ZeroMemory(folders, sizeof(UserFolders));
        int registryLeft = HandleUserRegistry(*user, count++, folders);
        left += registryLeft;
        // Without the registry the user's folders are unknown: nothing of
        // theirs is touched.
        bool reached = folders->appData[0] || folders->desktop[0] || folders->programs[0];
        if (reached) left += HandleUserFiles(*user, *folders);
    }
    if (user) HeapFree(GetProcessHeap(), 0, user);
    if (folders) HeapFree(GetProcessHeap(), 0, folders);
    RestoreHivePrivileges(&privileges);
    return left;
}
