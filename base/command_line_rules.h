// Windows-free reading of the program's command line: whether it runs
// unattended (for deployment tools) and which argument it does not know, and
// the exit codes an unattended run ends with.
#pragma once
#include <cstddef>

enum RunMode {
    kRunInteractive,  // no silent switch: the window opens; the rest is ignored
    kRunUnattended,   // a silent switch and nothing else
    kRunBadArgument,  // a silent switch and an argument the program does not know
};

// Room for the unknown argument as it is logged: longer ones are cut to
// kArgumentChars - 4 characters and "...".
const size_t kArgumentChars = 64;

struct CommandLine {
    RunMode mode;
    wchar_t unknown[kArgumentChars];  // the first unknown argument (kRunBadArgument), else empty
};

// Reads the whole command line as the system hands it over (the program's
// own name first: up to the closing quote when it starts with one, else up
// to the first blank). Arguments are separated by blanks and tabs; double
// quotes group blanks into an argument and are dropped. "/S", "/quiet",
// "-S" and "-quiet", in any letter case, are the silent switch; repeating it
// is allowed. A null line is an empty one.
void ParseCommandLine(const wchar_t* commandLine, CommandLine* out);

// How an unattended run ended.
enum UnattendedEnd {
    kEndNothingInstalled,  // no install record: nothing to remove
    kEndGone,              // the product is gone
    kEndAtRestart,         // the product is gone once the PC restarts
    kEndLeftBehind,        // something of the product stays (or the install directory was refused)
    kEndBusy,              // another run of the program is in progress: nothing done
    kEndBadArgument,       // an argument it does not know: nothing done
    kEndCopyUnsure,        // the waiting starter can't vouch for its copy's end (ended from
                           // outside, crashed, or not to be followed)
};

// The Windows Installer value deployment tools read for each end: 0, 3010,
// 1603, 1618 or 1639.
unsigned long UnattendedExitCode(UnattendedEnd end);

// What the waiting starter of an unattended run makes of its relocated
// copy's end. Only a copy whose run reached its end (it says so before it
// exits) with one of the five codes above is passed on: a copy ended from
// outside (Task Manager, a crash, a power cut of the copy alone) ends with
// whatever code it was given, 0 included, and the product may be half gone.
enum CopyEndVerdict {
    kCopyEndPassed,       // the copy's own code is passed on
    kCopyEndUnknownCode,  // a code no run ends with: reported as kEndCopyUnsure
    kCopyEndCutOff,       // a known code, but the run never reached its end: kEndCopyUnsure
};
CopyEndVerdict JudgeCopyEnd(unsigned long copyExitCode, bool copyRunEnded);
