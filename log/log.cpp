#include "log/log.h"

#include <ntsecapi.h>  // RtlGenRandom: advapi32's SystemFunction036, there since Windows XP

#include <cstdarg>
#include <cstring>
#include <cwchar>
#include <ctime>
#include <new>

#include "log/native_files.h"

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

// The log's file is reached from an anchor opened by its path (the
// temporary folder, or the drive's root of a file the command line names)
// one name at a time: each folder on the way opened relative to the one
// above, as itself (a link is opened, never followed), refused when its
// listing or its own handle shows a link or another entry than the one
// listed, and held while the next name is opened in it; the file is made,
// opened or deleted relative to the held folder, never by a path that was
// checked before (a folder on it could have become a link meanwhile).
// (log/ includes nothing of the other folders: the handles here are closed
// by hand.)
static const DWORD kOpenItself = FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT;
static const int kMostCheckedFolders = 2;
static const int kElsewhereAttempts = 16;  // names tried for the log made elsewhere

// A folder on the way is held to list it, read its owner and open the
// next name in it; it shares no deletion, so it can't be renamed or
// removed while it is held.
static const DWORD kFolderAccess = FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | READ_CONTROL;
static const DWORD kFolderShare = FILE_SHARE_READ | FILE_SHARE_WRITE;
static const ULONG kFolderOptions = kNativeDirectory | kNativeSynchronousIo | kNativeOpenReparsePoint;
// The log file, for writing and for reading its owner.
static const DWORD kFileAccess = GENERIC_WRITE | FILE_READ_ATTRIBUTES | READ_CONTROL;
static const DWORD kFileShare = FILE_SHARE_READ | FILE_SHARE_WRITE;
static const ULONG kFileOptions = kNativeNotDirectory | kNativeSynchronousIo | kNativeOpenReparsePoint;

uint64_t (*g_logElsewhereRandomHook)() = NULL;
void (*g_logFolderHeldHook)(const wchar_t* folder) = NULL;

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
// link, and shows a folder link as such only by its path and its folder's
// listing: for an anchor held as itself the path counts too.
static bool ShownAsLink(const wchar_t* path) {
    DWORD byPath = GetFileAttributesW(path);
    return byPath != INVALID_FILE_ATTRIBUTES && (byPath & FILE_ATTRIBUTE_REPARSE_POINT);
}

// The anchor, the first chars characters of path, opened by its path: a
// folder, held. asItself: opened as itself, and a plain folder of a trusted
// account (the temporary folder as the place of the log made elsewhere).
// NULL, with *error, when it is not.
static HANDLE HoldAnchor(const wchar_t* path, size_t chars, bool asItself, DWORD* error) {
    wchar_t anchor[kLogPathChars];
    // Held as itself, the folder is named without a last backslash, which
    // would have its path read through it.
    CopyPath(anchor, path, asItself && chars > 3 && path[chars - 1] == L'\\' ? chars - 1 : chars);
    // An anchor is trusted where it is: renamed meanwhile, its handle still
    // names the folder checked. It shares deletion, so that no other
    // program's handle on it keeps the log out.
    HANDLE h = CreateFileW(anchor, kFolderAccess, kFolderShare | FILE_SHARE_DELETE, NULL, OPEN_EXISTING,
                           asItself ? kOpenItself : FILE_FLAG_BACKUP_SEMANTICS, NULL);
    if (h == INVALID_HANDLE_VALUE) {
        *error = GetLastError();
        return NULL;
    }
    BY_HANDLE_FILE_INFORMATION info;
    bool folder = GetFileInformationByHandle(h, &info) && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
    if (folder && asItself)
        folder = IsPlainLogFolder(info.dwFileAttributes) && !ShownAsLink(anchor) && OwnerTrusted(h);
    if (!folder) {
        CloseHandle(h);
        *error = ERROR_DIRECTORY;
        return NULL;
    }
    return h;
}

static uint64_t FileIdOf(const BY_HANDLE_FILE_INFORMATION& info) {
    return (uint64_t)info.nFileIndexHigh << 32 | info.nFileIndexLow;
}

