#include "app/relocate.h"

#include <sddl.h>
#include <tlhelp32.h>

#include <cstring>

#include "app/relocation_rules.h"
#include "base/code_page.h"
#include "base/command_line_rules.h"
#include "base/holders.h"
#include "base/launcher.h"
#include "base/log_texts.h"
#include "base/path_exists.h"
#include "base/text_rules.h"
#include "base/trust.h"
#include "log/log.h"
#include "uninstall/file_ops.h"

static const wchar_t kCopyName[] = L"\\cleanup.exe";
// /S /LOG="<file>" /KEEPDATA with the longest file, and the NUL.
static const size_t kCopySwitchChars = kLogFileChars + 24;

// APPDATA's value into out (kRelocatePathChars). A value that does not fit
// reports the size it needs and leaves the buffer unusable: too long.
static CopyPathVerdict CopyPath(wchar_t* appData, wchar_t* out) {
    memset(appData, 0, kRelocatePathChars * sizeof(wchar_t));
    DWORD n = GetEnvironmentVariableW(L"APPDATA", appData, kRelocatePathChars);
    if (n >= (DWORD)kRelocatePathChars) {
        out[0] = 0;
        return kCopyPathTooLong;
    }
    return ComposeCopyPath(appData, out, kRelocatePathChars);
}

bool RelocationTargetPath(wchar_t* out) {
    wchar_t appData[kRelocatePathChars];
    return CopyPath(appData, out) == kCopyPathOk;
}

// The file's identity: its volume and its index on that volume.
static bool FileIdentity(const wchar_t* path, BY_HANDLE_FILE_INFORMATION* info) {
    ScopedHandle file(CreateFileW(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
                                  OPEN_EXISTING, 0, NULL));
    return file.IsSet() && GetFileInformationByHandle(file.Get(), info);
}

bool IsRelocatedCopy(const wchar_t* modulePath) {
    wchar_t target[kRelocatePathChars];
    if (!RelocationTargetPath(target)) return false;
    if (lstrcmpiW(target, modulePath) == 0) return true;
    // Another spelling of the same file (a short name, a doubled backslash
    // the loader folded) is the copy all the same: it must not copy itself
    // again and start another.
    BY_HANDLE_FILE_INFORMATION self;
    BY_HANDLE_FILE_INFORMATION copy;
    if (!FileIdentity(modulePath, &self) || !FileIdentity(target, &copy)) return false;
    return self.dwVolumeSerialNumber == copy.dwVolumeSerialNumber &&
           self.nFileIndexHigh == copy.nFileIndexHigh && self.nFileIndexLow == copy.nFileIndexLow;
}

// Logs why no copy can be made from APPDATA; false when none can.
static bool UsableAppData(CopyPathVerdict verdict, const wchar_t* appData) {
    char narrow[kRelocatePathChars * 2] = {};
    WideToAnsi(appData, narrow, sizeof(narrow));
    switch (verdict) {
    case kCopyPathOk: break;
    case kCopyPathUnset: LogError(kTagStartup, kLogCopyNoAppData); return false;
    case kCopyPathRelative: LogError(kTagStartup, kLogCopyAppDataRelative, narrow); return false;
    case kCopyPathTooLong: LogError(kTagStartup, kLogCopyPathTooLong); return false;
    }
    // A folder that does not exist is no application-data folder: making
    // the maker's folder there would make one level only, or fail.
    DWORD attributes = GetFileAttributesW(appData);
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        LogError(kTagStartup, kLogCopyAppDataMissing, narrow);
        return false;
    }
    return true;
}

