#include "uninstall/sequence.h"

#include <shellapi.h>
#include <shlobj.h>

#include "base/code_page.h"
#include "base/holders.h"
#include "base/launcher.h"
#include "base/log_texts.h"
#include "base/path_exists.h"
#include "base/pause.h"
#include "base/path_rules.h"
#include "base/system_info.h"
#include "base/text_rules.h"
#include "log/log.h"
#include "uninstall/components.h"
#include "uninstall/file_ops.h"
#include "uninstall/folder_guard.h"
#include "uninstall/maker_items.h"
#include "uninstall/other_users.h"
#include "uninstall/process_ops.h"
#include "uninstall/registry_ops.h"
#include "uninstall/restart_removal.h"
#include "uninstall/sequence_rules.h"

static const wchar_t kTrayTitle[] = L"Orvanta Tray";
static const int kTrayRequests = 5;
static const DWORD kTrayPauseMs = 1000;
static const int kStopTries = 5;
static const DWORD kStopPauseMs = 100;
static const int kTreeDeleteTries = 3;
static const int kAppDataChars = 256;
static const int kFolderChars = 260;
static const int kNameChars = 16;
static const int kCandidateChars = 260;
static const wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
static const wchar_t kRunValue[] = L"Orvanta";
static const int kLogPathBytes = 2 * 261;

void ReadInstallRecord(UninstallInputs* inputs) {
    inputs->installDirUnreadable = ReadInstallDirValue(inputs->installDir) == kRecordValueUnreadable;
    inputs->versionRead = ReadInstalledVersion(inputs->version);
}

// The tray program: up to five quit requests, one second apart, while its
// window lives.
static void AskTrayToQuit() {
    HWND tray = FindWindowW(NULL, kTrayTitle);
    int posted = 0;
    while (IsWindow(tray) && posted < kTrayRequests) {
        PostMessageW(tray, WM_TRAY_QUIT, 0, 0);
        posted++;
        Pause(kTrayPauseMs);
    }
}

static bool StopByName(void* name) { return TerminateProcessByName((const wchar_t*)name); }
static void PauseAfterStop(void*) { Pause(kStopPauseMs); }

// Up to five calls, each failed one followed by a pause.
static void StopProgram(const wchar_t* name) {
    RetryUntilTrue(kStopTries, StopByName, PauseAfterStop, (void*)name, NULL);
}

// Every other program that runs from the install directory: the old main
// program of a version that doesn't stop it by name, an updater, a helper
// the names don't know. Each would hold the directory until the restart.
// Not this program, nor its starter waiting in the directory for it. Only a
// directory the install-directory step would delete is looked in: a drive
// root, a protected folder or a link would take other programs with it.
static void StopProgramsInInstallDir(const UninstallInputs& inputs) {
    const wchar_t* dir = inputs.installDir;
    if (!IsDeletableFolderPath(dir) || !FolderExists(dir)) return;
    DWORD attributes = GetFileAttributesW(dir);
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return;
    if (JudgeFolderPath(dir, NULL) != kFolderAllowed) return;
    TerminateProcessesInFolder(dir, inputs.waitingProgram);
}

// The application-data sub-folder into folder (kFolderChars). A value that
// is missing, relative or too long names no folder of the product: false.
static bool ProductAppDataFolder(wchar_t* folder) {
    wchar_t appData[kAppDataChars] = {};
    DWORD n = GetEnvironmentVariableW(L"APPDATA", appData, kAppDataChars);
    // n is the length on success; a value that does not fit reports the
    // size it needs (larger than the buffer) and leaves the buffer unusable.
    return n > 0 && n < (DWORD)kAppDataChars && ComposeAppDataFolder(appData, folder, kFolderChars) &&
           IsDeletableFolderPath(folder);
}

// After the deletion of a folder that was itself a link: says whether the
// link went (nothing behind it was touched either way).
static void LogFolderWasLink(const wchar_t* folder, bool removed) {
    char narrow[kLogPathBytes] = {};
    WideToAnsi(folder, narrow, kLogPathBytes);
    if (removed)
        LogInfo(kTagSequence, kLogFolderLinkRemoved, narrow);
    else
        LogError(kTagSequence, kLogFolderLinkStays, narrow);
}

