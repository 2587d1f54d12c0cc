#include "log/log.h"

#include <ntsecapi.h>  // RtlGenRandom: advapi32's SystemFunction036, there since Windows XP

#include <cstdarg>
#include <cstring>
#include <cwchar>
#include <ctime>
#include <new>

static const size_t kLogPathChars = 256;  // 255 characters and the NUL
static uint32_t g_lineCounter = 0;
static wchar_t g_logPath[kLogPathChars] = L"";
static LogMove g_logMove = kLogInPlace;
static wchar_t* g_logRefused = NULL;  // kLogPathChars, on the heap once the log moves
static LogOwnerCheck g_ownerCheck = NULL;
static wchar_t g_requestedPath[kLogPathChars] = L"";
static LogRefusal g_requestRefusal = kLogRequestUsed;
static unsigned long g_requestError = 0;

uint32_t LogLineCounter() { return g_lineCounter; }
void SetLogLineCounter(uint32_t value) { g_lineCounter = value; }
const wchar_t* LogFilePath() { return g_logPath; }
void SetLogOwnerCheck(LogOwnerCheck check) { g_ownerCheck = check; }

LogMove LogMovedFrom(const wchar_t** refused) {
    if (refused) *refused = g_logMove != kLogInPlace && g_logRefused ? g_logRefused : L"";
    return g_logMove;
}

static bool OwnerTrusted(HANDLE item) { return !g_ownerCheck || g_ownerCheck(item); }

static void CopyPath(wchar_t* out, const wchar_t* text, size_t length) {
    if (length >= kLogPathChars) length = kLogPathChars - 1;
    memcpy(out, text, length * sizeof(wchar_t));
    out[length] = 0;
}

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

// Every part of the log's path is opened as itself, never as what a link
// leads to. (log/ includes nothing of the other folders: the handles here
// are closed by hand.)
static const DWORD kOpenItself = FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT;
static const int kMostCheckedFolders = 2;
static const int kElsewhereAttempts = 16;  // names tried for the log made elsewhere

uint64_t (*g_logElsewhereRandomHook)() = NULL;

// 64 bits nobody can foresee, for a name of the log made elsewhere.
static uint64_t ElsewhereRandom() {
    if (g_logElsewhereRandomHook) return g_logElsewhereRandomHook();
    uint64_t random = 0;
    if (RtlGenRandom(&random, sizeof(random))) return random;
    // Not known to fail; should it, the counter still changes from one
    // attempt to the next and is no process id.
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    return (uint64_t)counter.QuadPart ^ (uint64_t)GetTickCount() << 32;
}

// Wine opens what a host symbolic link leads to even when asked for the
// link, and shows a folder link as such only by its path: that counts too.
static bool ShownAsLink(const wchar_t* path) {
    DWORD byPath = GetFileAttributesW(path);
    return byPath != INVALID_FILE_ATTRIBUTES && (byPath & FILE_ATTRIBUTE_REPARSE_POINT);
}

// Creates (when missing) and opens, in turn, the last count folders of
// path, each checked by its handle to be a plain folder of a trusted
// account and held without delete sharing, so that none can be renamed or
// swapped for a link until the caller closes them. held gets count handles;
// false when one is not such a folder (the handles taken are closed then,
// and refused, when given, gets that folder's path).
static bool HoldLogFolders(const wchar_t* path, int count, HANDLE* held, wchar_t* refused = NULL) {
    wchar_t folder[kLogPathChars];
    size_t length = wcslen(path);
    if (length >= kLogPathChars) return false;
    // ends[i]: where the i-th folder from the end stops (its backslash).
    size_t ends[kMostCheckedFolders + 1];
    size_t found = 0;
    for (size_t i = length; i > 0 && found <= (size_t)count; i--)
        if (path[i - 1] == L'\\') ends[found++] = i - 1;
    if (found < (size_t)count) return false;
    int taken = 0;
    for (int k = count - 1; k >= 0; k--) {
        memcpy(folder, path, ends[k] * sizeof(wchar_t));
        folder[ends[k]] = 0;
        CreateDirectoryW(folder, NULL);
        HANDLE h = CreateFileW(folder, FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | READ_CONTROL,
                               FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING, kOpenItself, NULL);
        BY_HANDLE_FILE_INFORMATION info;
        bool plain = h != INVALID_HANDLE_VALUE && GetFileInformationByHandle(h, &info) &&
                     IsPlainLogFolder(info.dwFileAttributes) && !ShownAsLink(folder) && OwnerTrusted(h);
        if (!plain) {
            if (refused) CopyPath(refused, folder, ends[k]);
            if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
            while (taken > 0) CloseHandle(held[--taken]);
            return false;
        }
        held[taken++] = h;
    }
    return true;
}

