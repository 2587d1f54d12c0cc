#include "uninstall/components.h"

#include <cstring>

#include "base/code_page.h"
#include "base/holders.h"
#include "base/launcher.h"
#include "base/log_texts.h"
#include "base/path_exists.h"
#include "base/pause.h"
#include "base/path_rules.h"
#include "base/system_info.h"
#include "base/text_rules.h"
#include "base/trust.h"
#include "log/log.h"
#include "uninstall/components_rules.h"
#include "uninstall/install_record.h"
#include "uninstall/process_ops.h"

// A helper path names a file the shell can start, so it holds at most
// MAX_PATH characters with its terminator; so does the shell extension's
// folder prefix. The regsvr32 parameters hold any prefix that fits, the
// longest folder number, the DLL name, " /u /s " and the two quotes.
static const size_t kComponentPathChars = 260;
static const size_t kParameterChars = 300;

// Logs a composed text that did not fit and is therefore not used.
static void LogTooLong(const char* what, const wchar_t* installDir) {
    char narrowDir[260] = {};
    WideToAnsi(installDir, narrowDir, sizeof(narrowDir));
    LogError(kTagInstall, kLogComponentTooLong, what, narrowDir);
}

void FindHighestFolderNumber(const wchar_t* prefix, int32_t& number) {
    wchar_t pattern[260] = {};
    ReadInstallDir(pattern);
    if (pattern[0] == 0) return;

    bool fits = true;
    if (!HasTrailingBackslash(pattern)) fits = AppendText(pattern, 260, L"\\");
    fits = fits && AppendText(pattern, 260, prefix) && AppendText(pattern, 260, L"*");
    if (!fits) {
        // A refused append leaves the text as it was: the install directory.
        LogTooLong(kLogComponentSearch, pattern);
        return;
    }

    WIN32_FIND_DATAW found;
    ScopedFind search(FindFirstFileW(pattern, &found));
    if (!search.IsSet()) return;
    size_t prefixLength = TextLength(prefix);
    do {
        if (IsDotEntry(found.cFileName)) continue;
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) continue;
        const wchar_t* rest = L"";
        if (TextLength(found.cFileName) > prefixLength) rest = found.cFileName + prefixLength;
        char narrowRest[16] = {};
        WideToAnsi(rest, narrowRest, sizeof(narrowRest));
        int32_t value = ParseFolderNumber(narrowRest);
        if (value > number) number = value;
    } while (FindNextFileW(search.Get(), &found));
}

// Runs one helper executable with "/unregserver" if it exists.
static void UnregisterHelper(const wchar_t* installDir, bool endsWithBackslash, int32_t number,
                             const wchar_t* exeName) {
    wchar_t path[kComponentPathChars];
    if (!ComposeHelperPath(path, kComponentPathChars, installDir, endsWithBackslash, number,
                           exeName)) {
        LogTooLong(kLogHelperPath, installDir);
        return;
    }
    if (!PathExists(path)) return;
    // Started elevated: nothing another account could have put there or
    // changed, nor anything it could put beside it for the helper to load.
    if (!OnlyTrustedCanChange(path)) {
        char narrow[260] = {};
        WideToAnsi(path, narrow, sizeof(narrow));
        LogError(kTagInstall, kLogRefuseStart, narrow);
        return;
    }
    LanchApp(path, true, L"/unregserver");
}

// Whether regsvr32 may be given the DLL at path: one only trusted accounts
// can change. A DLL that isn't there is never loaded; then it is its folder
// that must be theirs alone, so that no one else can put a DLL there.
static bool DllTrusted(const wchar_t* path) {
    if (PathExists(path)) return OnlyTrustedCanChange(path);
    wchar_t folder[kComponentPathChars];
    if (!CopyText(folder, kComponentPathChars, path)) return false;
    size_t n = TextLength(folder);
    while (n > 0 && folder[n - 1] != L'\\') n--;
    if (n == 0) return false;
    folder[n - 1] = 0;
    return OnlyTrustedCanChange(folder);
}

// Runs regsvr32 silently for one DLL; the DLL need not exist.
static void UnregisterDll(const wchar_t* folderPrefix, const wchar_t* installDir, int32_t number,
                          const wchar_t* dllName) {
    wchar_t parameters[kParameterChars];
    if (!ComposeRegsvrParameters(parameters, kParameterChars, folderPrefix, number, dllName)) {
        LogTooLong(kLogRegsvrParameters, installDir);
        return;
    }
    // The path fits: the parameters hold it.
    wchar_t dll[kParameterChars];
    ComposeMenuhookDllPath(dll, kParameterChars, folderPrefix, number, dllName);
    if (!DllTrusted(dll)) {
        char narrow[260] = {};
        WideToAnsi(dll, narrow, sizeof(narrow));
        LogError(kTagInstall, kLogRefuseRegsvr, narrow);
        return;
    }
    LanchSystemApp(L"regsvr32", true, parameters);
}

void UnregisterComponents(const wchar_t* installDir, bool endsWithBackslash, bool isWow64) {
    // The hosted-network helper exists from Windows 7 on.
    if (IsWindows7OrLater()) {
        TerminateProcessByName(L"Wlanbox32.exe");
        TerminateProcessByName(L"Wlanbox64.exe");
        int32_t n = 0;
        FindHighestFolderNumber(L"Wlanbox_", n);
        if (isWow64) UnregisterHelper(installDir, endsWithBackslash, n, L"Wlanbox64.exe");
        UnregisterHelper(installDir, endsWithBackslash, n, L"Wlanbox32.exe");
        TerminateProcessByName(L"Wlanbox32.exe");
        TerminateProcessByName(L"Wlanbox64.exe");
        Pause(500);
    }

    // The shell extension, on every system.
    int32_t m = 0;
    FindHighestFolderNumber(L"Menuhook_", m);
    if (m != 0) {
        wchar_t folderPrefix[kComponentPathChars];
        if (ComposeMenuhookPrefix(folderPrefix, kComponentPathChars, installDir, endsWithBackslash)) {
            UnregisterDll(folderPrefix, installDir, m, L"Menuhook32.dll");
            if (isWow64) UnregisterDll(folderPrefix, installDir, m, L"Menuhook64.dll");
            Pause(1000);
        } else {
            LogTooLong(kLogMenuhookPath, installDir);
        }
    }
    LogInfo(kTagInstall, kLogUnregisterMenuhook);
}
