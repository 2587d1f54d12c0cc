#include "uninstall/sequence.h"

#include <commctrl.h>
#include <shellapi.h>
#include <shlobj.h>

#include <cstring>
#include <string>

#include "log/log.h"
#include "ui/resource.h"
#include "ui/ui_language.h"
#include "ui/window_state.h"
#include "uninstall/components.h"
#include "uninstall/file_ops.h"
#include "uninstall/folder_guard.h"
#include "uninstall/install_record.h"
#include "uninstall/path_rules.h"
#include "uninstall/process_ops.h"
#include "uninstall/registry_ops.h"
#include "uninstall/sequence_rules.h"
#include "uninstall/text_util.h"

static const char kTag[] = "Cleanup";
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


// The tray program: up to five quit requests, one second apart, while its
// window lives.
static void AskTrayToQuit() {
    HWND tray = FindWindowW(NULL, kTrayTitle);
    int posted = 0;
    while (IsWindow(tray) && posted < kTrayRequests) {
        PostMessageW(tray, WM_TRAY_QUIT, 0, 0);
        posted++;
        Sleep(kTrayPauseMs);
    }
}

typedef BOOL(WINAPI* IsWow64ProcessFn)(HANDLE, PBOOL);

// Looked up at run time, as Windows XP before SP2 lacks the entry.
static bool RunsUnderWow64() {
    HMODULE kernel = GetModuleHandleW(L"kernel32");
    IsWow64ProcessFn isWow64Process =
        kernel ? (IsWow64ProcessFn)(void*)GetProcAddress(kernel, "IsWow64Process") : NULL;
    if (!isWow64Process) return false;
    BOOL wow64 = 0;
    isWow64Process(GetCurrentProcess(), &wow64);
    return wow64 == 1;
}

static bool StopByName(void* name) { return TerminateProcessByName((const wchar_t*)name); }
static void PauseAfterStop(void*) { Sleep(kStopPauseMs); }

// Up to five calls, each failed one followed by a pause.
static void StopProgram(const wchar_t* name) {
    RetryUntilTrue(kStopTries, StopByName, PauseAfterStop, (void*)name, NULL);
}

// The application-data sub-folder. A value that is missing, relative or
// too long names no folder of the product: nothing is deleted then. The
// outcome is "ok" only when the folder is gone.
static void RemoveAppData() {
    wchar_t appData[kAppDataChars];
    wchar_t folder[kFolderChars];
    memset(appData, 0, sizeof(appData));
    memset(folder, 0, sizeof(folder));
    DWORD n = GetEnvironmentVariableW(L"APPDATA", appData, kAppDataChars);
    // n is the length on success; a value that does not fit reports the
    // size it needs (larger than the buffer) and leaves the buffer unusable.
    bool composed = n > 0 && n < (DWORD)kAppDataChars &&
                    ComposeAppDataFolder(appData, folder, kFolderChars) &&
                    IsDeletableFolderPath(folder);
    if (!composed || !PathExists(folder)) {
        LogError(kTag, "remove temp data failed");
        return;
    }
    if (!FolderGuardAllows(folder) || !DeleteDirectory(folder) || PathExists(folder)) {
        LogError(kTag, "remove temp data failed");
        return;
    }
    LogInfo(kTag, "remove temp data ok");
}

// The start-up entry; silent either way.
static void RemoveStartupEntry() {
    HKEY key = NULL;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kRunKey, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) return;
    RegDeleteValueW(key, kRunValue);
    RegCloseKey(key);
}

// The display name in this thread's language, as narrow text. A name
// that is missing, would be cut by the buffers, or could name anything but one
// item of a folder is refused (false): no shortcut is then looked for.
static bool LoadShortcutName(char* narrowName) {
    wchar_t name[kNameChars];
    memset(name, 0, sizeof(name));
    const wchar_t* whole = NULL;
    int length = LoadStringW(g_windowState.instance, IDS_APP_TITLE, (LPWSTR)&whole, 0);
    LoadStringW(g_windowState.instance, IDS_APP_TITLE, name, kNameChars);
    if (length <= 0 || length >= kNameChars || TextLength(name) != (size_t)length) return false;
    if (!IsPlainItemName(name)) return false;
    int needed = WideCharToMultiByte(CP_ACP, 0, name, -1, NULL, 0, NULL, NULL);
    if (needed <= 0 || needed > kNameChars) return false;
    return WideToAnsi(name, narrowName, kNameChars) == needed;
}

// A shortcut or program-group candidate; false when the folder can't
// be resolved or the candidate doesn't fit (the candidate is then skipped).
static bool ComposeCandidate(int csidl, const char* name, const char* extension, char* candidate) {
    std::string folder = SpecialFolderPath(csidl);
    return ComposeShortcutCandidate(folder.c_str(), name, extension, candidate, kCandidateChars);
}

// The desktop shortcuts, files named after the product. "ok" when one was
// found and every one found was deleted.
static void RemoveDesktopShortcuts(bool haveName, const char* name) {
    static const int kFolders[2] = {CSIDL_DESKTOP, CSIDL_COMMON_DESKTOPDIRECTORY};
    bool removed = false;
    bool failed = false;
    for (int i = 0; i < 2; i++) {
        char candidate[kCandidateChars];
        memset(candidate, 0, sizeof(candidate));
        if (!haveName || !ComposeCandidate(kFolders[i], name, ".lnk", candidate)) continue;
        if (!PathExistsA(candidate)) continue;
        if (DeleteFileA(candidate))
            removed = true;
        else
            failed = true;
    }
    if (removed && !failed)
        LogInfo(kTag, "remove desktop link ok");
    else
        LogError(kTag, "remove desktop link failed");
}