// The shell's deletion of a folder; a folder that is a link loses only the
// link, which is logged. True when the folder is gone.
static bool DeleteFolder(const wchar_t* folder) {
    bool wasLink = false;
    bool ok = DeleteDirectory(folder, &wasLink) && !PathExists(folder);
    if (wasLink) LogFolderWasLink(folder, ok);
    return ok;
}

// The application-data sub-folder; nothing is deleted when it has no path.
// The outcome is "ok" only when the folder is gone.
static void RemoveAppData() {
    wchar_t folder[kFolderChars] = {};
    bool composed = ProductAppDataFolder(folder);
    if (!composed || !PathExists(folder)) {
        LogError(kTagSequence, kLogAppDataFailed);
        return;
    }
    if (!FolderGuardAllows(folder) || !DeleteFolder(folder)) {
        LogError(kTagSequence, kLogAppDataFailed);
        return;
    }
    LogInfo(kTagSequence, kLogAppDataOk);
}

// With /KEEPDATA: the running account's application data and product key
// stay; each one that is there is logged.
static void KeepUserData() {
    wchar_t folder[kFolderChars] = {};
    if (ProductAppDataFolder(folder) && PathExists(folder)) {
        char narrow[kLogPathBytes] = {};
        WideToAnsi(folder, narrow, kLogPathBytes);
        LogInfo(kTagSequence, kLogKeepItem, narrow);
    }
    if (ProductKeyExists(HKEY_CURRENT_USER)) LogInfo(kTagSequence, kLogKeepItem, kLogItemKeptKeyUser);
}

// The start-up entry; silent either way.
static void RemoveStartupEntry() {
    ScopedKey key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kRunKey, 0, KEY_ALL_ACCESS, key.Receive()) != ERROR_SUCCESS) return;
    RegDeleteValueW(key.Get(), kRunValue);
}

// The display name as narrow text. A name that is missing, or could name
// anything but one item of a folder, or whose narrow form would be cut, is
// refused (false): no shortcut is then looked for.
static bool ShortcutName(const wchar_t* displayName, char* narrowName) {
    if (!IsPlainItemName(displayName)) return false;
    int needed = WideCharToMultiByte(CP_ACP, 0, displayName, -1, NULL, 0, NULL, NULL);
    if (needed <= 0 || needed > kNameChars) return false;
    return WideToAnsi(displayName, narrowName, kNameChars) == needed;
}

// A shortcut or program-group candidate; false when the folder can't
// be resolved or the candidate doesn't fit (the candidate is then skipped).
static bool ComposeCandidate(int csidl, const char* name, const char* extension, char* candidate) {
    char folder[MAX_PATH];
    SpecialFolderPath(csidl, folder, MAX_PATH);
    return ComposeShortcutCandidate(folder, name, extension, candidate, kCandidateChars);
}

// The desktop shortcuts, files named after the product. "ok" when one was
// found and every one found was deleted.
static void RemoveDesktopShortcuts(bool haveName, const char* name) {
    static const int kFolders[2] = {CSIDL_DESKTOP, CSIDL_COMMON_DESKTOPDIRECTORY};
    bool removed = false;
    bool failed = false;
    for (int i = 0; i < 2; i++) {
        char candidate[kCandidateChars] = {};
        if (!haveName || !ComposeCandidate(kFolders[i], name, ".lnk", candidate)) continue;
        if (!PathExistsA(candidate)) continue;
        if (DeleteFileA(candidate))
            removed = true;
        else
            failed = true;
    }
    if (removed && !failed)
        LogInfo(kTagSequence, kLogDesktopLinkOk);
    else
        LogError(kTagSequence, kLogDesktopLinkFailed);
}

