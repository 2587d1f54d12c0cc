#include "uninstall/folder_guard.h"

#include <shlobj.h>

#include <cstring>

#include "base/code_page.h"
#include "base/holders.h"
#include "base/log_texts.h"
#include "base/path_exists.h"
#include "base/path_rules.h"
#include "base/text_rules.h"
#include "log/log.h"

static const wchar_t kProfileListKey[] = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList";
static const int kValueChars = MAX_PATH;
static const DWORD kKeyNameChars = 256;
// Narrow copy of a path for the log: room for 260 double-byte characters.
static const int kLogPathBytes = 2 * 261;

// The shell folders that are protected, by their XP-era numbers.
static const int kShellFolders[] = {
    CSIDL_WINDOWS,          CSIDL_SYSTEM,           CSIDL_SYSTEMX86,
    CSIDL_PROGRAM_FILES,    CSIDL_PROGRAM_FILESX86, CSIDL_PROGRAM_FILES_COMMON,
    CSIDL_PROGRAM_FILES_COMMONX86,
    CSIDL_COMMON_APPDATA,   CSIDL_PROFILE,
    CSIDL_DESKTOPDIRECTORY, CSIDL_COMMON_DESKTOPDIRECTORY,
    CSIDL_PERSONAL,         CSIDL_COMMON_DOCUMENTS,
    CSIDL_APPDATA,          CSIDL_LOCAL_APPDATA,
    CSIDL_STARTMENU,        CSIDL_COMMON_STARTMENU,
    CSIDL_PROGRAMS,         CSIDL_COMMON_PROGRAMS,
    CSIDL_STARTUP,          CSIDL_COMMON_STARTUP,
    CSIDL_FONTS,
};

// The native Program Files of 64-bit Windows, which a 32-bit program's shell
// folders name by their x86 counterparts.
static const wchar_t* const kFolderVariables[] = {L"ProgramW6432", L"CommonProgramW6432"};

// Profiles that ProfileList names by value rather than by subkey: full paths
// since Windows Vista, names inside the profiles folder on Windows XP.
static const wchar_t* const kNamedProfiles[] = {L"AllUsersProfile", L"DefaultUserProfile", L"Default", L"Public"};

// Long names for the longest leading part of path (tidied, kGuardPathChars)
// that exists; what follows names nothing yet and stays as written.
static bool LongFolderPath(const wchar_t* path, wchar_t* out) {
    wchar_t head[kGuardPathChars];
    if (!CopyText(head, kGuardPathChars, path)) return false;
    size_t length = TextLength(head);
    for (;;) {
        DWORD n = GetLongPathNameW(head, out, (DWORD)kGuardPathChars);
        if (n >= kGuardPathChars) return false;
        if (n > 0) return AppendText(out, kGuardPathChars, path + length);
        length = ParentFolderLength(head);
        if (length == 0) return CopyText(out, kGuardPathChars, path);
        head[length] = 0;
    }
}

bool CanonicalFolderPath(const wchar_t* path, wchar_t* out, size_t cap) {
    if (!path || !path[0] || !out) return false;
    wchar_t full[kGuardPathChars];
    wchar_t tidy[kGuardPathChars];
    wchar_t canonical[kGuardPathChars];
    DWORD n = GetFullPathNameW(path, (DWORD)kGuardPathChars, full, NULL);
    if (n == 0 || n >= kGuardPathChars) return false;
    if (!TidyFolderPath(full, tidy, kGuardPathChars)) return false;
    // A short name can stand for any folder; the long form is tidied again
    // as it comes from the file system's own names.
    if (!LongFolderPath(tidy, canonical)) return false;
    if (!TidyFolderPath(canonical, tidy, kGuardPathChars)) return false;
    CharUpperBuffW(tidy, (DWORD)TextLength(tidy));
    return CopyText(out, cap, tidy);
}

