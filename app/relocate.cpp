#include "app/relocate.h"

#include <cstring>

#include "base/code_page.h"
#include "base/launcher.h"
#include "base/log_texts.h"
#include "base/path_exists.h"
#include "base/text_rules.h"
#include "log/log.h"

static const wchar_t kMakerFolder[] = L"\\Tavrin";
static const wchar_t kCopyName[] = L"\\cleanup.exe";

// Reads APPDATA into out (kRelocatePathChars); empty when it is not set or
// does not fit.
static void ReadAppData(wchar_t* out) {
    memset(out, 0, kRelocatePathChars * sizeof(wchar_t));
    DWORD n = GetEnvironmentVariableW(L"APPDATA", out, kRelocatePathChars);
    if (n >= (DWORD)kRelocatePathChars) out[0] = 0;
}

bool RelocationTargetPath(wchar_t* out) {
    ReadAppData(out);
    if (!AppendText(out, kRelocatePathChars, kMakerFolder) ||
        !AppendText(out, kRelocatePathChars, kCopyName)) {
        out[0] = 0;
        return false;
    }
    return true;
}

bool IsRelocatedCopy(const wchar_t* modulePath) {
    wchar_t target[kRelocatePathChars];
    if (!RelocationTargetPath(target)) return false;
    return lstrcmpiW(target, modulePath) == 0;
}

bool RelocateAndRelaunch(const wchar_t* programPath) {
    // A destination that does not fit would name another place: nothing is
    // copied or started, and the log says why.
    wchar_t destination[kRelocatePathChars];
    if (!RelocationTargetPath(destination)) {
        LogError(kTagStartup, kLogCopyPathTooLong);
        return false;
    }
    // The maker's folder first: the copy's path without its file name.
    size_t folderLength = TextLength(destination) - (sizeof(kCopyName) / sizeof(wchar_t) - 1);
    destination[folderLength] = 0;
    if (!PathExists(destination)) {
        if (!CreateDirectoryW(destination, NULL)) {
            MessageBoxW(NULL, destination, L"info", MB_OK);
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
        return false;
    }
    LogInfo(kTagStartup, kLogCopyAs, narrow);
    LanchApp(destination, false, L"");
    return true;
}