// The program groups, folders named after the product. "ok" when one was
// found and every one found was deleted.
static void RemoveProgramGroups(bool haveName, const char* name) {
    static const int kFolders[2] = {CSIDL_PROGRAMS, CSIDL_COMMON_PROGRAMS};
    int found = 0;
    int removed = 0;
    for (int i = 0; i < 2; i++) {
        char candidate[kCandidateChars] = {};
        if (!haveName || !ComposeCandidate(kFolders[i], name, "", candidate)) continue;
        if (!PathExistsA(candidate)) continue;
        found++;
        wchar_t wideCandidate[kCandidateChars] = {};
        int needed = MultiByteToWideChar(CP_ACP, 0, candidate, -1, NULL, 0);
        if (needed <= 0 || needed > kCandidateChars) continue;
        if (AnsiToWide(candidate, wideCandidate, kCandidateChars) != needed) continue;
        if (!IsDeletableFolderPath(wideCandidate)) continue;
        if (!FolderGuardAllows(wideCandidate) || !DeleteFolder(wideCandidate))
            continue;
        removed++;
    }
    if (found > 0 && removed == found)
        LogInfo(kTagSequence, kLogStartMenuOk);
    else
        LogError(kTagSequence, kLogStartMenuFailed);
}

// One file-by-file pass over the install directory. A directory that turns
// out to be a link ends the passes: only the link was to go.
struct TreeDeletion {
    const wchar_t* path;
    bool gone;
    bool wasLink;
};

static bool DeleteTreeOnce(void* context) {
    TreeDeletion* d = (TreeDeletion*)context;
    d->gone = DeleteDirectoryTree(d->path, &d->wasLink) != 0;
    return d->gone || d->wasLink;
}

// Where the install directory is after its step: gone, scheduled for the
// restart, still there after its deletion was tried, or refused (not the
// product's folder: missing, refused by the guard, no plain path).
enum InstallDirState { kInstallDirGone, kInstallDirAtRestart, kInstallDirStays, kInstallDirRefused };

static const wchar_t kEntryProgram[] = L"cleanup.exe";

// The program the uninstall entry starts, <install dir>\cleanup.exe, into
// path (kInstallDirChars); false when it doesn't fit or when this process
// runs it (a run in place: the file can't go before the restart anyway).
static bool EntryProgramPath(const wchar_t* installDir, wchar_t* path) {
    if (!CopyText(path, kInstallDirChars, installDir)) return false;
    if (!HasTrailingBackslash(path) && !AppendText(path, kInstallDirChars, L"\\")) return false;
    if (!AppendText(path, kInstallDirChars, kEntryProgram)) return false;
    wchar_t own[kInstallDirChars] = {};
    DWORD n = GetModuleFileNameW(NULL, own, kInstallDirChars);
    return !(n > 0 && n < (DWORD)kInstallDirChars && lstrcmpiW(own, path) == 0);
}

// Keeps the entry's program from being deleted while the rest of the install
// directory goes: opened as itself (no link followed) without delete sharing.
// Only a plain file is held.
static HANDLE HoldEntryProgram(const wchar_t* path) {
    HANDLE h = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING,
                           FILE_FLAG_OPEN_REPARSE_POINT, NULL);
    if (h == INVALID_HANDLE_VALUE) return h;
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(h, &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))) {
        CloseHandle(h);
        return INVALID_HANDLE_VALUE;
    }
    return h;
}

// The waiting starter of an unattended copy runs from the entry's program,
// which can be moved, not deleted: out of the install directory it goes,
// to the copy's folder, where the copy schedules it for the restart.
static void MoveWaitingProgramOut(const UninstallInputs& inputs, const wchar_t* entryProgram) {
    if (!inputs.waitingProgram[0] || !inputs.waitingProgramTarget[0] ||
        lstrcmpiW(inputs.waitingProgram, entryProgram) != 0 ||
        !MoveFileExW(inputs.waitingProgram, inputs.waitingProgramTarget, 0))
        return;
    char narrow[kLogPathBytes] = {};
    WideToAnsi(inputs.waitingProgram, narrow, kLogPathBytes);
    LogInfo(kTagSequence, kLogWaitingProgramMoved, narrow);
}

