// log/ is the bottom layer: the log manager, the file logger and their
// Windows-free rules (log_rules). It includes nothing of the program's other
// folders, so every one of them can log. The texts logged are in
// base/log_texts.h.
//
// This file: a process-wide manager dispatching each message to its
// loggers, and the file logger that writes cleanup.log in the temporary
// folder.
#pragma once
#include <windows.h>

#include <cstdint>
#include <cstdio>

#include "log/log_rules.h"

enum LogLevel {
    LOG_TRACE = 0,
    LOG_DEBUG = 1,
    LOG_INFO = 2,
    LOG_WARN = 3,
    LOG_ERROR = 4,
    LOG_FATAL = 5,
    LOG_NONE = 6,
};

// Owns one critical section; its owner enters and leaves it directly.
class Locker {
public:
    Locker();
    virtual ~Locker();
    CRITICAL_SECTION section;

private:
    Locker(const Locker&) = delete;
    Locker& operator=(const Locker&) = delete;
};

class Logger {
public:
    Logger();
    virtual ~Logger();
    virtual const char* Format(int32_t level, const char* tag, const char* message);
    virtual bool Accepts(const char* tag);
    virtual void Write(const char* line) = 0;
    virtual void Flush();
    virtual bool GetAutoFlush();
    virtual void SetAutoFlush(bool flag);
    virtual void Lock();
    virtual void Unlock();

    uint32_t refCount;
    char line[kLogLineBuffer];
    bool autoFlush;
    int32_t minLevel;
    Locker lock;
};

// Whether the file or folder open as item belongs to an account the run
// trusts. log/ knows no accounts: the program sets the judge at start-up,
// before InitLogging; without one every owner passes.
typedef bool (*LogOwnerCheck)(HANDLE item);
void SetLogOwnerCheck(LogOwnerCheck check);

// Writes the log file. Its way is walked anew at every opening, one name at
// a time from an anchor opened by its path (the folder above the last
// checkedFolders folders of path; for a requested file, OpenRequestedLog),
// each folder opened relative to the one above, as itself, and held while
// the next name is opened in it; the file is opened relative to its held
// folder, never by its path. The checked folders (made when missing) must
// be plain folders of a trusted account, not links by their listing nor by
// their handle, and the entries listed (the same file id); the file a plain
// file with one name of a trusted account. A file in the log's place that
// fails the check loses that name only and the log is made anew there.
// Nothing else is touched: a logger without checked folders drops its
// lines then; one with them writes instead to a file it creates new in the
// folder above them (ComposeElsewhereLogName), so that the run neither
// loses its log nor writes, with its rights, where someone else chose.
class FileLogger : public Logger {
public:
    FileLogger(const wchar_t* path, bool append, int checkedFolders = 0);
    ~FileLogger() override;
    void Write(const char* line) override;
    void Flush() override;
    bool Open(const wchar_t* path, bool append);
    void Close();

    wchar_t path[256];
    HANDLE file;
    bool append;
    int32_t openState;  // 0 closed, 1 open, -1 opening failed
    uint32_t maxLines;
    int checkedFolders;
    bool moved;           // path is the file made elsewhere
    bool reportsPlace;    // the logger of InitLogging: LogFilePath follows a move
    // The file the command line asked for: checked as OpenRequestedLog
    // says, never replaced or moved elsewhere (Open fails instead).
    bool requested;
    // The first opening continues the file found in place or empties it by
    // its age (LogContinuesExisting), read through its handle; InitLogging
    // sets it.
    bool ageDecides;
    // Where the checks failed: the folder, or the file (empty: nowhere).
    wchar_t refused[256];
    // The line and its line break, written in one piece: other processes of
    // the program (the relocated copy and the instance that waits for it, a
    // second start) write to the same file meanwhile.
    char whole[kLogLineBuffer + 2];
};

struct LogNode {
    Logger* logger;
    LogNode* next;
};