// Removes path, an entry beside the copy that would change what the copy
// loads: "<copy>.local" makes Windows take DLLs from that folder first, and
// "<copy>.manifest" replaces the copy's own manifest on Windows XP. The place
// is one the ordinary user can write to. A link is removed itself and never
// followed; a folder goes with its tree, whose links are removed, not
// entered. True when nothing is there any more; otherwise *error says why.
static bool RemoveRedirect(const wchar_t* path, DWORD* error) {
    DWORD attributes = GetFileAttributesW(path);
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        bool link = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
        if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
            // A tree that stays is tried once more as a folder alone, whose
            // error says why ("not empty") better than the tree's last step.
            if (link || !DeleteDirectoryTree(path)) RemoveDirectoryW(path);
        } else {
            // By its own handle: a link goes itself, a file keeps its
            // attributes when it has other names (all names share them).
            DeleteFileItself(path);
        }
        *error = GetLastError();
        attributes = GetFileAttributesW(path);
    }
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        DWORD missing = GetLastError();
        if (missing == ERROR_FILE_NOT_FOUND || missing == ERROR_PATH_NOT_FOUND) return true;
        *error = missing;
    }
    if (*error == 0) *error = ERROR_ACCESS_DENIED;
    return false;
}

// Clears what could redirect the copy's DLLs. False (logged at ERROR) when
// one can't be removed: the copy must not be started then.
static bool ClearRedirects(const wchar_t* copyPath) {
    static const wchar_t* const kSuffixes[] = {L".local", L".manifest"};
    for (const wchar_t* suffix : kSuffixes) {
        wchar_t path[kRelocatePathChars + 16];
        CopyText(path, kRelocatePathChars + 16, copyPath);
        AppendText(path, kRelocatePathChars + 16, suffix);
        DWORD error = 0;
        if (!RemoveRedirect(path, &error)) {
            char narrow[(kRelocatePathChars + 16) * 2] = {};
            WideToAnsi(path, narrow, sizeof(narrow));
            LogError(kTagStartup, kLogCopyRedirectKept, narrow, error);
            return false;
        }
    }
    return true;
}

// The events through which the copy of the process with this id says that
// its run reached its end: the first of kRunEndNames names that the
// starter could make new. Any user of the session (for a run as the system,
// any user at all) may make an object of such a name first, guessing the
// id, and signal it whenever he likes: so the starter takes no name that
// was there, and the copy signals only an event of a trusted account.
static const int kRunEndNameChars = 64;
static const int kRunEndNames = 8;
static void RunEndEventName(DWORD starterId, int attempt, wchar_t* name) {
    wsprintfW(name, L"Orvanta.CleanUP.RunEnd.%lu.%d", (unsigned long)starterId, attempt);
}

HANDLE MakeRunEndEvent(DWORD starterId) {
    // Made with a security of its own, so that its owner is recorded on
    // every system and only the system, the administrators and this account
    // can use it.
    wchar_t text[96 + 192];
    const wchar_t* user = RunningAccountSid();
    if (user[0])
        wsprintfW(text, L"D:P(A;;GA;;;SY)(A;;GA;;;BA)(A;;GA;;;%s)", user);
    else
        lstrcpyW(text, L"D:P(A;;GA;;;SY)(A;;GA;;;BA)");
    PSECURITY_DESCRIPTOR descriptor = NULL;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(text, SDDL_REVISION_1, &descriptor, NULL)) return NULL;
    ScopedLocal held(descriptor);
    SECURITY_ATTRIBUTES security = {sizeof(security), descriptor, FALSE};
    wchar_t name[kRunEndNameChars];
    for (int attempt = 0; attempt < kRunEndNames; attempt++) {
        RunEndEventName(starterId, attempt, name);
        HANDLE event = CreateEventW(&security, TRUE, FALSE, name);
        if (event && GetLastError() != ERROR_ALREADY_EXISTS) return event;
        if (event) CloseHandle(event);
    }
    return NULL;
}

bool SignalRunEndOf(DWORD starterId) {
    wchar_t name[kRunEndNameChars];
    for (int attempt = 0; attempt < kRunEndNames; attempt++) {
        RunEndEventName(starterId, attempt, name);
        ScopedHandle event(OpenEventW(EVENT_MODIFY_STATE | READ_CONTROL, FALSE, name));
        if (event.IsSet() && KernelObjectOwnedByTrustedAccount(event.Get())) return SetEvent(event.Get()) != FALSE;
    }
    return false;
}

