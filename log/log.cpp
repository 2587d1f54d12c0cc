#include "log/log.h"

#include <shlobj.h>

#include <cstdarg>
#include <cstring>
#include <ctime>

static uint32_t g_lineCounter = 0;
static char g_logPath[256] = "";

uint32_t LogLineCounter() { return g_lineCounter; }
void SetLogLineCounter(uint32_t value) { g_lineCounter = value; }
const char* LogFilePath() { return g_logPath; }

// ---- Locker ----

Locker::Locker() { InitializeCriticalSection(&section); }
Locker::~Locker() { DeleteCriticalSection(&section); }

// ---- Logger ----

Logger::Logger() : refCount(0), autoFlush(true), minLevel(0) { line[0] = '\0'; }
Logger::~Logger() {}

const char* Logger::Format(int32_t level, const char* tag, const char* message) {
    char lead[kLogLeadBuffer];
    SYSTEMTIME now;
    GetLocalTime(&now);
    FormatLogTimestamp(lead, now.wYear, now.wMonth, now.wDay, now.wHour,
                       now.wMinute, now.wSecond, now.wMilliseconds);
    ComposeLogLine(line, sizeof(line), lead, level, (int)GetCurrentThreadId(),
                   tag, message);
    return line;
}

bool Logger::Accepts(const char*) { return true; }
void Logger::Flush() {}
bool Logger::GetAutoFlush() { return autoFlush; }
void Logger::SetAutoFlush(bool flag) { autoFlush = flag; }
void Logger::Lock() { EnterCriticalSection(&lock.section); }
void Logger::Unlock() { LeaveCriticalSection(&lock.section); }

// ---- FileLogger ----

FileLogger::FileLogger(const char* pathIn, bool appendIn)
    : file(nullptr), append(appendIn), openState(0), maxLines(kLogMaxLines) {
    path[0] = '\0';
    if (pathIn) {
        size_t n = strlen(pathIn);
        if (n >= sizeof(path)) n = sizeof(path) - 1;
        memcpy(path, pathIn, n);
        path[n] = '\0';
    }
}

FileLogger::~FileLogger() { Close(); }

bool FileLogger::Open(const char* openPath, bool openAppend) {
    if (openState == 1) Close();
    if (!openPath) {
        openState = -1;
        return false;
    }
    file = fopen(openPath, openAppend ? "ab" : "wb");
    if (!file) {
        openState = -1;
        return false;
    }
    openState = 1;
    return true;
}

void FileLogger::Close() {
    if (file) {
        fclose(file);
        file = nullptr;
    }
    openState = 0;
}

void FileLogger::Write(const char* text) {
    if (openState == 0) Open(path, append);
    if (openState != 1) return;
    g_lineCounter++;
    if (g_lineCounter > maxLines) {
        Close();
        bool reopened = Open(path, false);
        g_lineCounter = 0;
        if (!reopened) return;
    }
    fwrite(text, 1, strlen(text), file);
    fwrite("\r\n", 1, 2, file);
}

void FileLogger::Flush() {
    if (file) fflush(file);
}

// ---- LogMgr ----

LogMgr::LogMgr() : threshold(0), loggers(nullptr) {}

// At process exit no lock is taken: a thread that was ended while logging
// could still own it.
LogMgr::~LogMgr() { RemoveLoggers(); }

void LogMgr::RemoveLoggers() {
    while (loggers) {
        LogNode* node = loggers;
        loggers = node->next;
        if (node->logger && --node->logger->refCount == 0) delete node->logger;
        delete node;
    }
}

void LogMgr::Reset() {
    EnterCriticalSection(&lock.section);
    RemoveLoggers();
    threshold = 0;
    LeaveCriticalSection(&lock.section);
}

void LogMgr::AddLogger(Logger* logger) {
    if (!logger) return;
    LogNode* node = new LogNode;
    logger->refCount++;
    node->logger = logger;
    node->next = loggers;
    loggers = node;
}