class LogMgr {
public:
    LogMgr();
    virtual ~LogMgr();
    void AddLogger(Logger* logger);
    void Dispatch(int32_t level, const char* tag, const char* message);
    // Back to the state of construction: every logger removed (and freed
    // when this was its last holder) and the threshold 0. Holds the lock, so
    // no line is half written; then logging is off until AddLogger.
    void Reset();

    int32_t threshold;
    LogNode* loggers;
    Locker lock;

private:
    void RemoveLoggers();
};

// The one manager of the process, used by LogInfo and LogError. It lives
// as long as the process and is never torn down: a thread the program gave
// up on may still log while the process ends.
LogMgr& TheLogMgr();

// Whether the calling thread's lines are written: a thread the program gave
// up on may still run, and its later lines are dropped. Asked under the
// manager's lock, so a line is written whole or not at all; without a check
// every thread's lines are written.
typedef bool (*LogThreadCheck)();
void SetLogThreadCheck(LogThreadCheck check);

// The process-wide count of lines written by all file loggers.
uint32_t LogLineCounter();
void SetLogLineCounter(uint32_t value);

// Called, when set, each time a checked folder on the way to the log has
// been reached and is held, before the next name is opened in it: the
// moment at which someone could turn the folder's path into a link (the
// tests do). Not set by the program.
extern void (*g_logFolderHeldHook)(const wchar_t* folder);

// Why the log file the command line asked for is not written.
enum LogRefusal {
    kLogRequestUsed,           // it is written
    kLogRequestPathUnusable,   // too long, or no full path of a file in a folder of a drive or a share
    kLogRequestFolderMissing,  // its folder (or one above it) does not exist
    kLogRequestFolderLink,     // its folder or one above it is a link (or no folder)
    kLogRequestFolderForeign,  // its folder belongs to an account the run does not trust
    kLogRequestFileLink,       // it is a link or a folder
    kLogRequestFileNames,      // it has more than one name
    kLogRequestFileForeign,    // it belongs to an account the run does not trust
    kLogRequestOpenFailed,     // its folder or itself can't be opened or made (an error)
};

// Opens the log file path asked for on the command line, link-safely as the
// usual log: reached from its drive's root (or its share's, LogPathAnchor)
// one name at a time, each folder on the way existing (none is made),
// listed and held as a plain folder, never a link (its folder: also of a
// trusted account), held without delete sharing while the next name is
// opened in it; the file, opened relative to its folder as itself and made
// when missing, a plain file with one name of a trusted account. Nothing
// in the file's place is removed or replaced. INVALID_HANDLE_VALUE when
// refused, *why (and *error for kLogRequestOpenFailed) saying why.
HANDLE OpenRequestedLog(const wchar_t* path, LogRefusal* why, unsigned long* error);

// Places the log file and registers its logger; called first at start-up.
// requested (optional): a file the command line asked for, a full path;
// requestedCut says it was longer than the command line kept. It is written
// when OpenRequestedLog takes it, continued whatever its age; otherwise the
// log goes to its usual place and RequestedLogRefused says why.
void InitLogging(const wchar_t* requested = NULL, bool requestedCut = false);

// The file asked for and why it is not written (kLogRequestUsed when it is,
// or none was asked for: *path is then empty).
LogRefusal RequestedLogRefused(const wchar_t** path, unsigned long* error);

// The log file's path as InitLogging chose it, or the file made elsewhere
// once the log has moved there; empty when no file logger could be set up
// (see log.cpp).
const wchar_t* LogFilePath();

// Why InitLogging's log moved elsewhere (checked after its first line):
// kLogInPlace when it did not, and the folder or file that was refused.
enum LogMove {
    kLogInPlace,
    kLogFolderRefused,  // a folder of the path is no plain folder of a trusted account
    kLogFileRefused,    // the file is no plain file of a trusted account and can't be made anew
};
LogMove LogMovedFrom(const wchar_t** refused);

void LogInfo(const char* tag, const char* format, ...)
    __attribute__((format(gnu_printf, 2, 3)));
void LogWarning(const char* tag, const char* format, ...)
    __attribute__((format(gnu_printf, 2, 3)));
void LogError(const char* tag, const char* format, ...)
    __attribute__((format(gnu_printf, 2, 3)));