FileLogger::FileLogger(const wchar_t* pathIn, bool appendIn, int checkedFoldersIn)
    : file(INVALID_HANDLE_VALUE), append(appendIn), openState(0), maxLines(kLogMaxLines),
      checkedFolders(checkedFoldersIn), moved(false), reportsPlace(false), requested(false) {
    path[0] = L'\0';
    refused[0] = L'\0';
    if (pathIn) {
        size_t n = wcslen(pathIn);
        if (n >= sizeof(path) / sizeof(path[0])) n = sizeof(path) / sizeof(path[0]) - 1;
        memcpy(path, pathIn, n * sizeof(wchar_t));
        path[n] = L'\0';
    }
    if (checkedFolders < 0 || checkedFolders > kMostCheckedFolders) checkedFolders = kMostCheckedFolders;
}

FileLogger::~FileLogger() { Close(); }

// The log file as itself (a link is opened, never followed), for writing
// and for reading its owner.
static HANDLE OpenLogFile(const wchar_t* path, DWORD disposition) {
    return CreateFileW(path, GENERIC_WRITE | FILE_READ_ATTRIBUTES | READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       NULL, disposition, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, NULL);
}

// A plain file with one name, of a trusted account: one the program made.
static bool IsOwnLogFile(HANDLE h) {
    BY_HANDLE_FILE_INFORMATION info;
    return GetFileInformationByHandle(h, &info) && IsPlainLogFile(info.dwFileAttributes, info.nNumberOfLinks) &&
           OwnerTrusted(h);
}

// Opens the log at path inside its held folders; INVALID_HANDLE_VALUE when
// it is refused (refused names the folder or the file then).
static HANDLE OpenCheckedLog(const wchar_t* path, int checkedFolders, wchar_t* refused) {
    HANDLE folders[kMostCheckedFolders];
    if (!HoldLogFolders(path, checkedFolders, folders, refused)) return INVALID_HANDLE_VALUE;
    // OPEN_ALWAYS: an existing file is kept as it is until its handle has
    // shown that it is the log's own; only then is it emptied.
    HANDLE h = OpenLogFile(path, OPEN_ALWAYS);
    if (h != INVALID_HANDLE_VALUE && !IsOwnLogFile(h)) {
        // Another account's file, a second name or a link in the log's
        // place: only that name goes (another name keeps the content, a
        // link's target is not touched) and the log is made anew, inside
        // the folders held meanwhile.
        CloseHandle(h);
        h = DeleteFileW(path) ? OpenLogFile(path, CREATE_NEW) : INVALID_HANDLE_VALUE;
        if (h != INVALID_HANDLE_VALUE && !IsOwnLogFile(h)) {
            CloseHandle(h);
            h = INVALID_HANDLE_VALUE;
        }
    }
    for (int i = 0; i < checkedFolders; i++) CloseHandle(folders[i]);
    if (h == INVALID_HANDLE_VALUE) CopyPath(refused, path, wcslen(path));
    return h;
}