// The id of the process that started this one; 0 when it can't be told.
static DWORD ParentProcessId() {
    ScopedHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot.IsSet()) return 0;
    DWORD self = GetCurrentProcessId();
    PROCESSENTRY32W entry;
    entry.dwSize = sizeof(entry);
    for (BOOL more = Process32FirstW(snapshot.Get(), &entry); more; more = Process32NextW(snapshot.Get(), &entry))
        if (entry.th32ProcessID == self) return entry.th32ParentProcessID;
    return 0;
}

void SignalRunEnd() {
    // Only a waiting starter made such an event; any other parent has none.
    DWORD parent = ParentProcessId();
    if (parent) SignalRunEndOf(parent);
}

void (*g_copyHeldHook)(const wchar_t* copyPath) = NULL;
void (*g_copyWrittenHook)(const wchar_t* copyPath) = NULL;

// The largest program file copied; the whole file is read into memory once.
static const DWORD kMaxProgramBytes = 16 * 1024 * 1024;

// Why the maker's folder is no place for the copy.
enum MakerFolderVerdict {
    kMakerFolderPlain,    // a plain folder of a trusted account, now held
    kMakerFolderMissing,  // no folder can be opened there (*error says why)
    kMakerFolderLink,     // the folder is a link to another place
    kMakerFolderForeign,  // another account owns it
};

// Opens the maker's folder itself, never where a link there leads, and holds
// it: without delete sharing it can't be renamed or removed, and so can't
// be swapped for another folder or a link, until the copy has started.
static MakerFolderVerdict HoldMakerFolder(const wchar_t* folder, ScopedHandle* held, DWORD* error) {
    held->Reset(CreateFileW(folder, FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | READ_CONTROL,
                            FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING,
                            FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, NULL));
    if (!held->IsSet()) {
        *error = GetLastError();
        return kMakerFolderMissing;
    }
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(held->Get(), &info)) {
        *error = GetLastError();
        return kMakerFolderMissing;
    }
    if (!(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        *error = ERROR_DIRECTORY;
        return kMakerFolderMissing;
    }
    // Wine opens what a host link leads to, whatever the flag says; its
    // attributes by path still show the link.
    DWORD byPath = GetFileAttributesW(folder);
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ||
        (byPath != INVALID_FILE_ATTRIBUTES && (byPath & FILE_ATTRIBUTE_REPARSE_POINT)))
        return kMakerFolderLink;
    if (!OwnedByTrustedAccount(held->Get())) return kMakerFolderForeign;
    return kMakerFolderPlain;
}

// The whole program file into a block of the process heap (*bytes long);
// NULL when it can't be read (*error says why).
static void* ReadProgram(const wchar_t* programPath, DWORD* bytes, DWORD* error) {
    ScopedHandle source(CreateFileW(programPath, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    NULL, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, NULL));
    if (!source.IsSet()) {
        *error = GetLastError();
        return NULL;
    }
    DWORD high = 0;
    *bytes = GetFileSize(source.Get(), &high);
    if (*bytes == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) {
        *error = GetLastError();
        return NULL;
    }
    if (high || *bytes > kMaxProgramBytes) {
        *error = ERROR_FILE_TOO_LARGE;
        return NULL;
    }
    void* block = HeapAlloc(GetProcessHeap(), 0, *bytes ? *bytes : 1);
    if (!block) {
        *error = ERROR_NOT_ENOUGH_MEMORY;
        return NULL;
    }
    DWORD read = 0;
    if (!ReadFile(source.Get(), block, *bytes, &read, NULL) || read != *bytes) {
        *error = read != *bytes ? ERROR_HANDLE_EOF : GetLastError();
        HeapFree(GetProcessHeap(), 0, block);
        return NULL;
    }
    return block;
}

// True when the file behind file holds exactly the bytes given.
static bool HoldsExactly(HANDLE file, const void* bytes, DWORD size) {
    DWORD high = 0;
    if (GetFileSize(file, &high) != size || high) return false;
    if (SetFilePointer(file, 0, NULL, FILE_BEGIN) != 0) return false;
    const BYTE* expected = (const BYTE*)bytes;
    BYTE chunk[4096];
    for (DWORD done = 0; done < size;) {
        DWORD want = size - done < sizeof(chunk) ? size - done : (DWORD)sizeof(chunk);
        DWORD read = 0;
        if (!ReadFile(file, chunk, want, &read, NULL) || read != want) return false;
        if (memcmp(chunk, expected + done, want) != 0) return false;
        done += want;
    }
    return true;
}

