#include "uninstall/other_users.h"

#include <sddl.h>

#include "base/code_page.h"
#include "base/holders.h"
#include "base/log_texts.h"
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
#include "uninstall/user_keys.h"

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

// The backup and restore privileges, which loading and unloading a hive
// need: on for that one call alone and on the calling thread alone. The
// thread takes a copy of the process's token (ImpersonateSelf) and enables
// them there; reverting drops the copy. The process's token is never
// changed, so no other thread (above all none still at work in another
// user's folders) ever holds them through it, and a privilege already on
// there when the program started stays as it was.
static bool BeginHiveCall() {
    if (!ImpersonateSelf(SecurityImpersonation)) return false;
    HANDLE token = NULL;
    if (!OpenThreadToken(GetCurrentThread(), TOKEN_ADJUST_PRIVILEGES, TRUE, &token)) return true;
    union {
        TOKEN_PRIVILEGES wanted;
        BYTE room[sizeof(TOKEN_PRIVILEGES) + sizeof(LUID_AND_ATTRIBUTES)];
    } w;
    w.wanted.PrivilegeCount = 2;
    w.wanted.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    w.wanted.Privileges[1].Attributes = SE_PRIVILEGE_ENABLED;
    if (LookupPrivilegeValueW(NULL, SE_BACKUP_NAME, &w.wanted.Privileges[0].Luid) &&
        LookupPrivilegeValueW(NULL, SE_RESTORE_NAME, &w.wanted.Privileges[1].Luid))
        AdjustTokenPrivileges(token, FALSE, &w.wanted, 0, NULL, NULL);
    CloseHandle(token);
    return true;
}

// Back to the process's token; a thread that can't revert (never seen)
// loses its copy by being given none.
static void EndHiveCall(bool began) {
    if (began && !RevertToSelf()) SetThreadToken(NULL, NULL);
}

void (*g_hiveCallHook)(const wchar_t* name, bool load) = NULL;

static LONG LoadHive(const wchar_t* name, const wchar_t* file) {
    bool began = BeginHiveCall();
    if (g_hiveCallHook) g_hiveCallHook(name, true);
    LONG status = RegLoadKeyW(HKEY_USERS, name, file);
    EndHiveCall(began);
    return status;
}

static LONG UnloadHive(const wchar_t* name) {
    bool began = BeginHiveCall();
    if (g_hiveCallHook) g_hiveCallHook(name, false);
    LONG status = RegUnLoadKeyW(HKEY_USERS, name);
    EndHiveCall(began);
    return status;
}

// A hive this run loaded under HKEY_USERS, named by its temporary key:
// unloaded when its holder goes, whatever path the steps took.
struct LoadedHivePolicy {
    typedef const wchar_t* Type;
    static const wchar_t* Null() { return NULL; }
    static bool IsSet(const wchar_t* name) { return name != NULL; }
    static void Release(const wchar_t* name) { UnloadHive(name); }
};
typedef Scoped<LoadedHivePolicy> ScopedLoadedHive;

// One other user: who, where the profile is, and the name the log gives.
struct OtherUser {
    wchar_t sid[kSidChars];
    wchar_t profile[kPathChars];
    char label[kUserBytes];
};