// The install directory: file by file up to three times, then once through
// the shell; what still stays then (files other programs hold open) is
// scheduled for removal at the next restart. The program the uninstall entry
// starts is the directory's last file to go, so that a run cut off before
// the end leaves a program that can finish it: it is held while the rest
// goes and deleted (or, for the waiting starter of an unattended copy, moved
// out) only when nothing else is left. A directory that is relative, the
// root of a drive or share, or holds a wildcard is not the product's folder:
// it is treated as missing, as are a file (someone else's, as the product's
// is a folder) and a folder the folder guard refuses.
static InstallDirState RemoveInstallDir(const wchar_t* installDir, const UninstallInputs& inputs,
                                        RestartLog* restartLog) {
    if (!IsDeletableFolderPath(installDir) || !FolderExists(installDir) || !FolderGuardAllows(installDir)) {
        LogError(kTagSequence, kLogAppDirMissing);
        // A relative value names no folder of its own: only an absolute one
        // that is still there counts as left behind.
        return IsAbsolutePath(installDir) && PathExists(installDir) ? kInstallDirRefused : kInstallDirGone;
    }
    wchar_t entryProgram[kInstallDirChars] = {};
    bool haveEntryProgram = EntryProgramPath(installDir, entryProgram);
    ScopedHandle held(haveEntryProgram ? HoldEntryProgram(entryProgram) : INVALID_HANDLE_VALUE);

    TreeDeletion d = {installDir, false, false};
    RetryUntilTrue(kTreeDeleteTries, DeleteTreeOnce, NULL, &d, NULL);
    bool ok = d.gone;
    bool onlyEntryProgram = !ok && !d.wasLink && haveEntryProgram && FolderHoldsOnly(installDir, kEntryProgram);
    if (!ok && !d.wasLink && !onlyEntryProgram) ok = DeleteDirectory(installDir, &d.wasLink);
    held.Reset();
    if (!ok && !d.wasLink && haveEntryProgram && FolderHoldsOnly(installDir, kEntryProgram)) {
        // Everything else is gone: now the entry's program, then the folder.
        MoveWaitingProgramOut(inputs, entryProgram);
        ok = DeleteDirectoryTree(installDir, &d.wasLink) != 0;
    }
    // A directory that is a link: only the link goes. One that stays is
    // left behind, not scheduled: the restart is no better placed to remove
    // it without touching what it leads to.
    if (d.wasLink) {
        ok = ok && !PathExists(installDir);
        LogFolderWasLink(installDir, ok);
    }
    LogInfo(kTagSequence, kLogAppDirResult, ok ? kLogOk : kLogFailed);
    if (ok || !PathExists(installDir)) return kInstallDirGone;
    if (d.wasLink) return kInstallDirStays;
    if (!ScheduleTreeAtRestart(installDir, restartLog, haveEntryProgram ? kEntryProgram : NULL))
        return kInstallDirStays;
    LogInfo(kTagSequence, kLogAppDirAtRestart);
    return kInstallDirAtRestart;
}

// Names, at ERROR, each item of the product that is still there and will
// not go at restart either; how many there are. The user's settings kept
// on request are not left behind.
static int ItemsLeftBehind(bool installDirStays, bool keepUserData) {
    int left = 0;
    if (installDirStays) {
        LogError(kTagSequence, kLogLeftBehind, kLogItemInstallDir);
        left++;
    }
    if (ProductKeyExists(HKEY_LOCAL_MACHINE)) {
        LogError(kTagSequence, kLogLeftBehind, kLogItemProductKeyMachine);
        left++;
    }
    if (!keepUserData && ProductKeyExists(HKEY_CURRENT_USER)) {
        LogError(kTagSequence, kLogLeftBehind, kLogItemProductKeyUser);
        left++;
    }
    wchar_t appDataFolder[kFolderChars] = {};
    if (!keepUserData && ProductAppDataFolder(appDataFolder) && PathExists(appDataFolder)) {
        LogError(kTagSequence, kLogLeftBehind, kLogItemAppData);
        left++;
    }
    if (UninstallEntryExists()) {
        LogError(kTagSequence, kLogLeftBehind, kLogItemUninstallEntry);
        left++;
    }
    return left;
}