enum Step { kStepHeld, kStepMissing, kStepLink, kStepFailed };

// From the held folder *held to its folder name (chars characters), made
// when missing and make is set: listed as a folder and no link (or made
// now), and its own handle the same plain folder (ReachedLogFolder). On
// kStepHeld *held is that folder, the one above closed; otherwise *held is
// as it was (*error set for kStepFailed).
static Step StepInto(HANDLE* held, const wchar_t* name, size_t chars, bool make, DWORD* error) {
    DWORD listed = FILE_ATTRIBUTE_DIRECTORY;
    uint64_t listedId = 0;
    ListedName found = ListName(*held, name, chars, &listed, &listedId, error);
    if (found == kNameListingFailed) return kStepFailed;
    if (found == kNameNotListed && !make) return kStepMissing;
    if (!IsPlainLogFolder(listed)) return kStepLink;
    // A folder made now is one nobody else made first (FILE_CREATE).
    HANDLE next = OpenInFolder(*held, name, chars, kFolderAccess, kFolderShare,
                               found == kNameListed ? kNativeOpen : kNativeCreate, kFolderOptions, error);
    if (!next) return kStepFailed;
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(next, &info) ||
        !ReachedLogFolder(listed, listedId, info.dwFileAttributes, FileIdOf(info))) {
        CloseHandle(next);
        return kStepLink;
    }
    CloseHandle(*held);
    *held = next;
    return kStepHeld;
}

// Reaches the folder of the log file path from its anchor, the folder
// above its last checkedFolders folders (opened by its path; as itself when
// anchorItself, see HoldAnchor): each checked folder made when missing,
// stepped into (StepInto) and of a trusted account. The last folder held,
// for the caller to close; NULL when a folder fails (refused, optional,
// gets its path).
static HANDLE ReachLogFolder(const wchar_t* path, int checkedFolders, bool anchorItself, wchar_t* refused) {
    size_t length = wcslen(path);
    if (length >= kLogPathChars) return NULL;
    // ends[k]: the backslash after the k-th folder from the end (0: the file's).
    size_t ends[kMostCheckedFolders + 1];
    int found = 0;
    for (size_t i = length; i > 0 && found <= checkedFolders; i--)
        if (path[i - 1] == L'\\') ends[found++] = i - 1;
    if (found <= checkedFolders) return NULL;
    size_t at = ends[checkedFolders] + 1;
    DWORD error = 0;
    HANDLE held = HoldAnchor(path, at, anchorItself, &error);
    if (!held) {
        if (refused) CopyPath(refused, path, at > 3 ? at - 1 : at);
        return NULL;
    }
    for (int k = checkedFolders - 1; k >= 0; k--) {
        size_t chars = ends[k] - at;
        Step step = IsPlainLogName(path + at, chars) ? StepInto(&held, path + at, chars, true, &error) : kStepFailed;
        if (step != kStepHeld || !OwnerTrusted(held)) {
            if (refused) CopyPath(refused, path, ends[k]);
            CloseHandle(held);
            return NULL;
        }
        if (g_logFolderHeldHook) {
            wchar_t folder[kLogPathChars];
            CopyPath(folder, path, ends[k]);
            g_logFolderHeldHook(folder);
        }
        at = ends[k] + 1;
    }
    return held;
}

