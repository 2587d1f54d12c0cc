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
static const wchar_t kUserShellFoldersKey[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
// The Downloads folder has no folder number: its known-folder name is its
// value in User Shell Folders.
static const wchar_t kDownloadsValue[] = L"{374DE290-123F-4565-9164-39C4925E467B}";
static const int kValueChars = MAX_PATH;
static const DWORD kKeyNameChars = 256;
// Narrow copy of a path for the log: room for 260 double-byte characters.
static const int kLogPathBytes = 2 * 261;
// A path of 259 characters has at most this many folders in it.
static const unsigned kMaxLevels = kGuardPathChars / 2;

// Where a protected folder's path comes from.
enum FolderSource {
    kShellFolder,    // SHGetFolderPathW with the folder number
    kVariable,       // an environment variable (the native Program Files of 64-bit Windows)
    kTempFolder,     // GetTempPathW
    kDownloads,      // User Shell Folders, else <profile>\Downloads
    kProfileValue,   // a value of ProfileList: a full path, or on XP a name in ProfilesDirectory
    kOtherProfiles,  // each profile of ProfileList but the current user's
};

struct GuardRule {
    FolderSource source;
    int csidl;             // kShellFolder
    const wchar_t* name;   // kVariable, kProfileValue
    GuardReach reach;
};

// The protected folders, and how far below each one the protection reaches.
// Products live below Program Files, the all-users data and the user's own
// application data; below the user's profile beside the content folders
// (a tool's folder, say) is no one else's. The user's and all users'
// content and other users' profiles are never a product's folder, nor is
// anything in the Windows folder, wherever each of them really is.
static const GuardRule kRules[] = {
    {kShellFolder, CSIDL_WINDOWS, NULL, kGuardTree},
    {kShellFolder, CSIDL_SYSTEM, NULL, kGuardSelf},
    {kShellFolder, CSIDL_SYSTEMX86, NULL, kGuardSelf},
    {kShellFolder, CSIDL_FONTS, NULL, kGuardSelf},
    {kShellFolder, CSIDL_PROGRAM_FILES, NULL, kGuardOpenBelow},
    {kShellFolder, CSIDL_PROGRAM_FILESX86, NULL, kGuardOpenBelow},
    {kVariable, 0, L"ProgramW6432", kGuardOpenBelow},
    {kShellFolder, CSIDL_PROGRAM_FILES_COMMON, NULL, kGuardSelf},
    {kShellFolder, CSIDL_PROGRAM_FILES_COMMONX86, NULL, kGuardSelf},
    {kVariable, 0, L"CommonProgramW6432", kGuardSelf},
    {kShellFolder, CSIDL_COMMON_APPDATA, NULL, kGuardOpenBelow},
    {kShellFolder, CSIDL_APPDATA, NULL, kGuardOpenBelow},
    {kShellFolder, CSIDL_LOCAL_APPDATA, NULL, kGuardOpenBelow},
    {kShellFolder, CSIDL_PROFILE, NULL, kGuardSelf},
    {kShellFolder, CSIDL_STARTMENU, NULL, kGuardSelf},
    {kShellFolder, CSIDL_COMMON_STARTMENU, NULL, kGuardSelf},
    {kShellFolder, CSIDL_PROGRAMS, NULL, kGuardSelf},
    {kShellFolder, CSIDL_COMMON_PROGRAMS, NULL, kGuardSelf},
    {kShellFolder, CSIDL_STARTUP, NULL, kGuardSelf},
    {kShellFolder, CSIDL_COMMON_STARTUP, NULL, kGuardSelf},
    {kTempFolder, 0, NULL, kGuardSelf},
    {kShellFolder, CSIDL_DESKTOPDIRECTORY, NULL, kGuardTree},
    {kShellFolder, CSIDL_PERSONAL, NULL, kGuardTree},
    {kShellFolder, CSIDL_MYPICTURES, NULL, kGuardTree},
    {kShellFolder, CSIDL_MYMUSIC, NULL, kGuardTree},
    {kShellFolder, CSIDL_MYVIDEO, NULL, kGuardTree},
    {kShellFolder, CSIDL_FAVORITES, NULL, kGuardTree},
    {kDownloads, 0, NULL, kGuardTree},
    {kShellFolder, CSIDL_COMMON_DESKTOPDIRECTORY, NULL, kGuardTree},
    {kShellFolder, CSIDL_COMMON_DOCUMENTS, NULL, kGuardTree},
    {kShellFolder, CSIDL_COMMON_PICTURES, NULL, kGuardTree},
    {kShellFolder, CSIDL_COMMON_MUSIC, NULL, kGuardTree},
    {kShellFolder, CSIDL_COMMON_VIDEO, NULL, kGuardTree},
    {kProfileValue, 0, L"ProfilesDirectory", kGuardSelf},
    {kProfileValue, 0, L"AllUsersProfile", kGuardSelf},  // XP: holds the all-users data
    {kProfileValue, 0, L"Public", kGuardSelf},
    {kProfileValue, 0, L"DefaultUserProfile", kGuardTree},
    {kProfileValue, 0, L"Default", kGuardTree},
    {kOtherProfiles, 0, NULL, kGuardTree},
};

// Room for a tidied path in its literal form ("\\?\UNC\" more).
static const size_t kLiteralChars = kGuardPathChars + 8;

// A tidied path (drive or share) in the form the system takes literally,
// "\\?\X:\..." or "\\?\UNC\server\share...", into out (kLiteralChars): a
// part of a path opened on its own must keep a last name's trailing blanks
// and dots, which the system drops from a path it makes full itself.
static bool LiteralPath(const wchar_t* tidy, wchar_t* out) {
    bool share = tidy[0] == L'\\' && tidy[1] == L'\\';
    return CopyText(out, kLiteralChars, share ? L"\\\\?\\UNC" : L"\\\\?\\") &&
           AppendText(out, kLiteralChars, share ? tidy + 1 : tidy);
}

// Long names for the longest leading part of path (tidied, kGuardPathChars)
// that exists; what follows names nothing yet and stays as written.
// A name in the path that ends in a blank or a dot: only the literal form
// keeps it. Names the system makes up (8.3) never end so.
static bool HasTrailedName(const wchar_t* path) {
    for (size_t i = 1; path[i - 1]; i++) {
        bool end = path[i] == L'\\' || path[i] == 0;
        if (end && (path[i - 1] == L' ' || path[i - 1] == L'.')) return true;
    }
    return false;
}

static bool LongFolderPath(const wchar_t* path, wchar_t* out) {
    wchar_t head[kGuardPathChars];
    wchar_t literal[kLiteralChars];
    wchar_t reported[kLiteralChars];
    if (!CopyText(head, kGuardPathChars, path)) return false;
    size_t length = TextLength(head);
    for (;;) {
        // The plain path where it means the same: Wine's GetLongPathNameW
        // gives a literal one back unchanged, short names and all.
        if (HasTrailedName(head) ? !LiteralPath(head, literal) : !CopyText(literal, kLiteralChars, head))
            return false;
        DWORD n = GetLongPathNameW(literal, reported, (DWORD)kLiteralChars);
        if (n >= kLiteralChars) return false;
        if (n > 0)
            return PlainFinalPath(reported, out, kGuardPathChars) && AppendText(out, kGuardPathChars, path + length);
        length = ParentFolderLength(head);
        if (length == 0) return CopyText(out, kGuardPathChars, path);
        head[length] = 0;
    }
}

// This machine's names as a share path may name it (NetBIOS name, DNS host
// name, full DNS name), upper-cased; read once, into the process heap (a
// static buffer would lie in the program file). An empty name is left out.
static const size_t kMachineNames = 3;
static const DWORD kMachineNameChars = 256;
static size_t MachineNames(const wchar_t* const** names) {
    static const wchar_t* list[kMachineNames];
    static size_t count = 0;
    static bool looked = false;
    if (!looked) {
        looked = true;
        wchar_t* read = (wchar_t*)HeapAlloc(GetProcessHeap(), 0, kMachineNames * kMachineNameChars * sizeof(wchar_t));
        for (size_t k = 0; read && k < kMachineNames; k++) {
            wchar_t* name = read + k * kMachineNameChars;
            DWORD chars = kMachineNameChars;
            BOOL got = k == 0 ? GetComputerNameW(name, &chars)
                              : GetComputerNameExW(k == 1 ? ComputerNameDnsHostname : ComputerNameDnsFullyQualified,
                                                   name, &chars);
            if (!got || chars == 0 || chars >= kMachineNameChars) continue;
            name[chars] = 0;
            CharUpperBuffW(name, chars);
            list[count++] = name;
        }
    }
    *names = list;
    return count;
}

// A canonical path (kGuardPathChars) through an administrative share of
// this machine becomes the drive path it leads to.
static void AsLocalDrive(wchar_t* canonical) {
    const wchar_t* const* names = NULL;
    size_t count = MachineNames(&names);
    wchar_t local[kGuardPathChars];
    if (LocalShareAsDrive(canonical, names, count, local, kGuardPathChars)) CopyText(canonical, kGuardPathChars, local);
}

// The canonical form; short names are looked up in every path when
// anyShortName is set, else only in one that holds a "~".
static bool CanonicalForm(const wchar_t* path, wchar_t* out, size_t cap, bool anyShortName) {
    if (!path || !path[0] || !out) return false;
    wchar_t full[kGuardPathChars];
    wchar_t tidy[kGuardPathChars];
    wchar_t canonical[kGuardPathChars];
    DWORD n = GetFullPathNameW(path, (DWORD)kGuardPathChars, full, NULL);
    if (n == 0 || n >= kGuardPathChars) return false;
    if (!TidyFolderPath(full, tidy, kGuardPathChars)) return false;
    // A short name can stand for any folder; the long form is tidied again
    // as it comes from the file system's own names.
    bool mayBeShort = anyShortName;
    for (size_t i = 0; !mayBeShort && tidy[i]; i++) mayBeShort = tidy[i] == L'~';
    if (mayBeShort) {
        if (!LongFolderPath(tidy, canonical)) return false;
        if (!TidyFolderPath(canonical, tidy, kGuardPathChars)) return false;
    }
    CharUpperBuffW(tidy, (DWORD)TextLength(tidy));
    AsLocalDrive(tidy);
    return CopyText(out, cap, tidy);
}

bool CanonicalFolderPath(const wchar_t* path, wchar_t* out, size_t cap) {
    return CanonicalForm(path, out, cap, true);
}

// The canonical form of a protected folder as the system names it. The
// names the system makes up for long ones all hold a "~"; a folder named
// without one is looked up by its real path, in long names, all the same.
static bool ProtectedFolderPath(const wchar_t* path, wchar_t* out) {
    return CanonicalForm(path, out, kGuardPathChars, false);
}

// The identity of the folder at path (tidied); false when it can't be opened or is
// not a folder. Opened for no access at all, so nothing is held against a
// later deletion.
static bool ReadFolderIdentity(const wchar_t* path, FolderIdentity* identity) {
    wchar_t literal[kLiteralChars];
    if (!LiteralPath(path, literal)) return false;
    ScopedHandle folder(CreateFileW(literal, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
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

static bool SameIdentity(const FolderIdentity& a, const FolderIdentity& b) {
    return JudgeIdentity(a, b, 0) == kFolderIsProtected;
}

// GetFinalPathNameByHandleW, which Windows XP lacks: looked up once.
typedef DWORD(WINAPI* FinalPathFn)(HANDLE, LPWSTR, DWORD, DWORD);
static FinalPathFn FinalPathFunction() {
    static bool looked = false;
    static FinalPathFn fn = NULL;
    if (!looked) {
        HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
        fn = kernel ? (FinalPathFn)(void*)GetProcAddress(kernel, "GetFinalPathNameByHandleW") : NULL;
        looked = true;
    }
    return fn;
}

// NtQueryInformationFile, for Windows XP: not among the functions a
// program imports there, so looked up once as well.
typedef LONG(WINAPI* QueryFileFn)(HANDLE, void*, void*, ULONG, int);
static QueryFileFn QueryFileFunction() {
    static bool looked = false;
    static QueryFileFn fn = NULL;
    if (!looked) {
        HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
        fn = ntdll ? (QueryFileFn)(void*)GetProcAddress(ntdll, "NtQueryInformationFile") : NULL;
        looked = true;
    }
    return fn;
}

// Where an open folder really is, without GetFinalPathNameByHandleW: its
// name on its volume (links followed), on the first fixed drive where that
// name leads to the same folder. Into out, kGuardPathChars.
static bool VolumeFolderPath(HANDLE folder, wchar_t* out) {
    static const int kFileNameInformation = 9;
    QueryFileFn query = QueryFileFunction();
    BY_HANDLE_FILE_INFORMATION info = {};
    if (!query || !GetFileInformationByHandle(folder, &info)) return false;
    FolderIdentity identity = {info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
    struct {
        ULONG bytes;
        wchar_t name[kGuardPathChars];
    } named;
    ULONG_PTR ioStatus[2] = {0, 0};
    if (query(folder, ioStatus, &named, sizeof(named), kFileNameInformation) < 0) return false;
    size_t n = named.bytes / sizeof(wchar_t);
    if (n == 0 || n + 3 > kGuardPathChars || named.name[0] != L'\\') return false;
    named.name[n] = 0;
    wchar_t drive[4] = L"A:\\";
    DWORD drives = GetLogicalDrives();
    for (int i = 0; i < 26; i++) {
        drive[0] = (wchar_t)(L'A' + i);
        if (!(drives & (1u << i)) || GetDriveTypeW(drive) != DRIVE_FIXED) continue;
        FolderIdentity other;
        if (!CopyText(out, kGuardPathChars, drive) || !AppendText(out, kGuardPathChars, named.name + 1)) return false;
        if (ReadFolderIdentity(out, &other) && SameIdentity(other, identity)) return true;
    }
    return false;
}

// The canonical path (kGuardPathChars) of where the canonical path really
// leads, links and junctions followed: the real path of its longest leading
// part that exists, the rest as written. False where the system can't tell
// (a volume without a drive letter) or nothing of it exists. The system
// reports full long names: tidying and upper-casing are all it needs to be
// canonical.
static bool RealFolderPath(const wchar_t* path, wchar_t* out) {
    FinalPathFn finalPath = FinalPathFunction();
    wchar_t head[kGuardPathChars];
    if (!CopyText(head, kGuardPathChars, path)) return false;
    size_t length = TextLength(head);
    for (;;) {
        wchar_t literal[kLiteralChars];
        if (!LiteralPath(head, literal)) return false;
        ScopedHandle folder(CreateFileW(literal, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
                                        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, NULL));
        if (folder.IsSet()) {
            wchar_t reported[kGuardPathChars + 8];
            wchar_t plain[kGuardPathChars];
            if (finalPath) {
                DWORD n = finalPath(folder.Get(), reported, kGuardPathChars + 8, 0);  // VOLUME_NAME_DOS
                if (n == 0 || n >= kGuardPathChars + 8 || !PlainFinalPath(reported, plain, kGuardPathChars))
                    return false;
            } else if (!VolumeFolderPath(folder.Get(), plain)) {
                return false;
            }
            if (!AppendText(plain, kGuardPathChars, path + length) || !TidyFolderPath(plain, out, kGuardPathChars))
                return false;
            CharUpperBuffW(out, (DWORD)TextLength(out));
            AsLocalDrive(out);
            return true;
        }
        length = ParentFolderLength(head);
        if (length == 0) return false;
        head[length] = 0;
    }
}

// One way of seeing the folder asked about, with its verdict so far and the
// protected folders behind it, as the system names them.
struct View {
    wchar_t path[kGuardPathChars];  // canonical; empty: not seen this way
    GuardTally tally;
    wchar_t matchFolder[kGuardPathChars];   // behind tally.which
    wchar_t holderFolder[kGuardPathChars];  // behind tally.nearestWhich
};

// The guard's question in progress: the folder as named and where it
// really leads; where the system can't tell that, the identities of it and
// the folders above it (levels counted on the path as named) stand in.
struct Judgement {
    View named;
    View real;  // only when the real path differs
    bool realKnown;
    FolderIdentity levels[kMaxLevels];  // [0]: the folder itself; [k]: k levels up
    bool known[kMaxLevels];
    unsigned levelCount;
    size_t weighed;  // protected folders weighed so far, the index of the next
    wchar_t profile[kGuardPathChars];  // the current user's profile, canonical
    FolderIdentity profileIdentity;
    bool hasProfileIdentity;
    const wchar_t* ownerProfile;  // another user's profile whose own item is asked about, or NULL
    bool identitiesOnly;  // only note each protected folder's identity (TakeProtectedIdentities)
};

// The verdict by identity against a protected folder (canonical) and each
// folder above it, up to its root.
static FolderVerdict JudgeByIdentity(const Judgement* j, const wchar_t* folder) {
    wchar_t level[kGuardPathChars];
    if (!CopyText(level, kGuardPathChars, folder)) return kFolderAllowed;
    for (unsigned up = 0;; up++) {
        FolderIdentity other;
        if (ReadFolderIdentity(level, &other)) {
            FolderVerdict v = JudgeIdentity(j->levels[0], other, up);
            if (v != kFolderAllowed) return v;
        }
        size_t parent = ParentFolderLength(level);
        if (parent == 0) return kFolderAllowed;
        level[parent] = 0;
    }
}

// Weighs a protected folder's canonical path against a view's path.
static void WeighText(View* view, const wchar_t* protectedPath, GuardReach reach, size_t index) {
    TallyMatch(&view->tally, JudgeAgainst(view->path, protectedPath), index);
    TallyHolder(&view->tally, reach, LevelsBelow(view->path, protectedPath), index);
}

// Keeps the name of the folder just weighed where it now decides.
static void NoteDecider(View* view, size_t index, const wchar_t* folder) {
    if (view->tally.which == index) CopyText(view->matchFolder, kGuardPathChars, folder);
    if (view->tally.nearestWhich == index) CopyText(view->holderFolder, kGuardPathChars, folder);
}

// Weighs one protected folder as the system names it: its canonical path
// and, where it leads elsewhere, its real path, against the folder asked
// about as named and as it really is. Where either real path is unknown,
// identities stand in: the folder asked about against the protected one
// and each folder above it, and the protected one against the folder asked
// about and each folder above it. One that is not an absolute path, or has
// no canonical form, protects nothing.
static void NoteProtectedIdentity(const wchar_t* folder);

static void Consider(Judgement* j, const wchar_t* folder, GuardReach reach) {
    wchar_t canonical[kGuardPathChars];
    wchar_t real[kGuardPathChars];
    if (j->identitiesOnly) {
        NoteProtectedIdentity(folder);
        return;
    }
    if (!IsAbsolutePath(folder) || !ProtectedFolderPath(folder, canonical)) return;
    bool realKnown = RealFolderPath(canonical, real);
    bool elsewhere = realKnown && JudgeAgainst(real, canonical) != kFolderIsProtected;
    size_t index = j->weighed++;

    View* named = &j->named;
    WeighText(named, canonical, reach, index);
    if (elsewhere) WeighText(named, real, reach, index);
    if (!realKnown || !j->realKnown) {
        FolderIdentity identity;
        if (j->known[0] && named->tally.verdict != kFolderIsProtected)
            TallyMatch(&named->tally, JudgeByIdentity(j, canonical), index);
        if (ReadFolderIdentity(canonical, &identity)) {
            for (unsigned up = 1; up < j->levelCount; up++) {
                if (j->known[up] && SameIdentity(j->levels[up], identity)) {
                    TallyHolder(&named->tally, reach, up, index);
                    break;
                }
            }
        }
    }
    NoteDecider(named, index, folder);

    View* seen = &j->real;
    if (seen->path[0]) {
        WeighText(seen, canonical, reach, index);
        if (elsewhere) WeighText(seen, real, reach, index);
        NoteDecider(seen, index, folder);
    }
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

static bool ShellFolderPath(int csidl, wchar_t* out) {
    memset(out, 0, kValueChars * sizeof(wchar_t));
    // Folders that don't exist yet are named all the same: they are
    // protected as much as existing ones.
    return SHGetFolderPathW(NULL, csidl | CSIDL_FLAG_DONT_VERIFY, NULL, SHGFP_TYPE_CURRENT, out) == S_OK;
}

// The user's Downloads folder: where User Shell Folders puts it, else in
// the profile.
static bool DownloadsPath(wchar_t* out) {
    ScopedKey key;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kUserShellFoldersKey, 0, KEY_QUERY_VALUE, key.Receive()) == ERROR_SUCCESS &&
        ReadPathValue(key.Get(), kDownloadsValue, out) && out[0])
        return true;
    return ShellFolderPath(CSIDL_PROFILE, out) && out[0] && AppendText(out, kValueChars, L"\\Downloads");
}

static ScopedKey* OpenProfileList(ScopedKey* list) {
    if (!list->IsSet() && RegOpenKeyExW(HKEY_LOCAL_MACHINE, kProfileListKey, 0, KEY_READ | KEY_WOW64_64KEY,
                                        list->Receive()) != ERROR_SUCCESS)
        return NULL;
    return list;
}

// A profile named by a value of ProfileList: a full path since Windows
// Vista, a name inside the profiles folder on Windows XP.
static bool ProfileValuePath(HKEY list, const wchar_t* name, wchar_t* out) {
    if (!ReadPathValue(list, name, out) || !out[0]) return false;
    if (IsAbsolutePath(out)) return true;
    wchar_t profiles[kValueChars];
    wchar_t inside[kValueChars];
    if (!ReadPathValue(list, L"ProfilesDirectory", profiles) || !IsAbsolutePath(profiles)) return false;
    if (!CopyText(inside, kValueChars, profiles) || !AppendText(inside, kValueChars, L"\\") ||
        !AppendText(inside, kValueChars, out))
        return false;
    return CopyText(out, kValueChars, inside);
}

// True when the profile folder is the current user's, by path or identity.
static bool IsCurrentProfile(const Judgement* j, const wchar_t* folder) {
    wchar_t canonical[kGuardPathChars];
    if (!ProtectedFolderPath(folder, canonical)) return false;
    if (j->profile[0] && JudgeAgainst(canonical, j->profile) == kFolderIsProtected) return true;
    FolderIdentity identity;
    return j->hasProfileIdentity && ReadFolderIdentity(canonical, &identity) &&
           SameIdentity(identity, j->profileIdentity);
}

// True when the profile folder is the one of the user whose item is asked
// about, by path or identity.
static bool IsOwnerProfile(const Judgement* j, const wchar_t* folder) {
    wchar_t canonical[kGuardPathChars];
    wchar_t owner[kGuardPathChars];
    if (!j->ownerProfile || !ProtectedFolderPath(folder, canonical) ||
        !ProtectedFolderPath(j->ownerProfile, owner))
        return false;
    if (JudgeAgainst(canonical, owner) == kFolderIsProtected) return true;
    FolderIdentity a;
    FolderIdentity b;
    return ReadFolderIdentity(canonical, &a) && ReadFolderIdentity(owner, &b) && SameIdentity(a, b);
}

// Every profile of ProfileList but the current user's, which the list
// shares between 32-bit and 64-bit programs.
static void ConsiderOtherProfiles(Judgement* j, HKEY list, GuardReach reach) {
    wchar_t folder[kValueChars];
    for (DWORD index = 0;; index++) {
        wchar_t sid[kKeyNameChars];
        DWORD chars = kKeyNameChars;
        LONG status = RegEnumKeyExW(list, index, sid, &chars, NULL, NULL, NULL, NULL);
        if (status == ERROR_MORE_DATA) continue;  // no profile's name is that long
        if (status != ERROR_SUCCESS) break;
        ScopedKey profile;
        if (RegOpenKeyExW(list, sid, 0, KEY_READ | KEY_WOW64_64KEY, profile.Receive()) != ERROR_SUCCESS) continue;
        if (!ReadPathValue(profile.Get(), L"ProfileImagePath", folder)) continue;
        // The user's own profile keeps its own rule: below it lie the
        // application data and the user's tools. So does the profile of the
        // user whose item is asked about, for that question alone.
        bool own = IsCurrentProfile(j, folder) || IsOwnerProfile(j, folder);
        Consider(j, folder, own ? kGuardSelf : reach);
    }
}

// Every protected folder of the rules that can be resolved now.
static void ConsiderProtectedFolders(Judgement* j) {
    wchar_t folder[kValueChars];
    ScopedKey list;
    if (ShellFolderPath(CSIDL_PROFILE, folder) && IsAbsolutePath(folder) &&
        ProtectedFolderPath(folder, j->profile))
        j->hasProfileIdentity = ReadFolderIdentity(j->profile, &j->profileIdentity);
    for (size_t i = 0; i < sizeof(kRules) / sizeof(kRules[0]); i++) {
        const GuardRule& rule = kRules[i];
        bool found = false;
        DWORD n = 0;
        switch (rule.source) {
            case kShellFolder: found = ShellFolderPath(rule.csidl, folder); break;
            case kVariable:
                n = GetEnvironmentVariableW(rule.name, folder, (DWORD)kValueChars);
                found = n > 0 && n < (DWORD)kValueChars;
                break;
            case kTempFolder:
                n = GetTempPathW((DWORD)kValueChars, folder);
                found = n > 0 && n < (DWORD)kValueChars;
                break;
            case kDownloads: found = DownloadsPath(folder); break;
            case kProfileValue:
                found = OpenProfileList(&list) && ProfileValuePath(list.Get(), rule.name, folder);
                break;
            case kOtherProfiles:
                if (OpenProfileList(&list)) ConsiderOtherProfiles(j, list.Get(), rule.reach);
                break;
        }
        if (found) Consider(j, folder, rule.reach);
    }
}

// The verdict of one view and the folder behind it.
static FolderVerdict ViewVerdict(const View* view, const wchar_t** decider) {
    FolderVerdict verdict = EndTally(&view->tally, NULL);
    *decider = verdict == kFolderInsideProtected ? view->holderFolder : view->matchFolder;
    return verdict;
}

// The protected folders' identities, taken once: where each folder is
// when the run starts, whatever path later leads there.
struct ProtectedIdentity {
    FolderIdentity identity;
    wchar_t folder[kGuardPathChars];  // as the system names it
};
static const int kMaxProtectedIdentities = 96;
static ProtectedIdentity* g_protected = NULL;
static int g_protectedCount = 0;
static bool g_protectedTaken = false;

static void NoteProtectedIdentity(const wchar_t* folder) {
    if (!g_protected || g_protectedCount == kMaxProtectedIdentities || !IsAbsolutePath(folder)) return;
    ProtectedIdentity* p = &g_protected[g_protectedCount];
    // Opened the way the system resolves the folder: a link on the way, or
    // the folder itself being one, is followed to where it really is.
    if (!ReadFolderIdentity(folder, &p->identity) || !CopyText(p->folder, kGuardPathChars, folder)) return;
    g_protectedCount++;
}

void TakeProtectedIdentities() {
    // Taken anew: a folder deleted since may have left its file id to a
    // folder made later (Wine's ids are inode numbers, soon used again).
    g_protectedTaken = true;
    g_protectedCount = 0;
    if (!g_protected)
        g_protected = (ProtectedIdentity*)HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY,
                                                    kMaxProtectedIdentities * sizeof(ProtectedIdentity));
    Judgement* j = (Judgement*)HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof(Judgement));
    if (!j || !g_protected) {
        if (j) HeapFree(GetProcessHeap(), 0, j);
        return;
    }
    j->identitiesOnly = true;
    ConsiderProtectedFolders(j);
    HeapFree(GetProcessHeap(), 0, j);
}

bool IsProtectedIdentity(unsigned long volume, unsigned long indexHigh, unsigned long indexLow,
                         wchar_t* protectedFolder) {
    if (!g_protectedTaken) TakeProtectedIdentities();
    FolderIdentity held = {volume, indexHigh, indexLow};
    for (int i = 0; i < g_protectedCount; i++) {
        if (!SameIdentity(held, g_protected[i].identity)) continue;
        if (protectedFolder) CopyText(protectedFolder, kGuardPathChars, g_protected[i].folder);
        return true;
    }
    return false;
}

bool RefuseProtectedFolder(const BY_HANDLE_FILE_INFORMATION& held, const wchar_t* path) {
    wchar_t folder[kGuardPathChars] = {};
    if (!IsProtectedIdentity(held.dwVolumeSerialNumber, held.nFileIndexHigh, held.nFileIndexLow, folder))
        return false;
    char narrowPath[kLogPathBytes] = {};
    char narrowFolder[kLogPathBytes] = {};
    WideToAnsi(path, narrowPath, kLogPathBytes);
    WideToAnsi(folder, narrowFolder, kLogPathBytes);
    LogError(kTagSequence, kLogGuardIsProtected, narrowPath, narrowFolder);
    return true;
}

// The verdict for the canonical path j->named.path (set, with the owner
// profile; the rest of j zeroed), and its deciding folder (kGuardPathChars)
// where it refuses.
static FolderVerdict JudgeCanonical(Judgement* j, wchar_t* decidingFolder) {
    static const size_t kNone = (size_t)-1;
    StartTally(&j->named.tally, kNone);
    StartTally(&j->real.tally, kNone);
    j->realKnown = RealFolderPath(j->named.path, j->real.path);
    if (!j->realKnown || JudgeAgainst(j->real.path, j->named.path) == kFolderIsProtected)
        j->real.path[0] = 0;  // the same path: one view is enough
    // The identities of the folder and of each folder above it, as named,
    // for where real paths are unknown.
    wchar_t level[kGuardPathChars];
    CopyText(level, kGuardPathChars, j->named.path);
    for (unsigned up = 0; up < kMaxLevels; up++) {
        j->known[up] = ReadFolderIdentity(level, &j->levels[up]);
        j->levelCount = up + 1;
        size_t parent = ParentFolderLength(level);
        if (parent == 0) break;
        level[parent] = 0;
    }
    ConsiderProtectedFolders(j);
    const wchar_t* decider = NULL;
    const wchar_t* realDecider = NULL;
    FolderVerdict verdict = ViewVerdict(&j->named, &decider);
    if (j->real.path[0]) {
        FolderVerdict realVerdict = ViewVerdict(&j->real, &realDecider);
        if (VerdictOutranks(realVerdict, verdict)) {
            verdict = realVerdict;
            decider = realDecider;
        }
    }
    if (verdict != kFolderAllowed) CopyText(decidingFolder, kGuardPathChars, decider);
    return verdict;
}

static FolderVerdict Judge(const wchar_t* path, const wchar_t* ownerProfile, wchar_t* decidingFolder) {
    // Large for a stack: the uninstall runs it on a worker thread.
    Judgement* j = (Judgement*)HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof(Judgement));
    if (decidingFolder) decidingFolder[0] = 0;
    if (!j) return kFolderUnclear;
    j->ownerProfile = ownerProfile;
    FolderVerdict verdict = kFolderUnclear;
    wchar_t decider[kGuardPathChars] = L"";
    wchar_t trimmed[kGuardPathChars];
    if (CanonicalFolderPath(path, j->named.path, kGuardPathChars)) {
        // The path is judged as the deletion opens it; where a name in it
        // ends in dots or blanks, also as if they were dropped, and the
        // stronger verdict counts.
        bool alsoTrimmed = TrimmedFolderPath(j->named.path, trimmed, kGuardPathChars);
        verdict = JudgeCanonical(j, decider);
        if (alsoTrimmed) {
            wchar_t trimmedDecider[kGuardPathChars] = L"";
            memset(j, 0, sizeof(Judgement));
            j->ownerProfile = ownerProfile;
            CopyText(j->named.path, kGuardPathChars, trimmed);
            FolderVerdict other = JudgeCanonical(j, trimmedDecider);
            if (VerdictOutranks(other, verdict)) {
                verdict = other;
                CopyText(decider, kGuardPathChars, trimmedDecider);
            }
        }
        if (decidingFolder && verdict != kFolderAllowed) CopyText(decidingFolder, kGuardPathChars, decider);
    }
    HeapFree(GetProcessHeap(), 0, j);
    return verdict;
}

FolderVerdict JudgeFolderPath(const wchar_t* path, wchar_t* decidingFolder) {
    return Judge(path, NULL, decidingFolder);
}

bool FolderGuardAllowsFor(const wchar_t* path, const wchar_t* ownerProfile) {
    wchar_t decider[kGuardPathChars];
    FolderVerdict verdict = Judge(path, ownerProfile, decider);
    if (verdict == kFolderAllowed) return true;
    char narrowPath[kLogPathBytes] = {};
    char narrowFolder[kLogPathBytes] = {};
    WideToAnsi(path, narrowPath, kLogPathBytes);
    WideToAnsi(decider, narrowFolder, kLogPathBytes);
    if (verdict == kFolderIsProtected)
        LogError(kTagSequence, kLogGuardIsProtected, narrowPath, narrowFolder);
    else if (verdict == kFolderHoldsProtected)
        LogError(kTagSequence, kLogGuardHoldsProtected, narrowPath, narrowFolder);
    else if (verdict == kFolderInsideProtected)
        LogError(kTagSequence, kLogGuardInsideProtected, narrowPath, narrowFolder);
    else
        LogError(kTagSequence, kLogGuardNoFullPath, narrowPath);
    return false;
}

bool FolderGuardAllows(const wchar_t* path) { return FolderGuardAllowsFor(path, NULL); }
