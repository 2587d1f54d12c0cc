// Removal at the next restart of what can't be deleted now: a file another
// program holds open, and the folders that hold it. The system carries out
// the list of pending removals early at the next start, before any program
// can open the files again. The program runs elevated, as writing that list
// requires.
#pragma once
#include <windows.h>

// Counts the items scheduled by one caller, so that the log lists the first
// few of them and then only a count.
struct RestartLog {
    const char* tag;  // the log tag of the caller's lines
    int scheduled;    // items scheduled so far
};

// Schedules the one file or empty-at-restart folder at path for removal at
// the next restart, logged at INFO ("remove at restart: <path>") while the
// caller has scheduled at most a few items; a failure is logged at ERROR.
// The folder guard is asked first, for a file and a folder alike: a refused
// path is never scheduled. A file is first renamed to a unique name in its
// folder ("~cleanup-<8 hex digits>.del", logged as "remove at restart:
// <path>, renamed <name>") and scheduled under it, so that neither a folder
// on its path that leads elsewhere by the restart nor a new file of the old
// name can be taken instead. A file that can't be renamed (held open without
// delete sharing) and a link (never renamed) are scheduled by path only when
// only trusted accounts can change the path (base/trust.h); otherwise they
// stay, with an ERROR line. A file bearing a unique name this run gave is
// scheduled already (true, nothing logged); one of that form from elsewhere
// is renamed like any other. True when scheduled.
bool ScheduleRemovalAtRestart(const wchar_t* path, RestartLog* log);

// Schedules everything that still exists in the folder tree at path, then the
// folder itself: the files of a folder and its sub-folders' contents before
// that folder, so that each folder is empty when its turn comes at restart.
// A folder link is never entered, and an entry whose name would make its
// path name another item is not scheduled. True when
// everything found was scheduled, the folder last; false when something
// couldn't be (the folder is then not scheduled either, and stays).
// The entry of the folder named last (optional) is scheduled after
// everything else in it, and only when all of that was: it stays untouched
// whenever the folder stays.
bool ScheduleTreeAtRestart(const wchar_t* path, RestartLog* log, const wchar_t* last = 0);

// Logs how many items were scheduled when the list was cut short.
void FinishRestartLog(const RestartLog* log);
