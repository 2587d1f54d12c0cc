#include "app/startup.h"

#include "app/own_copy.h"
#include "app/relocate.h"
#include "app/relocation_rules.h"
#include "base/holders.h"
#include "base/log_texts.h"
#include "log/log.h"
#include "ui/interactive.h"
#include "ui/window_state.h"
#include "uninstall/install_record.h"

const wchar_t kInstanceEventName[] = L"Orvanta.CleanUP";

// A folder that is some process's current folder can't be removed, and a
// program started from Explorer inside the install directory has that one:
// the system folder is current instead before anything is deleted.
static void LeaveCurrentFolder() {
    wchar_t system[MAX_PATH];
    UINT n = GetSystemDirectoryW(system, MAX_PATH);
    if (n > 0 && n < MAX_PATH) SetCurrentDirectoryW(system);
}

int RunCleanup(HINSTANCE instance, int showCommand) {
    InitLogging();
    LogInfo(kTagStartup, kLogUninstallStart);
    g_windowState.instance = instance;

    // Single-instance guard: only the event's existence matters.
    ScopedHandle guard(CreateEventW(NULL, TRUE, FALSE, kInstanceEventName));
    if (!guard.IsSet()) return 0;
    if (GetLastError() == ERROR_ALREADY_EXISTS) return 0;

    wchar_t installDir[kInstallDirChars] = {};
    ReadInstallDir(installDir);

    if (installDir[0]) {
        wchar_t modulePath[kModulePathChars] = {};
        GetModuleFileNameW(NULL, modulePath, kModulePathChars);
        modulePath[kModulePathChars - 1] = 0;  // Windows XP leaves a cut path unterminated
        // The relocated copy never relocates again: an install directory that
        // is a leading part of the application-data folder would otherwise
        // make every copy start another.
        if (ProgramInsideInstallDir(installDir, modulePath) && !IsRelocatedCopy(modulePath)) {
            // The copy takes the guard itself; this instance gives it up
            // before starting it, as it ends right afterwards anyway.
            guard.Reset();
            if (RelocateAndRelaunch(modulePath)) return 0;
            // No copy could be made: this instance uninstalls in place, and
            // takes the guard back first (another start may have it now).
            guard.Reset(CreateEventW(NULL, TRUE, FALSE, kInstanceEventName));
            if (!guard.IsSet() || GetLastError() == ERROR_ALREADY_EXISTS) return 0;
        }
    }

    LeaveCurrentFolder();
    // The guard stays for the rest of the process, which the system closes.
    guard.Detach();
    int exitCode = RunInteractive(instance, showCommand);
    // The window and the worker have ended: the relocated copy is no longer
    // needed.
    ScheduleOwnCopyRemoval();
    return exitCode;
}
