#include "ui/unattended.h"

#include "base/command_line_rules.h"
#include "base/text_rules.h"
#include "ui/uninstall_worker.h"
#include "uninstall/sequence.h"

unsigned long RunUnattended(HINSTANCE instance, const wchar_t* waitingProgram, const wchar_t* waitingProgramTarget,
                            bool keepUserData) {
    UninstallInputs inputs = {};
    inputs.keepUserData = keepUserData;
    // The display name follows the UI language, as it does for the window:
    // it names the shortcuts and program groups to remove.
    PrepareUninstall(instance, &inputs);
    // A path that does not fit names nothing: neither is kept then.
    if (waitingProgram && waitingProgramTarget &&
        (!CopyText(inputs.waitingProgram, kInstallDirChars, waitingProgram) ||
         !CopyText(inputs.waitingProgramTarget, kInstallDirChars, waitingProgramTarget))) {
        inputs.waitingProgram[0] = 0;
        inputs.waitingProgramTarget[0] = 0;
    }
    UninstallProgress progress = {NULL, NULL, 0};
    switch (RunUninstallSequence(inputs, progress)) {
    case kUninstallNothingToDo: return UnattendedExitCode(kEndNothingInstalled);
    case kUninstallSucceeded: return UnattendedExitCode(kEndGone);
    case kUninstallAtRestart: return UnattendedExitCode(kEndAtRestart);
    case kUninstallFailed: break;
    }
    return UnattendedExitCode(kEndLeftBehind);
}