UninstallOutcome RunUninstallSequence(const UninstallInputs& inputs, UninstallProgress& progress) {
    // Where the protected folders are now: every deletion of the run
    // refuses them by identity, whatever path it takes to them.
    TakeProtectedIdentities();
    AskTrayToQuit();

    const wchar_t* installDir = inputs.installDir;
    // A record that is there but can't be used is no "nothing installed":
    // the run ends here as a failure and keeps everything, the record and
    // the uninstall entry too, for a run that can read it.
    if (inputs.installDirUnreadable) {
        LogError(kTagSequence, kLogInstallDirUnreadable);
        progress.itemsLeft = ItemsLeftBehind(false, inputs.keepUserData);
        LogError(kTagSequence, kLogUninstallFailed);
        return kUninstallFailed;
    }
    if (!installDir[0]) {
        LogError(kTagSequence, kLogNoInstallDir);
        return kUninstallNothingToDo;
    }

    if (StopsOldMainProgram(inputs.versionRead, inputs.version)) TerminateProcessByName(L"Lumivane.exe");
    StopProgram(L"Orvanta.exe");
    StopProgram(L"OrvantaUdp.exe");
    StopProgramsInInstallDir(inputs);
    LogInfo(kTagSequence, kLogStopMainApp);

    bool endsWithBackslash = HasTrailingBackslash(installDir);
    UnregisterComponents(installDir, endsWithBackslash, RunsUnderWow64());

    if (inputs.keepUserData) {
        KeepUserData();
    } else {
        RemoveAppData();
        RemoveProductKey(HKEY_CURRENT_USER);
    }
    RemoveStartupEntry();

    if (progress.visiblePartBegins) progress.visiblePartBegins(progress.context);

    char name[kNameChars] = {};
    bool haveName = ShortcutName(inputs.displayName, name);
    RemoveDesktopShortcuts(haveName, name);
    RemoveProgramGroups(haveName, name);

    // The product is installed for the whole machine: its items in every
    // other user's part of the PC are its own as well.
    int otherUsersLeft = RemoveOtherUsersItems(inputs.keepUserData);

    // The uninstall entry and then the install record go last: until
    // everything else of the product is gone (or waits for the restart), a
    // run cut off on the way can be started again from the entry and finds
    // what is left. The record goes only once the entry has: an entry left
    // without its record would start runs that find nothing installed.
    RestartLog restartLog = {kTagSequence, 0};
    InstallDirState installDirState = RemoveInstallDir(installDir, inputs, &restartLog);
    if (installDirState == kInstallDirStays) {
        LogError(kTagSequence, kLogRecordKept);
        LogError(kTagSequence, kLogUninstallEntryFailed);
    } else {
        if (RemoveUninstallEntry())
            LogInfo(kTagSequence, kLogUninstallEntryOk);
        else
            LogError(kTagSequence, kLogUninstallEntryFailed);
        // An entry that was already gone (a run cut off after it) lets the
        // record go too.
        if (UninstallEntryExists())
            LogError(kTagSequence, kLogRecordKeptForEntry);
        else
            RemoveProductKey(HKEY_LOCAL_MACHINE);
    }
    RemoveEmptyMakerItems(installDir, installDirState == kInstallDirAtRestart, &restartLog);
    FinishRestartLog(&restartLog);

    if (IsWindows7OrLater()) {
        // By its full path: a program of that name in the current folder
        // must never run with this program's rights.
        wchar_t netsh[MAX_PATH];
        if (SystemProgramPath(L"netsh.exe", netsh, MAX_PATH))
            ShellExecuteW(NULL, L"open", netsh, L"wlan stop hostednetwork", NULL, SW_HIDE);
        LogInfo(kTagSequence, kLogHostedNetwork);
    }

    progress.itemsLeft = ItemsLeftBehind(installDirState == kInstallDirStays || installDirState == kInstallDirRefused,
                                         inputs.keepUserData);
    progress.itemsLeft += otherUsersLeft;
    if (progress.itemsLeft > 0) {
        LogError(kTagSequence, kLogUninstallFailed);
        return kUninstallFailed;
    }
    LogInfo(kTagSequence, kLogUninstallOk);
    return restartLog.scheduled > 0 ? kUninstallAtRestart : kUninstallSucceeded;
}