// The log in the folder above the checked ones when those or the file are
// refused: a file made new there (a name that is taken is passed over),
// never one that was there. That folder is the account's temporary folder:
// it must be a plain folder of a trusted account too.
static HANDLE OpenLogElsewhere(const wchar_t* usualPath, int checkedFolders, wchar_t* made) {
    size_t cut = wcslen(usualPath);
    for (int seen = 0; cut > 0; cut--)
        if (usualPath[cut - 1] == L'\\' && ++seen == checkedFolders + 1) break;
    if (cut == 0) return INVALID_HANDLE_VALUE;
    // Each attempt a new random part: the name can't be foreseen and made
    // first (CREATE_NEW below takes only a file that was not there).
    wchar_t name[kLogElsewhereNameBuffer];
    for (int attempt = 0; attempt < kElsewhereAttempts; attempt++) {
        ComposeElsewhereLogName(name, kLogElsewhereNameBuffer, GetCurrentProcessId(), ElsewhereRandom());
        size_t nameLength = wcslen(name);
        if (cut + nameLength >= kLogPathChars) return INVALID_HANDLE_VALUE;
        CopyPath(made, usualPath, cut);
        memcpy(made + cut, name, (nameLength + 1) * sizeof(wchar_t));
        HANDLE folder;
        if (!HoldLogFolders(made, 1, &folder)) return INVALID_HANDLE_VALUE;
        HANDLE h = OpenLogFile(made, CREATE_NEW);
        DWORD error = GetLastError();
        CloseHandle(folder);
        if (h != INVALID_HANDLE_VALUE) {
            if (IsOwnLogFile(h)) return h;
            CloseHandle(h);
            return INVALID_HANDLE_VALUE;
        }
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) return INVALID_HANDLE_VALUE;
    }
    return INVALID_HANDLE_VALUE;
}

// The folder the requested file lies in, into folder (kLogPathChars): the
// path up to its last backslash, which a drive's root keeps ("C:\").
static bool RequestedFolder(const wchar_t* path, wchar_t* folder) {
    size_t length = wcslen(path);
    if (length < 4 || length >= kLogPathChars || path[length - 1] == L'\\') return false;
    size_t cut = length;
    while (cut > 0 && path[cut - 1] != L'\\') cut--;
    if (cut < 2) return false;
    // A name with a colon would be a stream of a file, or a device.
    for (size_t i = cut; i < length; i++)
        if (path[i] == L':' || path[i] == L'*' || path[i] == L'?') return false;
    size_t kept = cut - 1;
    if (kept > 0 && path[kept - 1] == L':') kept++;
    CopyPath(folder, path, kept);
    return true;
}

static HANDLE Refuse(LogRefusal reason, LogRefusal* why, HANDLE close = INVALID_HANDLE_VALUE) {
    if (close != INVALID_HANDLE_VALUE) CloseHandle(close);
    *why = reason;
    return INVALID_HANDLE_VALUE;
}

static bool Missing(DWORD error) {
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND || error == ERROR_INVALID_NAME ||
           error == ERROR_BAD_NETPATH || error == ERROR_DIRECTORY;
}

HANDLE OpenRequestedLog(const wchar_t* path, LogRefusal* why, unsigned long* error) {
    *error = 0;
    wchar_t folderPath[kLogPathChars];
    if (!path || !RequestedFolder(path, folderPath)) return Refuse(kLogRequestPathUnusable, why);
    // The folder is held, as itself, until the file is open: it can't be
    // renamed or swapped for a link meanwhile.
    HANDLE folder = CreateFileW(folderPath, FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | READ_CONTROL,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING, kOpenItself, NULL);
    if (folder == INVALID_HANDLE_VALUE) {
        *error = GetLastError();
        return Refuse(Missing(*error) ? kLogRequestFolderMissing : kLogRequestOpenFailed, why);
    }
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(folder, &info) || !IsPlainLogFolder(info.dwFileAttributes) ||
        ShownAsLink(folderPath))
        return Refuse(kLogRequestFolderLink, why, folder);
    if (!OwnerTrusted(folder)) return Refuse(kLogRequestFolderForeign, why, folder);
    HANDLE h = OpenLogFile(path, OPEN_ALWAYS);
    *error = GetLastError();
    CloseHandle(folder);
    if (h == INVALID_HANDLE_VALUE) {
        // A folder in the file's place can't be opened for writing.
        DWORD attributes = GetFileAttributesW(path);
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
            return Refuse(kLogRequestFileLink, why);
        return Refuse(kLogRequestOpenFailed, why);
    }
    *error = 0;
    if (!GetFileInformationByHandle(h, &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)))
        return Refuse(kLogRequestFileLink, why, h);
    if (info.nNumberOfLinks != 1) return Refuse(kLogRequestFileNames, why, h);
    if (!OwnerTrusted(h)) return Refuse(kLogRequestFileForeign, why, h);
    *why = kLogRequestUsed;
    return h;
}

