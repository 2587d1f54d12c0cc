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

// Appends to a text of cap bytes as snprintf would: what does not fit is
// dropped, the text stays terminated, and length counts every character
// offered. The line and its time stamp are put together here rather than
// through printf, which costs a line several times more under Wine.
struct LineWriter {
    char* out;
    size_t cap;
    size_t length;

    void Put(char c) {
        if (length + 1 < cap) out[length] = c;
        length++;
    }
    void Text(const char* text) {
        while (*text) Put(*text++);
    }
    // A text from outside may hold control characters: each is shown as an
    // escape (\r, \n, \t, else \x and two hexadecimal digits), so that no
    // text can end a line or start one of its own. A backslash stays as it
    // is: paths stay readable.
    void Shown(const char* text) {
        for (; *text; text++) {
            unsigned char c = (unsigned char)*text;
            if (c >= 0x20 && c != 0x7F) {
                Put((char)c);
                continue;
            }
            Put('\\');
            if (c == '\r' || c == '\n' || c == '\t') {
                Put(c == '\r' ? 'r' : c == '\n' ? 'n' : 't');
                continue;
            }
            Put('x');
            Put("0123456789abcdef"[c >> 4]);
            Put("0123456789abcdef"[c & 0xF]);
        }
    }
    // %<width>s: right-aligned in width characters, never cut.
    void Padded(const char* text, size_t width) {
        size_t n = strlen(text);
        for (; n < width; n++) Put(' ');
        Text(text);
    }
    // %0<width>u, and %0<width>i with the sign counted in the width.
    void Number(unsigned value, int width, bool negative = false) {
        char digits[12];
        int count = 0;
        do {
            digits[count++] = (char)('0' + value % 10);
            value /= 10;
        } while (value);
        if (negative) {
            Put('-');
            width--;
        }
        for (int i = count; i < width; i++) Put('0');
        while (count) Put(digits[--count]);
    }
    void Finish() { out[length < cap ? length : cap - 1] = '\0'; }
};

int ComposeLogLine(char* out, size_t cap, const char* lead, int level,
                   int threadId, const char* tag, const char* message) {
    if (!out || cap == 0) return 0;
    // "%s-%5s-%04i-%20s-%s"
    LineWriter line = {out, cap, 0};
    line.Text(lead ? lead : "");
    line.Put('-');
    line.Padded(LogLevelName(level), 5);
    line.Put('-');
    bool negative = threadId < 0;
    line.Number(negative ? 0u - (unsigned)threadId : (unsigned)threadId, 4, negative);
    line.Put('-');
    line.Padded(tag ? tag : "", 20);
    line.Put('-');
    line.Shown(message ? message : "");
    line.Finish();
    if (line.length >= cap) return (int)(cap - 1);
    return (int)line.length;
}

void FormatLogTimestamp(char* out, unsigned year, unsigned month, unsigned day,
                        unsigned hour, unsigned minute, unsigned second,
                        unsigned millisecond) {
    // "%04u-%02u-%02u %02u:%02u:%02u.%03u"; each field is clamped to its
    // printed width so the text stays 23 long.
    if (year > 9999) year = 9999;
    LineWriter lead = {out, (size_t)kLogLeadBuffer, 0};
    lead.Number(year, 4);
    lead.Put('-');
    lead.Number(month % 100, 2);
    lead.Put('-');
    lead.Number(day % 100, 2);
    lead.Put(' ');
    lead.Number(hour % 100, 2);
    lead.Put(':');
    lead.Number(minute % 100, 2);
    lead.Put(':');
    lead.Number(second % 100, 2);
    lead.Put('.');
    lead.Number(millisecond % 1000, 3);
    lead.Finish();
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

static const uint32_t kDirectoryBit = 0x10;
static const uint32_t kReparsePointBit = 0x400;

bool IsPlainLogFolder(uint32_t attributes) {
    return (attributes & kDirectoryBit) && !(attributes & kReparsePointBit);
}

bool IsPlainLogFile(uint32_t attributes, uint32_t links) {
    return !(attributes & (kDirectoryBit | kReparsePointBit)) && links == 1;
}

bool ReachedLogFolder(uint32_t listedAttributes, uint64_t listedId, uint32_t heldAttributes, uint64_t heldId) {
    return IsPlainLogFolder(listedAttributes) && IsPlainLogFolder(heldAttributes) &&
           (listedId == 0 || listedId == heldId);
}

size_t LogPathAnchor(const wchar_t* path) {
    if (!path) return 0;
    const wchar_t* drive = path;
    // "\\?\C:\": the same drive's root, spelled for long paths.
    if (path[0] == L'\\' && path[1] == L'\\' && path[2] == L'?' && path[3] == L'\\') drive = path + 4;
    wchar_t letter = (wchar_t)(drive[0] | 0x20);
    if (letter >= L'a' && letter <= L'z' && drive[1] == L':' && drive[2] == L'\\') return (size_t)(drive - path) + 3;
    if (drive != path || path[0] != L'\\' || path[1] != L'\\') return 0;
    // "\\server\share\": a server and a share, each a plain name.
    size_t at = 2;
    for (int part = 0; part < 2; part++) {
        size_t start = at;
        while (path[at] && path[at] != L'\\') at++;
        if (path[at] != L'\\' || !IsPlainLogName(path + start, at - start)) return 0;
        at++;
    }
    return at;
}

bool IsPlainLogName(const wchar_t* name, size_t chars) {
    if (!name || chars == 0 || chars > 255) return false;
    if (name[0] == L'.' && (chars == 1 || (chars == 2 && name[1] == L'.'))) return false;
    for (size_t i = 0; i < chars; i++) {
        wchar_t c = name[i];
        if (c < 0x20 || c == 0x7F) return false;
        for (const wchar_t* bad = L"\\/:*?\"<>|"; *bad; bad++)
            if (c == *bad) return false;
    }
    return true;
}

size_t ComposeElsewhereLogName(wchar_t* out, size_t cap, uint32_t processId, uint64_t random) {
    if (!out || cap == 0) return 0;
    size_t length = 0;
    auto put = [&](wchar_t c) {
        if (length + 1 < cap) out[length++] = c;
    };
    for (const wchar_t* t = L"Orvanta-cleanup-"; *t; t++) put(*t);
    wchar_t digits[10];
    int count = 0;
    do {
        digits[count++] = (wchar_t)(L'0' + processId % 10);
        processId /= 10;
    } while (processId);
    while (count) put(digits[--count]);
    put(L'-');
    for (int shift = 60; shift >= 0; shift -= 4) put(L"0123456789abcdef"[(random >> shift) & 0xF]);
    for (const wchar_t* t = L".log"; *t; t++) put(*t);
    out[length] = 0;
    return length;
}
