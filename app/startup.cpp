#include "app/startup.h"

#include "app/instance_guard.h"
#include "app/own_copy.h"
#include "app/relocate.h"
#include "app/relocation_rules.h"
#include "base/code_page.h"
#include "base/command_line_rules.h"
#include "base/holders.h"
#include "base/log_texts.h"
#include "base/trust.h"
#include "log/log.h"
#include "ui/interactive.h"
#include "ui/unattended.h"
#include "ui/window_state.h"
#include "uninstall/install_record.h"

// A folder that is some process's current folder can't be removed, and a
// program started from Explorer inside the install directory has that one:
// the system folder is current instead before anything is deleted.
static void LeaveCurrentFolder() {
    wchar_t system[MAX_PATH];
    UINT n = GetSystemDirectoryW(system, MAX_PATH);
    if (n > 0 && n < MAX_PATH) SetCurrentDirectoryW(system);
}

// An unattended run's end: its last log line names the exit code, and a
// waiting starter learns that the run got this far.
static int EndUnattended(unsigned long code) {
    LogInfo(kTagStartup, kLogUnattendedEnd, code);
    SignalRunEnd();
    return (int)code;
}

// The waiting starter's end: the copy's code when the copy's run reached
// its end with a code a run ends with; otherwise 1603, and the log says why.
static int EndWaitingStarter(const Relaunch& relaunch) {
    unsigned long code = relaunch.copyExitCode;
    switch (JudgeCopyEnd(code, relaunch.copyRunEnded)) {
    case kCopyEndPassed: return EndUnattended(code);
    case kCopyEndUnknownCode: LogError(kTagStartup, kLogCopyCodeUnknown, code); break;
    case kCopyEndCutOff: LogError(kTagStartup, kLogCopyCutOff, code); break;
    }
    return EndUnattended(UnattendedExitCode(kEndCopyUnsure));
}

// A start that another run's guard turns away: an interactive one ends
// silently, an unattended one says why.
static int EndRefused(bool unattended) {
    if (!unattended) return 0;
    LogError(kTagStartup, kLogAnotherRun);
    return EndUnattended(UnattendedExitCode(kEndBusy));
}

// The first line has opened the log: when the usual place was refused the
// log now lies elsewhere, and its first ERROR line says why.
static void ReportLogMoved() {
    const wchar_t* refused = NULL;
    LogMove move = LogMovedFrom(&refused);
    if (move == kLogInPlace) return;
    char narrowRefused[512] = {};  // a log path's 255 characters, two bytes each
    char narrowPath[512] = {};
    WideToAnsi(refused, narrowRefused, sizeof(narrowRefused));
    WideToAnsi(LogFilePath(), narrowPath, sizeof(narrowPath));
    LogError(kTagStartup, move == kLogFolderRefused ? kLogLogFolderRefused : kLogLogFileRefused, narrowRefused,
             narrowPath);
}

// The log file the command line asked for, as a full path into out
// (kLogFileChars): a relative one lies in the folder the program was
// started in, which the relocated copy does not share. False when none was
// asked for; *cut when it names no file this run can know (too long).
static bool RequestedLogFile(const CommandLine& commandLine, wchar_t* out, bool* cut) {
    *cut = commandLine.logFileCut;
    if (!commandLine.logFile[0]) return false;
    DWORD n = GetFullPathNameW(commandLine.logFile, (DWORD)kLogFileChars, out, NULL);
    if (n == 0 || n >= (DWORD)kLogFileChars) {
        lstrcpynW(out, commandLine.logFile, (int)kLogFileChars);
        *cut = true;
    }
    return true;
}

// The first line has opened the log: when the file asked for with /LOG was
// refused, the log is in its usual place, and its first ERROR line says why.
static void ReportRequestedLogRefused() {
    const wchar_t* path = NULL;
    unsigned long error = 0;
    LogRefusal why = RequestedLogRefused(&path, &error);
    if (why == kLogRequestUsed) return;
    char narrow[kLogFileChars * 2] = {};
    WideToAnsi(path, narrow, sizeof(narrow));
    const char* text = kLogWhyPathUnusable;
    switch (why) {
    case kLogRequestUsed: return;
    case kLogRequestPathUnusable: break;
    case kLogRequestFolderMissing: text = kLogWhyFolderMissing; break;
    case kLogRequestFolderLink: text = kLogWhyFolderLink; break;
    case kLogRequestFolderForeign: text = kLogWhyFolderForeign; break;
    case kLogRequestFileLink: text = kLogWhyFileLink; break;
    case kLogRequestFileNames: text = kLogWhyFileNames; break;
    case kLogRequestFileForeign: text = kLogWhyFileForeign; break;
    case kLogRequestOpenFailed: LogError(kTagStartup, kLogRequestedLogFailed, narrow, error); return;
    }
    LogError(kTagStartup, kLogRequestedLogRefused, narrow, text);
}