bool FileLogger::Open(const wchar_t* openPath, bool openAppend) {
    if (openState == 1) Close();
    openState = -1;
    if (!openPath || !openPath[0]) return false;
    wchar_t refusedHere[kLogPathChars] = L"";
    HANDLE h = INVALID_HANDLE_VALUE;
    if (requested) {
        LogRefusal why = kLogRequestUsed;
        unsigned long error = 0;
        h = OpenRequestedLog(openPath, &why, &error);
        if (h == INVALID_HANDLE_VALUE) {
            g_requestRefusal = why;
            g_requestError = error;
            return false;
        }
    } else {
        h = OpenCheckedLog(openPath, checkedFolders, refusedHere);
    }
    if (h == INVALID_HANDLE_VALUE) {
        if (checkedFolders == 0 || moved) return false;
        wchar_t made[kLogPathChars];
        h = OpenLogElsewhere(openPath, checkedFolders, made);
        if (h == INVALID_HANDLE_VALUE) return false;
        // From here on the log is that file, checked as the usual one is.
        bool folderRefused = wcscmp(refusedHere, openPath) != 0;
        CopyPath(refused, refusedHere, wcslen(refusedHere));
        CopyPath(path, made, wcslen(made));
        checkedFolders = 1;
        moved = true;
        openAppend = true;
        if (reportsPlace) {
            CopyPath(g_logPath, made, wcslen(made));
            if (!g_logRefused) g_logRefused = (wchar_t*)HeapAlloc(GetProcessHeap(), 0, kLogPathChars * sizeof(wchar_t));
            if (g_logRefused) CopyPath(g_logRefused, refusedHere, wcslen(refusedHere));
            g_logMove = folderRefused ? kLogFolderRefused : kLogFileRefused;
        }
    }
    bool placed = openAppend ? SetFilePointer(h, 0, NULL, FILE_END) != INVALID_SET_FILE_POINTER || GetLastError() == NO_ERROR
                             : SetFilePointer(h, 0, NULL, FILE_BEGIN) == 0 && SetEndOfFile(h);
    if (!placed) {
        CloseHandle(h);
        return false;
    }
    file = h;
    openState = 1;
    return true;
}