// Where the user's items are, read from their registry: each folder as the
// names below the profile folder ("" for the profile itself), or not
// followed.
static const int kUserFolderCount = 3;
struct UserFolders {
    wchar_t relative[kUserFolderCount][kPathChars];
    bool followed[kUserFolderCount];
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
// standard place, followed only when it lies inside their own profile
// folder. A setting that leads anywhere else is not looked at (not even
// whether it exists: a share would be asked for this run's credentials):
// one WARNING line, and nothing of it is touched.
static void ReadUserFolder(HKEY folders, const OtherUser& user, UserFolder which, bool xp, UserFolders* out) {
    wchar_t* relative = out->relative[which];
    out->followed[which] = false;
    wchar_t value[kValueChars];
    wchar_t path[kPathChars];
    bool set = folders && ReadRawText(folders, UserFolderValueName(which), value);
    bool made = set ? ExpandUserFolder(value, user.profile, path, kPathChars)
                    : StandardUserFolder(user.profile, which, xp, path, kPathChars);
    if (made && RelativeInsideProfile(path, user.profile, relative, kPathChars)) {
        out->followed[which] = true;
        return;
    }
    char name[16] = {};
    char narrow[kLogPathBytes] = {};
    WideToAnsi(UserFolderValueName(which), name, (int)sizeof(name));
    WideToAnsi(set ? value : path, narrow, kLogPathBytes);
    LogWarning(kTagSequence, kLogUserFolderOutside, name, user.label, narrow);
}

static void ReadUserFolders(HKEY hive, const OtherUser& user, UserFolders* folders) {
    bool xp = !IsWindowsVistaOrLater();
    ZeroMemory(folders, sizeof(UserFolders));
    // Each name of the key's path opened as itself: a link the user made
    // there would have the run read another user's settings.
    ScopedKey key;
    KeyReach reach = OpenKeyWithoutLinks(hive, kUserShellFoldersKey, KEY_QUERY_VALUE, key.Receive());
    if (reach != kKeyReached) key.Reset();
    if (reach == kKeyIsLink || reach == kKeyFailed) {
        LogWarning(kTagSequence, reach == kKeyIsLink ? kLogUserFoldersLink : kLogUserFoldersUnread, user.label);
        return;
    }
    for (int i = 0; i < kUserFolderCount; i++) ReadUserFolder(key.Get(), user, (UserFolder)i, xp, folders);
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
// the maker key, none of them followed where it is a link; the folders are
// read meanwhile. Items left: 0 or 1.
static int RemoveUserKey(HKEY hive, const OtherUser& user, bool keepUserData, UserFolders* folders) {
    int left = RemoveUserProductKeys(hive, user.sid, user.label, keepUserData);
    if (g_userHiveHook) g_userHiveHook(hive, user.sid);
    ReadUserFolders(hive, user, folders);
    return left;
}

static HANDLE HoldProfile(const OtherUser& user);

// The user's registry: opened where it is loaded, else loaded from the
// hive file under a temporary key (named into hiveName and held by loaded).
// The file is loaded only from their profile folder, judged and held first
// (into *held, NULL when refused, unless *judged says it was), and only
// as a plain file with one name there, judged before the load and again
// once loaded. False, after the ERROR line, when it can't be reached.
static bool OpenUserHive(const OtherUser& user, int index, HANDLE* held, bool* judged, ScopedLoadedHive* loaded,
                         wchar_t* hiveName, ScopedKey* hive) {
    if (RegOpenKeyExW(HKEY_USERS, user.sid, 0, KEY_ALL_ACCESS, hive->Receive()) == ERROR_SUCCESS) return true;
    hive->Reset();
    // No program of a signed-out user runs to hold this up.
    if (!*judged) *held = HoldProfile(user);
    *judged = true;
    HANDLE profile = *held;
    wchar_t file[kPathChars] = {};
    char narrowFile[kLogPathBytes] = {};
    bool composed = ComposeUserItem(user.profile, kHiveFile, file, kPathChars);
    WideToAnsi(composed ? file : user.profile, narrowFile, kLogPathBytes);
    ULARGE_INTEGER id = {};
    PlainFileFound found = profile ? FindPlainFileBelow(profile, kHiveFile, &id) : kPlainFileRefused;
    if (found == kPlainFileRefused) {
        LogError(kTagSequence, kLogUserHiveRefused, user.label, narrowFile,
                 profile ? kLogHiveWhyFile : kLogHiveWhyProfile);
        return false;
    }
    // Unique to this run, and to the user within it, so that no other
    // program's key and no hive left loaded by an earlier user is taken.
    LONG status = found == kPlainFileMissing ? ERROR_FILE_NOT_FOUND : ERROR_BAD_PATHNAME;
    bool named = FormatText(hiveName, kHiveNameChars, L"Tavrin.Lumivane.%lu.%d", GetCurrentProcessId(), index);
    if (composed && named && found == kPlainFileOk) status = LoadHive(hiveName, file);
    if (status != ERROR_SUCCESS) {
        // A load that fails may still leave an empty key of that name.
        if (composed && named && found == kPlainFileOk) UnloadHive(hiveName);
        LogError(kTagSequence, kLogUserHiveFailed, user.label, narrowFile, (unsigned long)status);
        return false;
    }
    loaded->Reset(hiveName);
    // Loaded by its path: the name must still be the file judged.
    ULARGE_INTEGER now = {};
    if (FindPlainFileBelow(profile, kHiveFile, &now) != kPlainFileOk || now.QuadPart != id.QuadPart) {
        LogError(kTagSequence, kLogUserHiveRefused, user.label, narrowFile, kLogHiveWhyFile);
        return false;
    }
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
static int HandleUserRegistry(const OtherUser& user, int index, HANDLE* profile, bool* judged, bool keepUserData,
                              UserFolders* folders) {
    wchar_t hiveName[kHiveNameChars] = {};
    ScopedLoadedHive loaded;
    int left = 0;
    {
        ScopedKey hive;
        if (!OpenUserHive(user, index, profile, judged, &loaded, hiveName, &hive)) return 1;
        left = RemoveUserKey(hive.Get(), user, keepUserData, folders);
    }
    // Every key inside is closed now, which the unload needs.
    if (loaded.IsSet()) {
        LONG status = UnloadHive(loaded.Detach());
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

// The user's profile folder, held open for reaching their items (and a
// signed-out user's hive file) from it:
// a plain folder (no link) on a local fixed drive, every folder above it
// changeable by trusted accounts only, so that the path to it leads where it
// did when it was judged. NULL, after the ERROR line, when it is not.
static HANDLE HoldProfile(const OtherUser& user) {
    const wchar_t* profile = user.profile;
    wchar_t parent[kPathChars];
    wchar_t root[4] = {profile[0], L':', L'\\', 0};
    HANDLE held = NULL;
    bool drive = IsAbsolutePath(profile) && profile[0] != L'\\' && GetDriveTypeW(root) == DRIVE_FIXED;
    if (drive && CopyText(parent, kPathChars, profile)) {
        size_t n = TextLength(parent);
        while (n > 3 && parent[n - 1] == L'\\') parent[--n] = 0;
        while (n > 3 && parent[n - 1] != L'\\') n--;
        if (n > 3) parent[n - 1] = 0;
        else parent[n] = 0;
        // Wine shows a host symbolic link as such only by its path.
        DWORD byPath = GetFileAttributesW(profile);
        if (byPath != INVALID_FILE_ATTRIBUTES && !(byPath & FILE_ATTRIBUTE_REPARSE_POINT) &&
            OnlyTrustedCanMoveFolders(parent))
            held = HoldPlainFolder(profile);
    }
    if (!held) {
        char narrow[kLogPathBytes] = {};
        WideToAnsi(profile, narrow, kLogPathBytes);
        LogError(kTagSequence, kLogUserProfileRefused, narrow, user.label);
    }
    return held;
}

// The item relative (names below the profile) of the user, reached from
// their held profile folder one name at a time and removed as kind; each
// outcome logged. Items left: 0 or 1.
static int RemoveUserItem(HANDLE profile, const OtherUser& user, const wchar_t* relative, ItemKind kind) {
    wchar_t item[kPathChars];
    if (!ComposeUserItem(user.profile, relative, item, kPathChars)) return 0;
    wchar_t place[kPathChars] = {};
    bool wasLink = false;
    ItemRemoval outcome = RemoveItemBelow(profile, user.profile, relative, kind, user.profile, place, &wasLink);
    if (outcome == kItemAbsent) return 0;
    char narrow[kLogPathBytes] = {};
    WideToAnsi(item, narrow, kLogPathBytes);
    if (outcome == kItemLinkOnWay) {
        char narrowPlace[kLogPathBytes] = {};
        WideToAnsi(place, narrowPlace, kLogPathBytes);
        LogError(kTagSequence, kLogUserItemLinkOnWay, narrow, user.label, narrowPlace);
        return LeftBehind(item, user);
    }
    bool ok = outcome == kItemGone;
    if (wasLink) {
        if (ok)
            LogInfo(kTagSequence, kLogFolderLinkRemoved, narrow);
        else
            LogError(kTagSequence, kLogFolderLinkStays, narrow);
    }
    LogItem(ok, item, user);
    return ok ? 0 : LeftBehind(item, user);
}

// With /KEEPDATA: the item relative of the user stays; logged when it is
// there, found as its removal would find it.
static void KeepUserItem(HANDLE profile, const OtherUser& user, const wchar_t* relative) {
    wchar_t item[kPathChars];
    wchar_t place[kPathChars];
    bool wasLink = false;
    if (!ComposeUserItem(user.profile, relative, item, kPathChars) ||
        RemoveItemBelow(profile, user.profile, relative, kItemLookOnly, user.profile, place, &wasLink) != kItemStays)
        return;
    char narrow[kLogPathBytes] = {};
    WideToAnsi(item, narrow, kLogPathBytes);
    LogInfo(kTagSequence, kLogKeepItem, narrow);
}

// The maker's folder in the user's application data, when it is empty now.
static void RemoveUserMakerFolder(HANDLE profile, const OtherUser& user, const wchar_t* relative) {
    wchar_t item[kPathChars];
    wchar_t place[kPathChars];
    bool wasLink = false;
    if (!ComposeUserItem(user.profile, relative, item, kPathChars) ||
        RemoveItemBelow(profile, user.profile, relative, kItemEmptyFolder, user.profile, place, &wasLink) != kItemGone)
        return;
    char narrow[kLogPathBytes] = {};
    WideToAnsi(item, narrow, kLogPathBytes);
    LogInfo(kTagSequence, kLogMakerFolderRemoved, narrow);
}

// The names below the profile of an item in one of the user's folders
// (folder "" is the profile itself), into out (kPathChars).
static bool BelowFolder(const wchar_t* folder, const wchar_t* tail, wchar_t* out) {
    if (!folder[0]) return CopyText(out, kPathChars, tail);
    return FormatText(out, kPathChars, L"%ls\\%ls", folder, tail);
}

// The user's file items: the application data, then for either display name
// the desktop shortcut and the program group, each reached from the held
// profile folder (NULL: refused, nothing touched). Items left.
static int HandleUserFiles(const OtherUser& user, HANDLE profile, const UserFolders& folders, bool keepUserData) {
    if (!profile) return 1;
    int left = 0;
    wchar_t relative[kPathChars];
    if (folders.followed[kUserAppData] && keepUserData) {
        if (BelowFolder(folders.relative[kUserAppData], kAppDataItem, relative))
            KeepUserItem(profile, user, relative);
    } else if (folders.followed[kUserAppData]) {
        if (BelowFolder(folders.relative[kUserAppData], kAppDataItem, relative))
            left += RemoveUserItem(profile, user, relative, kItemTree);
        if (BelowFolder(folders.relative[kUserAppData], kMakerFolder, relative))
            RemoveUserMakerFolder(profile, user, relative);
    }
    for (int i = 0; i < kDisplayNameCount; i++) {
        wchar_t shortcut[kPathChars];
        if (folders.followed[kUserDesktop] && FormatText(shortcut, kPathChars, L"%ls.lnk", kDisplayNames[i]) &&
            BelowFolder(folders.relative[kUserDesktop], shortcut, relative))
            left += RemoveUserItem(profile, user, relative, kItemFile);
        if (folders.followed[kUserPrograms] && BelowFolder(folders.relative[kUserPrograms], kDisplayNames[i], relative))
            left += RemoveUserItem(profile, user, relative, kItemTree);
    }
    return left;
}

// One user's file steps, run on a thread of their own so that a step that
// blocks (an open held up by another program's lock, a folder that never
// answers) can be given up. The job, and the profile folder's handle in it,
// go with its last holder (the run, the thread): a thread given up may still
// use them.
struct UserFileJob {
    OtherUser user;
    UserFolders folders;
    HANDLE profile;  // held, or NULL when refused
    bool judged;     // the profile was judged (before a hive's load): else the thread does
    bool keepUserData;
    int left;
    WalkProgress progress;
    volatile LONG holders;
};

static void ReleaseJob(UserFileJob* job) {
    if (InterlockedDecrement(&job->holders) != 0) return;
    if (job->profile) CloseHandle(job->profile);
    HeapFree(GetProcessHeap(), 0, job);
}

DWORD g_userStepBoundMs = 30000;
LONG g_userStepLimit = 1000000;

static DWORD WINAPI RunUserFileJob(void* param) {
    UserFileJob* job = (UserFileJob*)param;
    CountWalksInto(&job->progress);
    // A signed-in user's programs may hold it up: bounded here.
    if (!job->judged) job->profile = HoldProfile(job->user);
    job->judged = true;
    job->left = HandleUserFiles(job->user, job->profile, job->folders, job->keepUserData);
    CountWalksInto(NULL);
    ReleaseJob(job);
    return 0;
}

// Lines of a thread given up are dropped: it writes nothing late.
static bool ThreadStillHeard() { return !WalksGivenUp(); }

typedef BOOL(WINAPI* CancelIoFn)(HANDLE);

// Runs the job and waits for it as long as its own walks make progress and
// stay within g_userStepLimit; after g_userStepBoundMs without progress, the
// blocked call is cancelled where the system can (Windows Vista and later)
// and the job given up: its walks stopped, so that whenever its thread
// wakes it opens nothing more and its lines are dropped. Items left.
static int RunBounded(UserFileJob* job) {
    job->progress.limit = g_userStepLimit;
    InterlockedIncrement(&job->holders);  // the thread's
    ScopedHandle thread(CreateThread(NULL, 0, RunUserFileJob, job, 0, NULL));
    if (!thread.IsSet()) {
        RunUserFileJob(job);
    } else {
        static const DWORD kSliceMs = 250;
        LONG seen = job->progress.steps;
        DWORD still = 0;
        for (;;) {
            if (WaitForSingleObject(thread.Get(), kSliceMs) == WAIT_OBJECT_0) break;
            LONG now = job->progress.steps;
            if (now != seen) {
                seen = now;
                still = 0;
                continue;
            }
            if ((still += kSliceMs) < g_userStepBoundMs) continue;
            HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
            CancelIoFn cancel = kernel ? (CancelIoFn)(void*)GetProcAddress(kernel, "CancelSynchronousIo") : NULL;
            if (cancel && cancel(thread.Get()) && WaitForSingleObject(thread.Get(), 2000) == WAIT_OBJECT_0) break;
            // Under the log's lock: a line of the thread is whole before
            // this, or never.
            LogMgr& mgr = TheLogMgr();
            EnterCriticalSection(&mgr.lock.section);
            job->progress.stopped = 1;
            LeaveCriticalSection(&mgr.lock.section);
            LogError(kTagSequence, kLogUserStepsBlocked, job->user.label, (unsigned long)(g_userStepBoundMs / 1000));
            return 1;
        }
    }
    if (job->progress.steps < job->progress.limit || !job->progress.limit) return job->left;
    LogError(kTagSequence, kLogUserStepsLimit, job->user.label, (unsigned long)job->progress.limit);
    return job->left ? job->left : 1;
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

int RemoveOtherUsersItems(bool keepUserData) {
    ScopedKey list;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kProfileListKey, 0, KEY_READ | KEY_WOW64_64KEY, list.Receive()) !=
        ERROR_SUCCESS)
        return 0;
    CountWalksInto(NULL);  // takes the threads' slot before any thread starts
    SetLogThreadCheck(ThreadStillHeard);
    int left = 0;
    DWORD index = 0;
    // Numbers the temporary keys across calls too: a key that could not be
    // unloaded is never taken again.
    static int count = 0;
    for (;;) {
        UserFileJob* job = (UserFileJob*)HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof(UserFileJob));
        if (!job) break;
        job->holders = 1;
        if (!NextOtherUser(list.Get(), &index, &job->user)) {
            HeapFree(GetProcessHeap(), 0, job);
            break;
        }
        job->keepUserData = keepUserData;
        left += HandleUserRegistry(job->user, count++, &job->profile, &job->judged, keepUserData, &job->folders);
        // Without the registry the user's folders are unknown: nothing of
        // theirs is touched.
        bool reached = false;
        for (int i = 0; i < kUserFolderCount; i++) reached = reached || job->folders.followed[i];
        if (reached) left += RunBounded(job);
        ReleaseJob(job);
    }
    return left;
}
