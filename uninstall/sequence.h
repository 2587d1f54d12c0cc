// uninstall/ runs the removal: the fixed sequence of steps (this file) and
// the operations it calls on processes, components, the install record, the
// registry and files. It knows nothing of the window: whoever runs the
// sequence passes in what it needs and is told how far it has come, and owns
// every visible effect. It includes base/ and log/, never ui/ or app/.
#pragma once
#include <windows.h>

#include "uninstall/install_record.h"

const UINT WM_TRAY_QUIT = 0x0A15;  // 2581, asks the product's tray program to quit

const int kDisplayNameChars = 16;  // the longest display name the shortcuts may have, and its NUL

// What one run needs from its caller.
struct UninstallInputs {
    wchar_t installDir[kInstallDirChars];  // the record's InstallDir; empty: nothing to remove
    // InstallDir is there but can't be read (too long, say): the record
    // names an install directory this run can't know, so nothing is removed
    // and the run fails; installDir is then empty.
    bool installDirUnreadable;
    wchar_t version[kVersionChars];        // the record's Version, when versionRead
    bool versionRead;
    // The product's display name in the caller's UI language, which names
    // its desktop shortcuts and program groups; empty: none is looked for.
    wchar_t displayName[kDisplayNameChars];
    // A file of this program inside the install directory that another
    // instance runs from while it waits for this one (an unattended run that
    // relocated itself), and a path outside the directory on the same
    // volume where it goes instead: a running program can be moved, not
    // deleted. Moved when the install directory's step begins, so that the
    // directory can go at once; empty: none.
    wchar_t waitingProgram[kInstallDirChars];
    wchar_t waitingProgramTarget[kInstallDirChars];
    // Every user's settings stay (an organisation replacing the product
    // with a newer build): the application data Tavrin\Lumivane and the
    // product key Software\Tavrin\Lumivane of the running account and of
    // every other user. Each one there is logged as kept; none counts as
    // left behind. Everything else goes as always.
    bool keepUserData;
};

// Fills installDir, installDirUnreadable, version and versionRead from the
// install record; leaves displayName alone.
void ReadInstallRecord(UninstallInputs* inputs);

// How the sequence tells its caller how far it has come. Called on the
// sequence's thread; the caller decides what to show.
struct UninstallProgress {
    void* context;
    // The visible part begins: the processes, components, keys and data are
    // done; the shortcuts, the uninstall entry and the folder come next.
    void (*visiblePartBegins)(void* context);
    // Set at the end: how many items of the product stay and will not go at
    // restart either (each named in a "left behind" line; another user's
    // items count as one for each user).
    int itemsLeft;
};

// How a run ended, for the caller's last word to the user.
enum UninstallOutcome {
    kUninstallNothingToDo,  // no install directory: ended after the tray requests, nothing removed
    kUninstallSucceeded,    // every step ran; nothing of the product remains
    kUninstallAtRestart,    // every step ran; what remains of the product goes at the
                            // next restart, scheduled and named in the log
    kUninstallFailed,       // every step ran, yet something of the product remains
                            // (install directory, product keys, application data or
                            // uninstall entry) and will not go at restart either; or the
                            // install record's InstallDir could not be read: ended after
                            // the tray requests, nothing removed
};

// Runs every step in its fixed order, each logged, none stopping the next.
// Blocks for seconds: the tray program gets up to five quit requests a
// second apart, and started programs are waited for.
UninstallOutcome RunUninstallSequence(const UninstallInputs& inputs, UninstallProgress& progress);