void FileLogger::Close() {
    if (file != INVALID_HANDLE_VALUE) {
        CloseHandle(file);
        file = INVALID_HANDLE_VALUE;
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
    size_t n = strlen(text);
    if (n > kLogLineBuffer) n = kLogLineBuffer;
    memcpy(whole, text, n);
    whole[n] = '\r';
    whole[n + 1] = '\n';
    // At the file's end as it is at the moment of writing, whoever wrote
    // last (both offsets all ones): as a file opened only to append.
    OVERLAPPED atEnd = {};
    atEnd.Offset = 0xFFFFFFFF;
    atEnd.OffsetHigh = 0xFFFFFFFF;
    DWORD written = 0;
    WriteFile(file, whole, (DWORD)(n + 2), &written, &atEnd);
}

// Each line goes to the system as it is written; nothing waits here.
void FileLogger::Flush() {}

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

static LogThreadCheck g_threadCheck = NULL;

void SetLogThreadCheck(LogThreadCheck check) { g_threadCheck = check; }

void LogMgr::Dispatch(int32_t level, const char* tag, const char* message) {
    if (threshold > level || !message) return;
    EnterCriticalSection(&lock.section);
    if (g_threadCheck && !g_threadCheck()) {
        LeaveCriticalSection(&lock.section);
        return;
    }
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

// Made in place before the program starts, and never destroyed: each line
// is written whole as it comes, and the system closes the file at the end.
alignas(LogMgr) static unsigned char g_logMgrRoom[sizeof(LogMgr)];
static LogMgr& g_logMgr = *new (g_logMgrRoom) LogMgr;

LogMgr& TheLogMgr() { return g_logMgr; }

// ---- InitLogging ----

static const wchar_t kLogFolder[] = L"Tavrin\\Orvanta\\";
static const wchar_t kLogName[] = L"cleanup.log";
static const int kLogFolders = 2;  // Tavrin and Orvanta, checked on every opening

// Decides from the existing file's last-write time whether it is continued.
// A time that cannot be turned into local calendar fields leaves the file as
// it is: nothing is known about its age, and keeping it loses nothing.
static bool ContinueExistingLog(const wchar_t* logPath) {
    // The search only reads the file's times; it is closed at once.
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(logPath, &found);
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

LogRefusal RequestedLogRefused(const wchar_t** path, unsigned long* error) {
    if (path) *path = g_requestedPath;
    if (error) *error = g_requestError;
    return g_requestRefusal;
}

// The requested file's logger, registered when the file can be written.
// It is continued whatever its age: a deployment may run twice and collects
// both runs.
static bool UseRequestedLog(const wchar_t* requested, bool requestedCut) {
    CopyPath(g_requestedPath, requested, wcslen(requested));
    if (requestedCut || wcslen(requested) >= kLogPathChars) {
        g_requestRefusal = kLogRequestPathUnusable;
        return false;
    }
    FileLogger* logger = new FileLogger(requested, true);
    logger->requested = true;
    if (!logger->Open(requested, true)) {
        delete logger;
        return false;
    }
    memcpy(g_logPath, requested, (wcslen(requested) + 1) * sizeof(wchar_t));
    TheLogMgr().AddLogger(logger);
    return true;
}

void InitLogging(const wchar_t* requested, bool requestedCut) {
    LogMgr& mgr = TheLogMgr();
    mgr.threshold = 0;
    g_logPath[0] = L'\0';
    g_logMove = kLogInPlace;
    g_requestedPath[0] = L'\0';
    g_requestRefusal = kLogRequestUsed;
    g_requestError = 0;
    if (requested && requested[0] && UseRequestedLog(requested, requestedCut)) return;

    // The path stays in wide characters: a user name the ANSI code page
    // can't spell must neither lose the log nor send it elsewhere. Without a
    // temporary folder, or with a path longer than the logger's 255
    // characters, no file logger is registered: a shortened path would name
    // another file. Logging is then silently off and start-up goes on.
    wchar_t logPath[MAX_PATH + 1] = {};
    DWORD n = GetTempPathW(MAX_PATH, logPath);
    if (n == 0 || n >= MAX_PATH) return;
    size_t len = wcslen(logPath);
    if (len + wcslen(kLogFolder) + wcslen(kLogName) >= kLogPathChars) return;
    wcscat(logPath, kLogFolder);
    wcscat(logPath, kLogName);

    // The folders are made now. When one is no plain folder of a trusted
    // account (a link, a file, another account's folder), nothing is looked
    // at through it: the first line moves the log elsewhere (FileLogger).
    HANDLE folders[kLogFolders];
    bool inPlace = HoldLogFolders(logPath, kLogFolders, folders);
    if (inPlace)
        for (int i = 0; i < kLogFolders; i++) CloseHandle(folders[i]);

    bool append = !inPlace || ContinueExistingLog(logPath);
    memcpy(g_logPath, logPath, (wcslen(logPath) + 1) * sizeof(wchar_t));
    FileLogger* logger = new FileLogger(logPath, append, kLogFolders);
    logger->reportsPlace = true;
    mgr.AddLogger(logger);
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

void LogWarning(const char* tag, const char* format, ...) {
    if (TheLogMgr().threshold > LOG_WARN) return;
    va_list args;
    va_start(args, format);
    LogV(LOG_WARN, tag, format, args);
    va_end(args);
}

void LogError(const char* tag, const char* format, ...) {
    if (TheLogMgr().threshold > LOG_ERROR) return;
    va_list args;
    va_start(args, format);
    LogV(LOG_ERROR, tag, format, args);
    va_end(args);
}