FileLogger::FileLogger(const wchar_t* pathIn, bool appendIn, int checkedFoldersIn)
    : file(INVALID_HANDLE_VALUE), append(appendIn), openState(0), maxLines(kLogMaxLines),
      checkedFolders(checkedFoldersIn), moved(false), reportsPlace(false), requested(false), ageDecides(false) {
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

// A plain file with one name, of a trusted account: one the program made.
static bool IsOwnLogFile(HANDLE h) {
    BY_HANDLE_FILE_INFORMATION info;
    return GetFileInformationByHandle(h, &info) && IsPlainLogFile(info.dwFileAttributes, info.nNumberOfLinks) &&
           OwnerTrusted(h);
}

// The file name (chars characters) made new in the held folder, as the
// log's own; NULL (with *error, optional) when it can't be.
static HANDLE NewLogIn(HANDLE folder, const wchar_t* name, size_t chars, DWORD* error) {
    HANDLE h = OpenInFolder(folder, name, chars, kFileAccess, kFileShare, kNativeCreate, kFileOptions, error);
    if (h && !IsOwnLogFile(h)) {
        CloseHandle(h);
        if (error) *error = ERROR_ACCESS_DENIED;
        return NULL;
    }
    return h;
}

// The log file name in the held folder, opened as itself and made when
// missing. An existing file is kept as it is until its handle has shown
// that it is the log's own; another account's file, a second name or a
// link loses that name only (another name keeps the content, a link's
// target is not touched) and the log is made anew, in the folder held
// meanwhile. NULL when it can't be had so.
static HANDLE OpenLogIn(HANDLE folder, const wchar_t* name, size_t chars) {
    HANDLE h = OpenInFolder(folder, name, chars, kFileAccess, kFileShare, kNativeOpenIf, kFileOptions, NULL);
    if (!h || IsOwnLogFile(h)) return h;
    CloseHandle(h);
    HANDLE gone = OpenInFolder(folder, name, chars, DELETE, kFileShare | FILE_SHARE_DELETE, kNativeOpen,
                               kFileOptions | kNativeDeleteOnClose, NULL);
    if (!gone) return NULL;
    CloseHandle(gone);
    return NewLogIn(folder, name, chars, NULL);
}

// Opens the log at path in its folder reached by ReachLogFolder;
// INVALID_HANDLE_VALUE when it is refused (refused names the folder or
// the file then).
static HANDLE OpenCheckedLog(const wchar_t* path, int checkedFolders, bool anchorItself, wchar_t* refused) {
    HANDLE folder = ReachLogFolder(path, checkedFolders, anchorItself, refused);
    if (!folder) return INVALID_HANDLE_VALUE;
    const wchar_t* name = wcsrchr(path, L'\\') + 1;
    size_t chars = wcslen(name);
    HANDLE h = IsPlainLogName(name, chars) ? OpenLogIn(folder, name, chars) : NULL;
    CloseHandle(folder);
    if (h) return h;
    CopyPath(refused, path, wcslen(path));
    return INVALID_HANDLE_VALUE;
}

// The log in the folder above the checked ones when those or the file are
// refused: a file made new there (a name that is taken is passed over),
// never one that was there. That folder is the account's temporary folder:
// it must be a plain folder of a trusted account too.
static HANDLE OpenLogElsewhere(const wchar_t* usualPath, int checkedFolders, wchar_t* made) {
    size_t cut = wcslen(usualPath);
    for (int seen = 0; cut > 0; cut--)
        if (usualPath[cut - 1] == L'\\' && ++seen == checkedFolders + 1) break;
    DWORD error = 0;
    HANDLE folder = cut ? HoldAnchor(usualPath, cut, true, &error) : NULL;
    if (!folder) return INVALID_HANDLE_VALUE;
    // Each attempt a new random part: the name can't be foreseen and made
    // first (and one that was made first is not taken).
    wchar_t name[kLogElsewhereNameBuffer];
    HANDLE h = NULL;
    for (int attempt = 0; attempt < kElsewhereAttempts && !h; attempt++) {
        size_t chars = ComposeElsewhereLogName(name, kLogElsewhereNameBuffer, GetCurrentProcessId(), ElsewhereRandom());
        if (cut + chars >= kLogPathChars) break;
        h = NewLogIn(folder, name, chars, &error);
        if (h) {
            CopyPath(made, usualPath, cut);
            memcpy(made + cut, name, (chars + 1) * sizeof(wchar_t));
        } else if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) {
            break;
        }
    }
    CloseHandle(folder);
    return h ? h : INVALID_HANDLE_VALUE;
}

static HANDLE Refuse(LogRefusal reason, LogRefusal* why, HANDLE close = INVALID_HANDLE_VALUE) {
    if (close != INVALID_HANDLE_VALUE) CloseHandle(close);
    *why = reason;
    return INVALID_HANDLE_VALUE;
}

