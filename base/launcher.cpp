#include "base/launcher.h"

#include <windows.h>

#include <shellapi.h>

#include "base/code_page.h"
#include "base/holders.h"
#include "base/log_texts.h"
#include "base/system_info.h"
#include "log/log.h"

void LanchApp(const wchar_t* file, bool bWait, const wchar_t* parameters) {
    if (!parameters) parameters = L"";
    // Narrow copies for the log only; a text too long for 259 bytes is cut
    // at a character boundary by the conversion.
    char narrowFile[260] = {};
    char narrowParameters[260] = {};
    WideToAnsi(file, narrowFile, sizeof(narrowFile));
    WideToAnsi(parameters, narrowParameters, sizeof(narrowParameters));
    LogInfo(kTagInstall, kLogLaunch, narrowFile, narrowParameters, bWait ? kLogTrue : kLogFalse);

    SHELLEXECUTEINFOW info = {};
    info.cbSize = sizeof(info);
    info.lpVerb = LaunchVerb();
    // A start that fails stays silent: the shell's error box would hold the
    // calling thread until someone closes it.
    info.fMask = SEE_MASK_FLAG_NO_UI;
    if (bWait) info.fMask |= SEE_MASK_NOCLOSEPROCESS;
    info.lpFile = file;
    info.lpParameters = parameters;
    info.nShow = SW_HIDE;
    ShellExecuteExW(&info);

    ScopedHandle process(info.hProcess);
    if (bWait && process.IsSet()) WaitForSingleObject(process.Get(), INFINITE);
}
