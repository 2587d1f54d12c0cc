#include "app/launcher.h"

#include <shellapi.h>

#include <cstring>

#include "log/log.h"
#include "uninstall/text_util.h"

const wchar_t* LaunchVerbForVersion(DWORD major, DWORD minor) {
    if (major > 5 || (major == 5 && minor > 1)) return L"runas";
    return NULL;
}

void LanchApp(const wchar_t* file, bool bWait, const wchar_t* parameters) {
    if (!parameters) parameters = L"";
    // Narrow copies for the log only; a text too long for 259 bytes is cut
    // at a character boundary by the conversion.
    char narrowFile[260];
    char narrowParameters[260];
    memset(narrowFile, 0, sizeof(narrowFile));
    memset(narrowParameters, 0, sizeof(narrowParameters));
    WideToAnsi(file, narrowFile, sizeof(narrowFile));
    WideToAnsi(parameters, narrowParameters, sizeof(narrowParameters));
    LogInfo("Install", "LanchApp %s %s bWait=%s", narrowFile, narrowParameters,
            bWait ? "true" : "false");

    SHELLEXECUTEINFOW info;
    memset(&info, 0, sizeof(info));
    info.cbSize = sizeof(info);

    OSVERSIONINFOW version;
    memset(&version, 0, sizeof(version));
    version.dwOSVersionInfoSize = sizeof(version);
    GetVersionExW(&version);

    info.lpVerb = LaunchVerbForVersion(version.dwMajorVersion, version.dwMinorVersion);
    // A start that fails stays silent: the shell's error box would hold the
    // calling thread until someone closes it.
    info.fMask = SEE_MASK_FLAG_NO_UI;
    if (bWait) info.fMask |= SEE_MASK_NOCLOSEPROCESS;
    info.hwnd = NULL;
    info.lpFile = file;
    info.lpParameters = parameters;
    info.lpDirectory = NULL;
    info.nShow = SW_HIDE;
    info.hInstApp = NULL;
    ShellExecuteExW(&info);

    if (bWait) {
        if (info.hProcess) {
            WaitForSingleObject(info.hProcess, INFINITE);
            CloseHandle(info.hProcess);
        }
    }
}
