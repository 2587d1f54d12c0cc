// One run of the uninstall sequence with no window, on a thread of its own
// as the worker runs it, its log lines captured.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

#include "log_capture.h"
#include "uninstall/sequence.h"

namespace ts {

// The line a run's report of its visible part adds to the captured log, so
// that its place among the program's own lines shows.
extern const char kReportTag[];    // "sequence test"
extern const char kVisiblePart[];  // "visible part begins"

struct SequenceRun {
    UninstallOutcome outcome;
    int visibleReports;
    bool ended;  // the sequence returned within five minutes
    DWORD elapsedMs;
    std::vector<LogEntry> log;
};

// Prepares the inputs as the worker does, with the display name from the
// module strings (and /KEEPDATA when keepUserData), and runs the sequence,
// its lines captured in logPath (its folder is made). A run that does not end within five minutes fails the
// case and ends the test program, as its thread still uses the run.
SequenceRun RunSequence(const std::wstring& logPath, HINSTANCE strings = GetModuleHandleW(NULL),
                        bool keepUserData = false);

// Of a run's lines, "level|message" of those with the tag given.
std::vector<std::string> LinesOf(const std::vector<LogEntry>& log, const char* tag);

}  // namespace ts