// The program groups, folders named after the product. "ok" when one was
// found and every one found was deleted.
static void RemoveProgramGroups(bool haveName, const char* name) {
    static const int kFolders[2] = {CSIDL_PROGRAMS, CSIDL_COMMON_PROGRAMS};
    int found = 0;
    int removed = 0;
    for (int i = 0; i < 2; i++) {
        char candidate[kCandidateChars];
        memset(candidate, 0, sizeof(candidate));
        if (!haveName || !ComposeCandidate(kFolders[i], name, "", candidate)) continue;
        if (!PathExistsA(candidate)) continue;
        found++;
        wchar_t wideCandidate[kCandidateChars];
        memset(wideCandidate, 0, sizeof(wideCandidate));
        int needed = MultiByteToWideChar(CP_ACP, 0, candidate, -1, NULL, 0);
        if (needed <= 0 || needed > kCandidateChars) continue;
        if (AnsiToWide(candidate, wideCandidate, kCandidateChars) != needed) continue;
        if (!IsDeletableFolderPath(wideCandidate)) continue;
        if (!FolderGuardAllows(wideCandidate) || !DeleteDirectory(wideCandidate) || PathExists(wideCandidate))
            continue;
        removed++;
    }
    if (found > 0 && removed == found)
        LogInfo(kTag, "remove startmenu link ok");
    else
        LogError(kTag, "remove startmenu link failed");
}

static bool DeleteTreeOnce(void* path) { return DeleteDirectoryTree((const wchar_t*)path) != 0; }

// The install directory: file by file up to three times, then once through
// the shell. A directory that is relative, the root of a drive or share, or
// holds a wildcard is not the product's folder: it is treated as missing, as
// is one the folder guard refuses.
static void RemoveInstallDir(const wchar_t* installDir) {
    if (!IsDeletableFolderPath(installDir) || !PathExists(installDir) || !FolderGuardAllows(installDir)) {
        LogError(kTag, "remove app dir failed");
        return;
    }
    bool ok = RetryUntilTrue(kTreeDeleteTries, DeleteTreeOnce, NULL, (void*)installDir, NULL);
    if (!ok) ok = DeleteDirectory(installDir);
    LogInfo(kTag, "remove app dir %s", ok ? "ok" : "failed");
}

DWORD WINAPI UninstallWorker(LPVOID) {
    HWND mainWindow = g_windowState.mainWindow;
    HWND progressBar = g_windowState.progressBar;

    SetTimer(mainWindow, IDT_PROGRESS, 1000, NULL);
    AskTrayToQuit();

    wchar_t installDir[kInstallDirChars];
    wchar_t version[kVersionChars];
    memset(installDir, 0, sizeof(installDir));
    memset(version, 0, sizeof(version));
    bool isWow64 = RunsUnderWow64();

    ReadInstallDir(installDir);
    if (!installDir[0]) {
        LogError(kTag, "no found install dir");
        KillTimer(mainWindow, IDT_PROGRESS);
        PostMessageW(mainWindow, WM_UNINSTALL_DONE, 0, 0);
        return 0;
    }

    ApplyUiLanguage();

    bool versionRead = ReadInstalledVersion(version);
    if (StopsOldMainProgram(versionRead, version)) TerminateProcessByName(L"Lumivane.exe");
    StopProgram(L"Orvanta.exe");
    StopProgram(L"OrvantaUdp.exe");
    LogInfo(kTag, "stop main app");

    bool endsWithBackslash = HasTrailingBackslash(installDir);
    UnregisterComponents(installDir, endsWithBackslash, isWow64);
    RemoveProductKey(HKEY_LOCAL_MACHINE);

    RemoveAppData();

    RemoveProductKey(HKEY_CURRENT_USER);
    RemoveProductKey(HKEY_LOCAL_MACHINE);
    RemoveStartupEntry();

    ShowWindow(progressBar, SW_SHOW);
    SendMessageW(progressBar, PBM_SETPOS, 0, 0);

    char name[kNameChars];
    memset(name, 0, sizeof(name));
    bool haveName = LoadShortcutName(name);
    RemoveDesktopShortcuts(haveName, name);
    RemoveProgramGroups(haveName, name);

    if (RemoveUninstallEntry())
        LogInfo(kTag, "remove AppUninstall link ok");
    else
        LogError(kTag, "remove AppUninstall link failed");

    RemoveInstallDir(installDir);

    if (IsWindows7OrLater()) {
        ShellExecuteA(NULL, "open", "netsh.exe", "wlan stop hostednetwork", "", SW_HIDE);
        LogInfo(kTag, "netsh wlan stop hostednetwork");
    }

    LogInfo(kTag, "uninstall ok");

    LoadStatusText(IDS_STATUS_SUCCESS);
    // Shown during the pause: the window ends at WM_UNINSTALL_DONE, which it
    // receives before the repaint that the request after the pause asks for.
    InvalidateStatusLine();
    Sleep(1000);
    InvalidateStatusLine();
    g_windowState.busy = false;
    SendMessageW(progressBar, PBM_SETPOS, 100, 0);
    KillTimer(mainWindow, IDT_PROGRESS);
    PostMessageW(mainWindow, WM_UNINSTALL_DONE, 0, 0);
    return 0;
}