void LogMgr::Dispatch(int32_t level, const char* tag, const char* message) {
    if (threshold > level || !message) return;
    EnterCriticalSection(&lock.section);
    for (LogNode* node = loggers; node; node = node->next) {
        Logger* logger = node->logger;
        if (level >= logger->minLevel && logger->Accepts(tag)) {
            logger->Lock();
            const char* composed = logger->Format(level, tag, message);
            logger->Write(composed);
            if (logger->GetAutoFlush()) logger->Flush();
            logger->Unlock();
        }
    }
    LeaveCriticalSection(&lock.section);
}

static LogMgr g_logMgr;

LogMgr& TheLogMgr() { return g_logMgr; }

// ---- InitLogging ----

static const char kLogFolder[] = "Tavrin\\Orvanta\\";
static const char kLogName[] = "cleanup.log";

// Decides from the existing file's last-write time whether it is continued.
// A time that cannot be turned into local calendar fields leaves the file as
// it is: nothing is known about its age, and keeping it loses nothing.
static bool ContinueExistingLog(const char* logPath) {
    wchar_t widePath[MAX_PATH];
    if (!MultiByteToWideChar(CP_ACP, 0, logPath, -1, widePath, MAX_PATH)) return true;
    // The search only reads the file's times; it is closed at once. (log/
    // includes nothing of the program's other folders, so no scoped owner.)
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(widePath, &found);
    if (search == INVALID_HANDLE_VALUE) return true;
    FindClose(search);

    FILETIME local;
    SYSTEMTIME fields;
    if (!FileTimeToLocalFileTime(&found.ftLastWriteTime, &local)) return true;
    if (!FileTimeToSystemTime(&local, &fields)) return true;

    int64_t fileSeconds = 0;
    bool valid = true;
    if (fields.wYear >= 1900) {
        struct tm t = {};
        t.tm_year = fields.wYear - 1900;
        t.tm_mon = fields.wMonth - 1;
        t.tm_mday = fields.wDay;
        t.tm_hour = fields.wHour;
        t.tm_min = fields.wMinute;
        t.tm_sec = fields.wSecond;
        t.tm_isdst = -1;
        time_t converted = mktime(&t);
        valid = converted != (time_t)-1;
        fileSeconds = (int64_t)converted;
    }
    return LogContinuesExisting((int64_t)time(nullptr), fields.wYear, valid, fileSeconds);
}

void InitLogging() {
    LogMgr& mgr = TheLogMgr();
    mgr.threshold = 0;
    g_logPath[0] = '\0';

    // Without a temporary folder, or with a path longer than the logger's
    // 255 characters, no file logger is registered: a shortened path would
    // name another file. Logging is then silently off and start-up goes on.
    char logPath[MAX_PATH + 1] = {};
    DWORD n = GetTempPathA(MAX_PATH, logPath);
    if (n == 0 || n >= MAX_PATH) return;
    size_t len = strlen(logPath);
    if (len + sizeof(kLogFolder) - 1 + sizeof(kLogName) - 1 >= sizeof(g_logPath)) return;
    memcpy(logPath + len, kLogFolder, sizeof(kLogFolder));
    SHPathPrepareForWriteA(NULL, NULL, logPath, SHPPFW_DIRCREATE);
    strcat(logPath, kLogName);

    bool append = ContinueExistingLog(logPath);
    memcpy(g_logPath, logPath, strlen(logPath) + 1);
    mgr.AddLogger(new FileLogger(logPath, append));
}

// ---- LogInfo, LogError ----

static void LogV(int32_t level, const char* tag, const char* format, va_list args) {
    char message[kLogMessageBuffer];
    FormatLogMessage(message, format, args);
    TheLogMgr().Dispatch(level, tag, message);
}

void LogInfo(const char* tag, const char* format, ...) {
    if (TheLogMgr().threshold > LOG_INFO) return;
    va_list args;
    va_start(args, format);
    LogV(LOG_INFO, tag, format, args);
    va_end(args);
}

void LogError(const char* tag, const char* format, ...) {
    if (TheLogMgr().threshold > LOG_ERROR) return;
    va_list args;
    va_start(args, format);
    LogV(LOG_ERROR, tag, format, args);
    va_end(args);
}
