#include "log/log_rules.h"

#include <cstdio>
#include <cstring>

static const char kLevelNames[7][7] = {
    "TRACE", "DEBUG", "INFO ", "WARN ", "ERROR", "FATAL", "NONE ",
};

// Bounded formatting through the C library the program runs on: on Windows
// the system msvcrt's _vsnprintf, whose -1 (text longer than cap) and cap
// (only the NUL missing) both come back as cap with the text cut to cap - 1
// characters and terminated; elsewhere C99's vsnprintf, which reports the
// whole length. Either way a result of cap or more means "cut".
static int BoundedFormat(char* out, size_t cap, const char* format, va_list args) {
#ifdef _WIN32
    int n = _vsnprintf(out, cap, format, args);
    if (n < 0 || (size_t)n >= cap) {
        out[cap - 1] = '\0';
        return (int)cap;
    }
    return n;
#else
    return vsnprintf(out, cap, format, args);
#endif
}

static int BoundedPrint(char* out, size_t cap, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int n = BoundedFormat(out, cap, format, args);
    va_end(args);
    return n;
}

const char* LogLevelName(int level) {
    if (level < 0 || level > 6) return "";
    return kLevelNames[level];
}

void FormatLogMessage(char* out, const char* format, va_list args) {
    out[0] = '\0';
    if (!format) return;
    // At most kLogMessageChars characters and a NUL; a text of exactly that
    // length puts its NUL into the tail.
    int n = BoundedFormat(out, kLogMessageChars + 1, format, args);
    if (n < 0) {
        out[0] = '\0';
        return;
    }
    if (n > kLogMessageChars) {
        memcpy(out + kLogMessageChars, "...", 4);
    }
}

int ComposeLogLine(char* out, size_t cap, const char* lead, int level,
                   int threadId, const char* tag, const char* message) {
    if (!out || cap == 0) return 0;
    int n = BoundedPrint(out, cap, "%s-%5s-%04i-%20s-%s", lead ? lead : "",
                         LogLevelName(level), threadId, tag ? tag : "",
                         message ? message : "");
    if (n < 0) {
        out[0] = '\0';
        return 0;
    }
    if ((size_t)n >= cap) return (int)(cap - 1);
    return n;
}

void FormatLogTimestamp(char* out, unsigned year, unsigned month, unsigned day,
                        unsigned hour, unsigned minute, unsigned second,
                        unsigned millisecond) {
    // Each field is clamped to its printed width so the text stays 23 long.
    if (year > 9999) year = 9999;
    BoundedPrint(out, kLogLeadBuffer, "%04u-%02u-%02u %02u:%02u:%02u.%03u", year,
                 month % 100, day % 100, hour % 100, minute % 100, second % 100,
                 millisecond % 1000);
}

bool LogContinuesExisting(int64_t nowSeconds, int fileYear,
                          bool fileSecondsValid, int64_t fileSeconds) {
    if (fileYear < 1900) {
        fileSeconds = 0;
    } else if (!fileSecondsValid) {
        // The C library could not place the date: one before 1970 is as old
        // as time 0; one beyond its range lies in the future and is kept.
        return fileYear >= 1970;
    }
    int64_t age = nowSeconds - fileSeconds;
    int64_t wholeDays = age / kSecondsPerDay;
    return !(wholeDays > 1);
}
