/*
 * Runs the uninstall sequence on a new thread and gathers its outcome, duration and log lines into
 * a SequenceRun. The capture is opened before the thread starts and read after it has ended, so
 * the sequence's own lines fall inside it.
 */
#include "sequence_run.h"

#include <doctest/doctest.h>

#include "files.h"
#include "log/log.h"
#include "ui/uninstall_worker.h"

namespace ts {

const char kReportTag[] = "sequence test";
const char kVisiblePart[] = "visible part begins";

struct RunThread {
    HINSTANCE strings;
    bool keepUserData;
    SequenceRun* run;
};

// The sequence's progress callback: it counts the report and logs a marker line, whose position
// shows what was logged before and after.
static void NoteVisiblePart(void* context) {
    ((SequenceRun*)context)->visibleReports++;
    LogInfo(kReportTag, "%s", kVisiblePart);
}

static DWORD WINAPI RunSequenceThread(LPVOID parameter) {
    RunThread* t = (RunThread*)parameter;
    UninstallInputs inputs = {};
    inputs.keepUserData = t->keepUserData;
    PrepareUninstall(t->strings, &inputs);
    UninstallProgress progress = {t->run, NoteVisiblePart};
    t->run->outcome = RunUninstallSequence(inputs, progress);
    return 0;
}

SequenceRun RunSequence(const std::wstring& logPath, HINSTANCE strings, bool keepUserData) {
    SequenceRun run;
    // A marker that stays if the thread never stores an outcome.
    run.outcome = (UninstallOutcome)-1;
    run.visibleReports = 0;
    MakeDirs(logPath.substr(0, logPath.find_last_of(L'\\')));
    LogCapture capture(logPath);
    RunThread t = {strings, keepUserData, &run};
    DWORD start = GetTickCount();
    HANDLE thread = CreateThread(NULL, 0, RunSequenceThread, &t, 0, NULL);
    run.ended = thread && WaitForSingleObject(thread, 300000) == WAIT_OBJECT_0;
    run.elapsedMs = GetTickCount() - start;
    if (!thread) FAIL_CHECK("the sequence's thread could not be made");
    if (thread) {
        if (!run.ended) {
            FAIL_CHECK("the sequence did not end within five minutes");
            // Returning would destroy run and t on this stack while the thread still writes
            // through its pointers to them.
            TerminateProcess(GetCurrentProcess(), 3);  // its thread still uses this run
        }
        CloseHandle(thread);
    }
    run.log = capture.Entries();
    return run;
}

// Keeps the log's order; the tag must match exactly.
std::vector<std::string> LinesOf(const std::vector<LogEntry>& log, const char* tag) {
    std::vector<std::string> lines;
    for (const LogEntry& l : log)
        if (l.tag == tag) lines.push_back(l.level + "|" + l.message);
    return lines;
}

}  // namespace ts