// The identity of the folder at path; false when it can't be opened or is
// not a folder. Opened for no access at all, so nothing is held against a
// later deletion.
static bool ReadFolderIdentity(const wchar_t* path, FolderIdentity* identity) {
    ScopedHandle folder(CreateFileW(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, NULL));
    if (!folder.IsSet()) return false;
    BY_HANDLE_FILE_INFORMATION info = {};
    if (!GetFileInformationByHandle(folder.Get(), &info)) return false;
    if (!(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) return false;
    identity->volume = info.dwVolumeSerialNumber;
    identity->indexHigh = info.nFileIndexHigh;
    identity->indexLow = info.nFileIndexLow;
    return true;
}

// The guard's question in progress: the folder asked about, and the
// strongest verdict so far with the protected folder behind it.
struct Judgement {
    wchar_t path[kGuardPathChars];  // canonical
    FolderIdentity identity;
    bool hasIdentity;
    FolderVerdict verdict;
    wchar_t decider[kGuardPathChars];  // as the system names it
};

// The verdict by identity against a protected folder (canonical) and each
// folder above it, up to its root.
static FolderVerdict JudgeByIdentity(const Judgement* j, const wchar_t* folder) {
    wchar_t level[kGuardPathChars];
    if (!CopyText(level, kGuardPathChars, folder)) return kFolderAllowed;
    for (unsigned up = 0;; up++) {
        FolderIdentity other;
        if (ReadFolderIdentity(level, &other)) {
            FolderVerdict v = JudgeIdentity(j->identity, other, up);
            if (v != kFolderAllowed) return v;
        }
        size_t parent = ParentFolderLength(level);
        if (parent == 0) return kFolderAllowed;
        level[parent] = 0;
    }
}

// Weighs one protected folder as the system names it. One that is not an
// absolute path, or has no canonical form, protects nothing.
static void Consider(Judgement* j, const wchar_t* folder) {
    if (j->verdict == kFolderIsProtected) return;  // nothing outranks it any more
    wchar_t canonical[kGuardPathChars];
    if (!IsAbsolutePath(folder) || !CanonicalFolderPath(folder, canonical, kGuardPathChars)) return;
    FolderVerdict v = JudgeAgainst(j->path, canonical);
    if (v == kFolderAllowed && j->hasIdentity) v = JudgeByIdentity(j, canonical);
    if (!VerdictOutranks(v, j->verdict)) return;
    j->verdict = v;
    if (!CopyText(j->decider, kGuardPathChars, folder)) j->decider[0] = 0;
}

// Reads a text value into out (kValueChars), expanding %variables% of an
// expandable one. False when it is missing, of another type, or too long.
static bool ReadPathValue(HKEY key, const wchar_t* name, wchar_t* out) {
    wchar_t raw[kValueChars];
    memset(raw, 0, sizeof(raw));
    DWORD type = 0;
    DWORD bytes = sizeof(raw) - sizeof(wchar_t);  // a stored value may lack its NUL
    if (RegQueryValueExW(key, name, NULL, &type, (BYTE*)raw, &bytes) != ERROR_SUCCESS) return false;
    if (type == REG_SZ) return CopyText(out, kValueChars, raw);
    if (type != REG_EXPAND_SZ) return false;
    DWORD n = ExpandEnvironmentStringsW(raw, out, (DWORD)kValueChars);
    return n > 0 && n <= (DWORD)kValueChars;
}

// The profiles folder, the profiles named by value, and every profile of
// ProfileList. The list is shared by 32-bit and 64-bit programs.
static void ConsiderProfiles(Judgement* j) {
    ScopedKey list;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kProfileListKey, 0, KEY_READ | KEY_WOW64_64KEY, list.Receive()) !=
        ERROR_SUCCESS)
        return;
    wchar_t profiles[kValueChars];
    wchar_t folder[kValueChars];
    bool haveProfiles = ReadPathValue(list.Get(), L"ProfilesDirectory", profiles);
    if (haveProfiles) Consider(j, profiles);
    for (size_t i = 0; i < sizeof(kNamedProfiles) / sizeof(kNamedProfiles[0]); i++) {
        if (!ReadPathValue(list.Get(), kNamedProfiles[i], folder) || !folder[0]) continue;
        if (IsAbsolutePath(folder)) {
            Consider(j, folder);
            continue;
        }
        wchar_t inside[kValueChars];
        if (haveProfiles && CopyText(inside, kValueChars, profiles) && AppendText(inside, kValueChars, L"\\") &&
            AppendText(inside, kValueChars, folder))
            Consider(j, inside);
    }
    for (DWORD index = 0;; index++) {
        wchar_t sid[kKeyNameChars];
        DWORD chars = kKeyNameChars;
        LONG status = RegEnumKeyExW(list.Get(), index, sid, &chars, NULL, NULL, NULL, NULL);
        if (status == ERROR_MORE_DATA) continue;  // no profile's name is that long
        if (status != ERROR_SUCCESS) break;
        ScopedKey profile;
        if (RegOpenKeyExW(list.Get(), sid, 0, KEY_READ | KEY_WOW64_64KEY, profile.Receive()) != ERROR_SUCCESS) continue;
        if (ReadPathValue(profile.Get(), L"ProfileImagePath", folder)) Consider(j, folder);
    }
}