static bool Missing(DWORD error) {
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND || error == ERROR_INVALID_NAME ||
           error == ERROR_BAD_NETPATH || error == ERROR_BAD_NET_NAME || error == ERROR_DIRECTORY;
}

HANDLE OpenRequestedLog(const wchar_t* path, LogRefusal* why, unsigned long* error) {
    *error = 0;
    size_t length = path ? wcslen(path) : 0;
    size_t at = LogPathAnchor(path);
    size_t nameAt = length;
    while (nameAt > at && path[nameAt - 1] != L'\\') nameAt--;
    bool usable = at && length < kLogPathChars && IsPlainLogName(path + nameAt, length - nameAt);
    for (size_t start = at, end = at; usable && end < nameAt; end++) {
        if (path[end] != L'\\') continue;
        usable = IsPlainLogName(path + start, end - start);
        start = end + 1;
    }
    if (!usable) return Refuse(kLogRequestPathUnusable, why);
    DWORD e = 0;
    HANDLE folder = HoldAnchor(path, at, false, &e);
    if (!folder) {
        *error = e;
        return Refuse(Missing(e) ? kLogRequestFolderMissing : kLogRequestOpenFailed, why);
    }
    // Each folder is held, as itself, until the next is open: none can be
    // renamed or swapped for a link meanwhile, nor become one unseen.
    for (size_t start = at, end = at; end < nameAt; end++) {
        if (path[end] != L'\\') continue;
        Step step = StepInto(&folder, path + start, end - start, false, &e);
        if (step != kStepHeld) {
            *error = step == kStepFailed ? e : 0;
            return Refuse(step == kStepLink                     ? kLogRequestFolderLink
                          : step == kStepMissing || Missing(e) ? kLogRequestFolderMissing
                                                               : kLogRequestOpenFailed,
                          why, folder);
        }
        start = end + 1;
    }
    if (!OwnerTrusted(folder)) return Refuse(kLogRequestFolderForeign, why, folder);
    const wchar_t* name = path + nameAt;
    size_t chars = length - nameAt;
    DWORD listed = 0;
    uint64_t listedId = 0;
    if (ListName(folder, name, chars, &listed, &listedId, &e) == kNameListed &&
        (listed & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)))
        return Refuse(kLogRequestFileLink, why, folder);
    HANDLE h = OpenInFolder(folder, name, chars, kFileAccess, kFileShare, kNativeOpenIf, kFileOptions, &e);
    CloseHandle(folder);
    if (!h) {
        *error = e;
        return Refuse(kLogRequestOpenFailed, why);
    }
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(h, &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)))
        return Refuse(kLogRequestFileLink, why, h);
    if (info.nNumberOfLinks != 1) return Refuse(kLogRequestFileNames, why, h);
    if (!OwnerTrusted(h)) return Refuse(kLogRequestFileForeign, why, h);
    *why = kLogRequestUsed;
    return h;
}

// Whether the existing log, last written at lastWrite, is continued.
static bool ContinueExistingLog(const FILETIME& lastWrite);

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
        // The log made elsewhere lies in its anchor, the temporary folder.
        h = OpenCheckedLog(openPath, moved ? 0 : checkedFolders, moved, refusedHere);
    }
    // The age of the file found in place decides whether it is continued,
    // read through the handle that writes it.
    FILETIME written;
    if (h != INVALID_HANDLE_VALUE && ageDecides && openAppend && GetFileTime(h, NULL, NULL, &written))
        openAppend = ContinueExistingLog(written);
    ageDecides = false;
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
static bool ContinueExistingLog(const FILETIME& lastWrite) {
    FILETIME local;
    SYSTEMTIME fields;
    if (!FileTimeToLocalFileTime(&lastWrite, &local)) return true;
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
    // Otherwise the file's age decides, once it is open, whether it is
    // continued.
    HANDLE folder = ReachLogFolder(logPath, kLogFolders, false, NULL);
    if (folder) CloseHandle(folder);
    memcpy(g_logPath, logPath, (wcslen(logPath) + 1) * sizeof(wchar_t));
    FileLogger* logger = new FileLogger(logPath, true, kLogFolders);
    logger->ageDecides = folder != NULL;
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