int RunCleanup(HINSTANCE instance, int showCommand) {
    // The command line first: it may name the log's file.
    CommandLine commandLine;
    ParseCommandLine(GetCommandLineW(), &commandLine);
    wchar_t logFile[kLogFileChars] = {};
    bool logFileCut = false;
    bool logAsked = RequestedLogFile(commandLine, logFile, &logFileCut);

    SetLogOwnerCheck(OwnedByTrustedAccount);
    InitLogging(logAsked ? logFile : NULL, logFileCut);
    LogInfo(kTagStartup, kLogUninstallStart);
    ReportRequestedLogRefused();
    ReportLogMoved();
    g_windowState.instance = instance;

    // Without the silent switch the command line is ignored but for its two
    // options. With it, an argument the program does not know ends the run
    // before anything is touched: a deployment tool's typo must not pass
    // for an uninstall.
    bool unattended = commandLine.mode != kRunInteractive;
    bool keepData = commandLine.keepData;
    if (commandLine.mode == kRunBadArgument) {
        char narrow[kArgumentChars * 2] = {};
        WideToAnsi(commandLine.unknown, narrow, sizeof(narrow));
        LogError(kTagStartup, kLogUnknownArgument, narrow);
        return EndUnattended(UnattendedExitCode(kEndBadArgument));
    }

    // Single-instance guard: only the event's existence matters. A name
    // someone else took first stops nothing (instance_guard.h).
    ScopedHandle guard;
    if (TakeInstanceGuard(guard.Receive()) == kGuardRefused) return EndRefused(unattended);
    bool guarded = guard.IsSet();

    wchar_t installDir[kInstallDirChars] = {};
    ReadInstallDir(installDir);
    wchar_t modulePath[kModulePathChars] = {};
    GetModuleFileNameW(NULL, modulePath, kModulePathChars);
    modulePath[kModulePathChars - 1] = 0;  // Windows XP leaves a cut path unterminated

    if (installDir[0]) {
        // The relocated copy never relocates again: an install directory that
        // is a leading part of the application-data folder would otherwise
        // make every copy start another.
        if (ProgramInsideInstallDir(installDir, modulePath) && !IsRelocatedCopy(modulePath)) {
            // The copy takes the guard itself; this instance gives it up
            // before starting it, as it ends right afterwards anyway.
            guard.Reset();
            // Unattended, this instance waits for the copy and ends with its
            // exit code: the caller's wait ends with the uninstall.
            // The copy gets the same options: the same log file (never one
            // cut short, which would name another) and the same keeping.
            Relaunch relaunch = {unattended, 0, false, logAsked && !logFileCut ? logFile : NULL, keepData};
            RelaunchResult result = RelocateAndRelaunch(modulePath, &relaunch);
            if (result == kRelaunched) return unattended ? EndWaitingStarter(relaunch) : 0;
            // A copy that may be running holds the guard: an uninstall here
            // would meet it and report another run, or run beside it.
            if (result == kRelaunchLost) {
                LogError(kTagStartup, kLogCopyNotFollowed);
                return EndUnattended(UnattendedExitCode(kEndCopyUnsure));
            }
            // No copy could be made: this instance uninstalls in place, and
            // takes the guard back first (another start may have it now). A
            // start that found the name taken by someone else had none to
            // take back.
            if (guarded && TakeInstanceGuard(guard.Receive()) == kGuardRefused) return EndRefused(unattended);
        }
    }

    LeaveCurrentFolder();
    // The guard stays for the rest of the process, which the system closes.
    guard.Detach();
    if (unattended) {
        // The copy moves the file its waiting starter runs from out of the
        // install directory, which can then go at once.
        wchar_t waiting[kModulePathChars] = {};
        wchar_t target[kModulePathChars] = {};
        bool found = installDir[0] && IsRelocatedCopy(modulePath) && FindWaitingProgram(installDir, waiting, target);
        unsigned long code = found ? RunUnattended(instance, waiting, target, keepData)
                                   : RunUnattended(instance, NULL, NULL, keepData);
        // The run has ended: the relocated copy is no longer needed.
        ScheduleOwnCopyRemoval();
        return EndUnattended(code);
    }
    // A restart, asked for in the window or made from elsewhere while an
    // ending waits, ends the program where it stands: the copy's file is
    // scheduled by the time the run's ending shows, or the session ends.
    g_windowState.beforeRestart = ScheduleOwnCopyRemoval;
    int exitCode = RunInteractive(instance, showCommand, keepData);
    // The window and the worker have ended: the relocated copy is no longer
    // needed.
    ScheduleOwnCopyRemoval();
    return exitCode;
}