// Every protected folder that can be resolved now.
static void ConsiderProtectedFolders(Judgement* j) {
    wchar_t folder[kValueChars];
    for (size_t i = 0; i < sizeof(kShellFolders) / sizeof(kShellFolders[0]); i++) {
        memset(folder, 0, sizeof(folder));
        // Folders that don't exist yet are named all the same: they are
        // protected as much as existing ones.
        if (SHGetFolderPathW(NULL, kShellFolders[i] | CSIDL_FLAG_DONT_VERIFY, NULL, SHGFP_TYPE_CURRENT,
                             folder) == S_OK)
            Consider(j, folder);
    }
    for (size_t i = 0; i < sizeof(kFolderVariables) / sizeof(kFolderVariables[0]); i++) {
        DWORD n = GetEnvironmentVariableW(kFolderVariables[i], folder, (DWORD)kValueChars);
        if (n > 0 && n < (DWORD)kValueChars) Consider(j, folder);
    }
    DWORD n = GetTempPathW((DWORD)kValueChars, folder);
    if (n > 0 && n < (DWORD)kValueChars) Consider(j, folder);
    ConsiderProfiles(j);
}

FolderVerdict JudgeFolderPath(const wchar_t* path, wchar_t* decidingFolder) {
    Judgement j;
    memset(&j, 0, sizeof(j));
    j.verdict = kFolderAllowed;
    if (decidingFolder) decidingFolder[0] = 0;
    if (!CanonicalFolderPath(path, j.path, kGuardPathChars)) return kFolderUnclear;
    j.hasIdentity = ReadFolderIdentity(path, &j.identity);
    ConsiderProtectedFolders(&j);
    if (decidingFolder && j.verdict != kFolderAllowed) CopyText(decidingFolder, kGuardPathChars, j.decider);
    return j.verdict;
}

bool FolderGuardAllows(const wchar_t* path) {
    wchar_t decider[kGuardPathChars];
    FolderVerdict verdict = JudgeFolderPath(path, decider);
    if (verdict == kFolderAllowed) return true;
    char narrowPath[kLogPathBytes] = {};
    char narrowFolder[kLogPathBytes] = {};
    WideToAnsi(path, narrowPath, kLogPathBytes);
    WideToAnsi(decider, narrowFolder, kLogPathBytes);
    if (verdict == kFolderIsProtected)
        LogError(kTagSequence, kLogGuardIsProtected, narrowPath, narrowFolder);
    else if (verdict == kFolderHoldsProtected)
        LogError(kTagSequence, kLogGuardHoldsProtected, narrowPath, narrowFolder);
    else
        LogError(kTagSequence, kLogGuardNoFullPath, narrowPath);
    return false;
}
