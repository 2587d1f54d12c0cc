#include "app/relocate.h"

#include <tlhelp32.h>

#include <cstring>

#include "app/relocation_rules.h"
#include "base/code_page.h"
#include "base/holders.h"
#include "base/launcher.h"
#include "base/log_texts.h"
#include "base/path_exists.h"
#include "base/text_rules.h"
#include "log/log.h"
#include "uninstall/file_ops.h"

static const wchar_t kCopyName[] = L"\\cleanup.exe";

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
            if (!link && (attributes & FILE_ATTRIBUTE_READONLY)) SetFileAttributesW(path, FILE_ATTRIBUTE_NORMAL);
            DeleteFileW(path);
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

// The event through which the copy of the process with this id says that
// its run reached its end, into name (kRunEndNameChars).
static const int kRunEndNameChars = 64;
static void RunEndEventName(DWORD starterId, wchar_t* name) {
    wsprintfW(name, L"Orvanta.CleanUP.RunEnd.%lu", (unsigned long)starterId);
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
    DWORD parent = ParentProcessId();
    if (!parent) return;
    wchar_t name[kRunEndNameChars];
    RunEndEventName(parent, name);
    // Only a waiting starter made this event; any other parent has none.
    ScopedHandle event(OpenEventW(EVENT_MODIFY_STATE, FALSE, name));
    if (event.IsSet()) SetEvent(event.Get());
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
    BOOL copied = CopyFileW(programPath, destination, FALSE);
    DWORD copyError = GetLastError();

    char narrow[kRelocatePathChars * 2] = {};
    WideToAnsi(destination, narrow, sizeof(narrow));
    // Without a fresh copy nothing is started: an older copy left there
    // could be another program, and ending here would leave the user with
    // nothing on screen.
    if (!copied) {
        LogError(kTagStartup, kLogCopyFailed, narrow, copyError);
        return kRelaunchInPlace;
    }
    LogInfo(kTagStartup, kLogCopyAs, narrow);
    if (!ClearRedirects(destination)) {
        // The copy is not left behind: nothing would ever remove it.
        DeleteFileW(destination);
        return kRelaunchInPlace;
    }
    // The copy works in its own folder: a working folder inside the install
    // directory would keep that folder from being removed.
    if (!relaunch->unattended) {
        LanchAppIn(destination, folder);
        return kRelaunched;
    }
    // Made before the start, so that the copy finds it at its end however
    // quickly it runs.
    wchar_t name[kRunEndNameChars];
    RunEndEventName(GetCurrentProcessId(), name);
    ScopedHandle runEnd(CreateEventW(NULL, TRUE, FALSE, name));
    switch (LanchAppAndWait(destination, L"/S", folder, &relaunch->copyExitCode)) {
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
