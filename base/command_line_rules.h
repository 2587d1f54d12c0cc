// Windows-free reading of the program's command line: whether it runs
// unattended (for deployment tools), which argument it does not know, the
// log file and the keeping of users' settings asked for; the relocated
// copy's switches; and the exit codes an unattended run ends with.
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

// Room for the file of /LOG=<file>: a path of MAX_PATH characters with its
// NUL. A longer one is kept cut (for the log's word on it) and marked so.
const size_t kLogFileChars = 261;

struct CommandLine {
    RunMode mode;
    wchar_t unknown[kArgumentChars];  // the first unknown argument (kRunBadArgument), else empty
    // /LOG=<file>: the file as given, quotes dropped (the last one when given
    // twice); empty when none was. Read with and without the silent switch.
    wchar_t logFile[kLogFileChars];
    bool logFileCut;  // the file given was longer than logFile holds
    bool keepData;    // /KEEPDATA: every user's settings stay
};

// Reads the whole command line as the system hands it over (the program's
// own name first: up to the closing quote when it starts with one, else up
// to the first blank). Arguments are separated by blanks and tabs; double
// quotes group blanks into an argument and are dropped, wherever they stand
// (/LOG="C:\a b\x.log" is one argument). Switches begin with "/" or "-"
// and are read in any letter case: "/S" and "/quiet" are the silent switch
// (repeating it is allowed), "/LOG=<file>" (a file of at least one
// character) and "/KEEPDATA" the two options, which count with and without
// the silent switch. Without it anything else is ignored; with it, anything
// else is an unknown argument. A null line is an empty one.
void ParseCommandLine(const wchar_t* commandLine, CommandLine* out);

// The switches the relocated copy is started with, so that it runs as this
// instance was asked to: "/S" when unattended, /LOG="<file>" when
// logFile is not empty (the quotes keep its blanks), "/KEEPDATA" when
// keepData, one blank between them. Into out (cap characters); false (out
// empty) when they do not fit or the file holds a quote, which no path does.
bool ComposeCopySwitches(bool unattended, const wchar_t* logFile, bool keepData, wchar_t* out, size_t cap);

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