// How writing the copy ended.
enum CopyOutcome {
    kCopyHeld,     // written and held: no other program can write, rename or remove it
    kCopyFailed,   // no copy made (*error says why)
    kCopyChanged,  // made, but changed or swapped before it could be held (*error)
};

// Writes the program into a file made afresh at copyPath and holds it. A
// file already of that name is removed as a name (the file of another name
// linked to it keeps its content; a link is removed, not followed), so that
// the copy never writes into a file it did not make. The file is then
// reopened for reading only (the start of a program needs that) with read
// sharing only, and must be the same file, with the same bytes, as written.
static CopyOutcome WriteHeldCopy(const wchar_t* programPath, const wchar_t* copyPath, ScopedHandle* held,
                                 DWORD* error) {
    DWORD size = 0;
    void* program = ReadProgram(programPath, &size, error);
    if (!program) return kCopyFailed;
    BY_HANDLE_FILE_INFORMATION written;
    {
        if (!DeleteFileW(copyPath)) {
            DWORD gone = GetLastError();
            if (gone != ERROR_FILE_NOT_FOUND && gone != ERROR_PATH_NOT_FOUND) {
                *error = gone;
                HeapFree(GetProcessHeap(), 0, program);
                return kCopyFailed;
            }
        }
        ScopedHandle file(CreateFileW(copyPath, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, NULL, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL, NULL));
        DWORD done = 0;
        if (!file.IsSet() || !WriteFile(file.Get(), program, size, &done, NULL) || done != size ||
            !FlushFileBuffers(file.Get()) || !GetFileInformationByHandle(file.Get(), &written)) {
            *error = GetLastError();
            if (*error == 0) *error = ERROR_WRITE_FAULT;
            // What was made is removed; a file of that name this run did
            // not make is left alone.
            if (file.IsSet()) {
                file.Reset();
                DeleteFileW(copyPath);
            }
            HeapFree(GetProcessHeap(), 0, program);
            return kCopyFailed;
        }
    }
    // A program's start opens its file for reading, sharing no writing: a
    // handle that may write would stop it. Between the writer's close and
    // this open another program may act; the checks below tell.
    if (g_copyWrittenHook) g_copyWrittenHook(copyPath);
    held->Reset(CreateFileW(copyPath, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING,
                            FILE_FLAG_OPEN_REPARSE_POINT, NULL));
    DWORD openError = held->IsSet() ? 0 : GetLastError();
    BY_HANDLE_FILE_INFORMATION now;
    bool same = held->IsSet() && GetFileInformationByHandle(held->Get(), &now) &&
                now.dwVolumeSerialNumber == written.dwVolumeSerialNumber &&
                now.nFileIndexHigh == written.nFileIndexHigh && now.nFileIndexLow == written.nFileIndexLow &&
                !(now.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
    bool intact = same && HoldsExactly(held->Get(), program, size);
    HeapFree(GetProcessHeap(), 0, program);
    if (intact) return kCopyHeld;
    *error = held->IsSet() ? ERROR_ACCESS_DENIED : openError;
    held->Reset();
    // The file this run made goes; whatever else stands at the name now (or
    // could not be opened) is not this run's to remove.
    if (same) DeleteFileW(copyPath);
    return kCopyChanged;
}

RelaunchResult RelocateAndRelaunch(const wchar_t* programPath, Relaunch* relaunch) {
    // An unusable APPDATA would name another place, such as the current
    // drive's root: nothing is copied or started, and the log says why.
    wchar_t appData[kRelocatePathChars];
    wchar_t destination[kRelocatePathChars];
    if (!UsableAppData(CopyPath(appData, destination), appData)) return kRelaunchInPlace;
    // The maker's folder first: the copy's path without its file name.
    size_t folderLength = TextLength(destination) - (sizeof(kCopyName) / sizeof(wchar_t) - 1);
    destination[folderLength] = 0;
    wchar_t folder[kRelocatePathChars];
    CopyText(folder, kRelocatePathChars, destination);
    if (!PathExists(destination)) {
        if (!CreateDirectoryW(destination, NULL)) {
            if (relaunch->unattended) {
                char narrowFolder[kRelocatePathChars * 2] = {};
                WideToAnsi(destination, narrowFolder, sizeof(narrowFolder));
                LogError(kTagStartup, kLogMakerFolderNotMade, narrowFolder);
            } else {
                MessageBoxW(NULL, destination, L"info", MB_OK);
            }
        }
    }
    AppendText(destination, kRelocatePathChars, kCopyName);
    char narrow[kRelocatePathChars * 2] = {};
    WideToAnsi(destination, narrow, sizeof(narrow));
    // The folder and the copy are held from here until the copy's start has
    // been made: no other program swaps either for its own meanwhile.
    ScopedHandle heldFolder;
    ScopedHandle heldCopy;
    DWORD copyError = 0;
    MakerFolderVerdict place = HoldMakerFolder(folder, &heldFolder, &copyError);
    CopyOutcome outcome = kCopyFailed;
    if (place == kMakerFolderLink || place == kMakerFolderForeign) {
        char narrowFolder[kRelocatePathChars * 2] = {};
        WideToAnsi(folder, narrowFolder, sizeof(narrowFolder));
        LogError(kTagStartup, place == kMakerFolderLink ? kLogCopyFolderLink : kLogCopyFolderOwner, narrowFolder);
        copyError = ERROR_ACCESS_DENIED;
    } else if (place == kMakerFolderPlain) {
        outcome = WriteHeldCopy(programPath, destination, &heldCopy, &copyError);
        if (outcome == kCopyChanged) LogError(kTagStartup, kLogCopyChanged, narrow);
    }
    // Without a fresh copy nothing is started: an older copy left there
    // could be another program, and ending here would leave the user with
    // nothing on screen.
    if (outcome != kCopyHeld) {
        LogError(kTagStartup, kLogCopyFailed, narrow, copyError);
        return kRelaunchInPlace;
    }
    LogInfo(kTagStartup, kLogCopyAs, narrow);
    if (!ClearRedirects(destination)) {
        // The copy is not left behind: nothing would ever remove it.
        heldCopy.Reset();
        DeleteFileW(destination);
        return kRelaunchInPlace;
    }
    if (g_copyHeldHook) g_copyHeldHook(destination);
    // The copy runs as this instance was asked to; a log file that can't be
    // passed on (no path holds a quote) leaves the copy its usual log.
    wchar_t switches[kCopySwitchChars];
    if (!ComposeCopySwitches(relaunch->unattended, relaunch->logFile, relaunch->keepData, switches, kCopySwitchChars))
        ComposeCopySwitches(relaunch->unattended, NULL, relaunch->keepData, switches, kCopySwitchChars);
    // The copy works in its own folder: a working folder inside the install
    // directory would keep that folder from being removed.
    if (!relaunch->unattended) {
        LanchAppIn(destination, folder, switches);
        return kRelaunched;
    }
    // Made before the start, so that the copy finds it at its end however
    // quickly it runs.
    // Without one, the copy's end is never taken as its run's: its code is
    // then not passed on.
    ScopedHandle runEnd(MakeRunEndEvent(GetCurrentProcessId()));
    // Given up once the start is made: the copy removes its file and folder
    // at its end, which this process waits for.
    HANDLE held[2] = {heldCopy.Detach(), heldFolder.Detach()};
    switch (LanchAppAndWait(destination, switches, folder, &relaunch->copyExitCode, held, 2)) {
    case kWaitedEnded:
        relaunch->copyRunEnded = runEnd.IsSet() && WaitForSingleObject(runEnd.Get(), 0) == WAIT_OBJECT_0;
        return kRelaunched;
    case kWaitedNotFollowed:
        // The copy may be running: it removes itself at its end.
        return kRelaunchLost;
    case kWaitedNotStarted: break;
    }
    // Nothing ran: the copy would stay for ever, and this process does the work.
    DeleteFileW(destination);
    return kRelaunchInPlace;
}
