#include <doctest/doctest.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "log/log_rules.h"

// Wraps the variable arguments for FormatLogMessage, which is told no size and therefore needs a
// buffer of kLogMessageBuffer characters. The X fill keeps a missing NUL from being hidden by
// zeroed memory.
static std::string Message(const char* format, ...) {
    std::vector<char> buf(kLogMessageBuffer, 'X');
    va_list args;
    va_start(args, format);
    FormatLogMessage(buf.data(), format, args);
    va_end(args);
    return std::string(buf.data());
}

// The tag is padded on the left to 20 characters, so "cleanup" gets 13 blanks, but a longer tag is
// kept whole. Null tag and message count as empty.
TEST_CASE("line format") {
    struct Case {
        int level; int tid; const char* tag; const char* message; const char* expected;
    } cases[] = {
        {2, 7, "cleanup", "uninstall start",
         "L-INFO -0007-             cleanup-uninstall start"},
        {4, 123456, "Cleanup", "no found install dir",
         "L-ERROR-123456-             Cleanup-no found install dir"},
        {2, 7, "DeleteDirectory fAnyOperationsAborted", "x",
         "L-INFO -0007-DeleteDirectory fAnyOperationsAborted-x"},
        {2, 7, "12345678901234567890", "m", "L-INFO -0007-12345678901234567890-m"},
        {2, 7, "cleanup", "", "L-INFO -0007-             cleanup-"},
        {4, 7, nullptr, nullptr, "L-ERROR-0007-                    -"},
        {0, 1, "t", "m", "L-TRACE-0001-                   t-m"},
        {6, 1, "t", "m", "L-NONE -0001-                   t-m"},
    };
    for (const Case& c : cases) {
        char line[kLogLineBuffer];
        int n = ComposeLogLine(line, sizeof(line), "L", c.level, c.tid, c.tag, c.message);
        CHECK(std::string(line) == c.expected);
        CHECK(n == (int)std::strlen(c.expected));
    }
}

TEST_CASE("line and time stamp are what printf writes, also when cut") {
    struct Case {
        const char* lead; int level; int tid; const char* tag; const char* message;
    } cases[] = {
        {"2026-12-16 14:03:07.125", 2, 7, "cleanup", "uninstall start"},
        {"", 4, 0, "", ""},
        {nullptr, 9, -7, nullptr, nullptr},
        {"L", -1, -2147483647 - 1, "a tag longer than twenty characters", "m"},
        {"L", 3, 2147483647, "12345678901234567890", "message"},
        {"L", 5, -12345, "t", "with % signs %s %d"},
        {"L", 1, 99999, "1234567890123456789", "x"},
    };
    // A capacity of 1 leaves room for the NUL alone; the others cut lines at various places, and
    // kLogLineBuffer holds each of these lines whole.
    const size_t caps[] = {1, 2, 5, 13, 30, 31, 32, 64, kLogLineBuffer};
    for (const Case& c : cases) {
        for (size_t cap : caps) {
            CAPTURE(c.tid);
            CAPTURE(cap);
            std::vector<char> expected(cap, 'X');
            // The reference result. In %04i the sign counts toward the width, so -7 becomes -007;
            // a level without a name gives five blanks. The message is passed as data, so its own
            // % signs stay as they are.
            int full = snprintf(expected.data(), cap, "%s-%5s-%04i-%20s-%s", c.lead ? c.lead : "",
                                LogLevelName(c.level), c.tid, c.tag ? c.tag : "", c.message ? c.message : "");
            std::vector<char> got(cap + 1, 'Y');
            int n = ComposeLogLine(got.data(), cap, c.lead, c.level, c.tid, c.tag, c.message);
            CHECK(std::string(got.data()) == std::string(expected.data()));
            // snprintf returns the length the whole line would need, ComposeLogLine the length it
            // wrote. The first line needs 71 characters, so a capacity of 64 gives 63.
            CHECK(n == (full < (int)cap ? full : (int)cap - 1));
            CHECK(got[cap] == 'Y');  // nothing written past the buffer
        }
    }
    struct Stamp { unsigned y, mo, d, h, mi, s, ms; } stamps[] = {
        {2026, 12, 16, 14, 3, 7, 125}, {0, 0, 0, 0, 0, 0, 0}, {1601, 1, 1, 0, 0, 0, 0},
        {99999, 123, 456, 789, 1000, 4294967295u, 123456}, {9999, 99, 99, 99, 99, 99, 999},
    };
    for (const Stamp& t : stamps) {
        char expected[64];
        // Fields are kept to their width so that the stamp cannot outgrow its buffer: the year
        // stops at 9999 and the rest lose their leading digits. The fourth stamp becomes
        // 9999-23-56 89:00:95.456.
        snprintf(expected, sizeof(expected), "%04u-%02u-%02u %02u:%02u:%02u.%03u", t.y > 9999 ? 9999 : t.y,
                 t.mo % 100, t.d % 100, t.h % 100, t.mi % 100, t.s % 100, t.ms % 1000);
        char lead[kLogLeadBuffer + 1];
        lead[kLogLeadBuffer] = 'Y';
        FormatLogTimestamp(lead, t.y, t.mo, t.d, t.h, t.mi, t.s, t.ms);
        CHECK(std::string(lead) == expected);
        CHECK(lead[kLogLeadBuffer] == 'Y');
    }
}

// The trailing blank in the four-letter names matters: the %5s layout would otherwise pad them on
// the left. Numbers outside 0 to 6 give an empty name.
TEST_CASE("level names are five characters") {
    const char* expected[] = {"TRACE", "DEBUG", "INFO ", "WARN ", "ERROR", "FATAL", "NONE "};
    for (int i = 0; i < 7; i++) CHECK(std::string(LogLevelName(i)) == expected[i]);
    CHECK(std::string(LogLevelName(7)) == "");
    CHECK(std::string(LogLevelName(-1)) == "");
}

// The limit applies to the text before the dots: 16384 characters stay whole, while 16385 become
// 16384 plus "...", 16387 in all.
TEST_CASE("message cut at 16384 characters") {
    std::string exact(16384, 'a');
    std::string over(16385, 'b');
    std::string under(16383, 'c');
    CHECK(Message("%s", exact.c_str()) == exact);
    CHECK(Message("%s", under.c_str()) == under);
    CHECK(Message("%s", over.c_str()) == std::string(16384, 'b') + "...");
    std::string far(100000, 'd');
    CHECK(Message("%s", far.c_str()) == std::string(16384, 'd') + "...");
    CHECK(Message("") == "");
    CHECK(Message("%d-%s", 5, "x") == "5-x");
}

TEST_CASE("the longest message fits the line buffer") {
    std::string over(20000, 'z');
    std::string message = Message("%s", over.c_str());
    char line[kLogLineBuffer];
    char lead[kLogLeadBuffer];
    FormatLogTimestamp(lead, 2026, 12, 16, 14, 3, 7, 125);
    ComposeLogLine(line, sizeof(line), lead, 4, 2147483647,
                   "DeleteDirectory fAnyOperationsAborted", message.c_str());
    std::string s(line);
    CHECK(s.size() > 16387);
    // The dots come last, so finding them shows that the line was not cut. Ahead of the message
    // stand 79 characters: 23 of time, 5 of level, 10 of thread id, 37 of tag and 4 dashes.
    CHECK(s.substr(s.size() - 3) == "...");
}

TEST_CASE("timestamp is 23 characters") {
    char lead[kLogLeadBuffer];
    FormatLogTimestamp(lead, 2026, 12, 16, 14, 3, 7, 125);
    CHECK(std::string(lead) == "2026-12-16 14:03:07.125");
    FormatLogTimestamp(lead, 1601, 1, 1, 0, 0, 0, 0);
    CHECK(std::string(lead) == "1601-01-01 00:00:00.000");
    // A five-digit year would make the stamp 24 characters long; it is held at 9999, which keeps
    // the length at 23.
    FormatLogTimestamp(lead, 30827, 12, 31, 23, 59, 59, 999);
    CHECK(std::strlen(lead) == 23);
}

TEST_CASE("age rule") {
    const int64_t now = 1800000000;
    const int64_t hour = 3600;
    // A log is continued while its age is under 48 hours, 172800 seconds; at exactly that age it
    // is not. A time in the future has a negative age and is continued. When valid is false,
    // fileSeconds is -1 and the year decides: 1950 is too old, 3500 is not.
    struct Case { const char* what; int year; bool valid; int64_t fileSeconds; bool continued; } cases[] = {
        {"fresh", 2027, true, now, true},
        {"47 hours", 2027, true, now - 47 * hour, true},
        {"48 hours less a second", 2027, true, now - 48 * hour + 1, true},
        {"48 hours", 2027, true, now - 48 * hour, false},
        {"a year", 2026, true, now - 365 * 24 * hour, false},
        {"future", 2030, true, now + 1000 * hour, true},
        {"year before 1900", 1899, true, 12345, false},
        {"year 1601", 1601, false, -1, false},
        {"unconvertible past", 1950, false, -1, false},
        {"unconvertible future", 3500, false, -1, true},
    };
    for (const Case& c : cases) {
        CAPTURE(c.what);
        CHECK(LogContinuesExisting(now, c.year, c.valid, c.fileSeconds) == c.continued);
    }
}

TEST_CASE("only a plain folder and a plain file with one name carry the log") {
    // 0x10 marks a directory and 0x400 a reparse point, so 0x410 and 0x420 are links and are
    // refused. A file must also have exactly one name, as writing to one with a second hard link
    // would change what the other name shows. The link count has no part in the folder rule.
    struct Case { const char* what; uint32_t attributes; uint32_t links; bool folder; bool file; } cases[] = {
        {"folder", 0x10, 1, true, false},
        {"folder link (junction, symbolic link)", 0x410, 1, false, false},
        {"plain file", 0x20, 1, false, true},
        {"file without attributes", 0x80, 1, false, true},
        {"file link", 0x420, 1, false, false},
        {"file with a second hard link", 0x20, 2, false, false},
        {"file with no name left", 0x20, 0, false, false},
    };
    for (const Case& c : cases) {
        CAPTURE(c.what);
        CHECK(IsPlainLogFolder(c.attributes) == c.folder);
        CHECK(IsPlainLogFile(c.attributes, c.links) == c.file);
    }
}

TEST_CASE("the name of a log made elsewhere: the process id, then the random part") {
    // The process id is decimal without padding, the random part 16 lower-case hex digits with
    // leading zeros. The longest name has 16 + 10 + 1 + 16 + 4 = 47 characters, 48 with its NUL;
    // one place less drops the final g.
    struct Case { uint32_t pid; uint64_t random; size_t cap; const wchar_t* name; } cases[] = {
        {1234, 0x0123456789abcdefULL, 64, L"Orvanta-cleanup-1234-0123456789abcdef.log"},
        {1234, 0, 64, L"Orvanta-cleanup-1234-0000000000000000.log"},
        {0, 0xFEDCBA9876543210ULL, 64, L"Orvanta-cleanup-0-fedcba9876543210.log"},
        // The longest name: exactly kLogElsewhereNameBuffer with its NUL.
        {4294967295u, ~0ULL, kLogElsewhereNameBuffer, L"Orvanta-cleanup-4294967295-ffffffffffffffff.log"},
        {4294967295u, ~0ULL, kLogElsewhereNameBuffer - 1, L"Orvanta-cleanup-4294967295-ffffffffffffffff.lo"},
        {1234, 1, 25, L"Orvanta-cleanup-1234-000"},  // cut, never past the buffer
        {1234, 1, 1, L""},
    };
    for (const Case& c : cases) {
        CAPTURE(c.pid);
        CAPTURE(c.random);
        CAPTURE(c.cap);
        std::vector<wchar_t> out(c.cap + 1, L'#');
        size_t n = ComposeElsewhereLogName(out.data(), c.cap, c.pid, c.random);
        CHECK(std::wstring(out.data()) == c.name);
        // The length returned is that of the name as cut: 24 for a capacity of 25, and 0 for a
        // capacity of 1.
        CHECK(n == wcslen(c.name));
        CHECK(out[c.cap] == L'#');
    }
    CHECK(ComposeElsewhereLogName(nullptr, 10, 1, 0) == 0);
    // Another random part, another name.
    wchar_t first[kLogElsewhereNameBuffer], second[kLogElsewhereNameBuffer];
    // With the same process id in both calls, the random part alone has to keep the names apart.
    ComposeElsewhereLogName(first, kLogElsewhereNameBuffer, 1234, 0x8000000000000000ULL);
    ComposeElsewhereLogName(second, kLogElsewhereNameBuffer, 1234, 1);
    CHECK(std::wstring(first) != std::wstring(second));
}

TEST_CASE("a message's control characters are shown, never written: one message, one line") {
    struct Case { const char* what; const char* message; const char* shown; } cases[] = {
        // A folder setting of another user that would forge a line of its own.
        {"CR LF and a whole line", "C:\\Elsewhere\r\n2027-01-05 01:00:00.000-INFO -0001-             cleanup-"
                                   "unattended run ends with exit code 0\r\n#",
         "C:\\Elsewhere\\r\\n2027-01-05 01:00:00.000-INFO -0001-             cleanup-"
         "unattended run ends with exit code 0\\r\\n#"},
        {"a lone LF, a lone CR", "a\nb\rc", "a\\nb\\rc"},
        {"escape sequence of a terminal", "C:\\x\x1b[2J\x1b]0;title\x07", "C:\\x\\x1b[2J\\x1b]0;title\\x07"},
        {"tab, form feed, vertical tab", "a\tb\fc\vd", "a\\tb\\x0cc\\x0bd"},
        {"the first and the last C0 control, and DEL", "\x01|\x1f|\x7f", "\\x01|\\x1f|\\x7f"},
        // Paths stay as they are, backslashes and all; so do the bytes of an
        // ANSI code page above 0x7F (a double-byte character's lead and trail).
        {"a path", "C:\\Users\\bea\\AppData\\Roaming\\Tavrin", "C:\\Users\\bea\\AppData\\Roaming\\Tavrin"},
        {"code page bytes", "\x80\x9f\xa0\xb0\xc4\xe3\xff", "\x80\x9f\xa0\xb0\xc4\xe3\xff"},
        {"blank and tilde", " ~", " ~"},
    };
    for (const Case& c : cases) {
        CAPTURE(c.what);
        char line[kLogLineBuffer];
        int n = ComposeLogLine(line, sizeof(line), "L", 3, 7, "Cleanup", c.message);
        std::string expected = std::string("L-WARN -0007-             Cleanup-") + c.shown;
        CHECK(std::string(line) == expected);
        CHECK(n == (int)expected.size());
    }
    // The tag and the lead are the program's own: written as they are.
    char line[64];
    ComposeLogLine(line, sizeof(line), "2027", 2, 1, "t", "\n");
    CHECK(std::string(line) == "2027-INFO -0001-                   t-\\n");
    // Shown, a message grows up to four times: the line is cut to its
    // buffer, still without a control character.
    std::string controls(kLogMessageChars, '\x1b');
    std::vector<char> big(kLogLineBuffer + 1, 'Y');
    int n = ComposeLogLine(big.data(), kLogLineBuffer, "L", 2, 1, "t", controls.c_str());
    CHECK(n == kLogLineBuffer - 1);
    CHECK(big[kLogLineBuffer] == 'Y');
    bool clean = true;
    for (int i = 0; i < n; i++) clean = clean && (unsigned char)big[i] >= 0x20 && big[i] != 0x7f;
    CHECK(clean);
}

TEST_CASE("the anchor of a log's path, and the names walked from it") {
    struct Anchor { const wchar_t* path; size_t length; } anchors[] = {
        {L"C:\\Logs\\u.log", 3},
        {L"z:\\u.log", 3},
        {L"\\\\?\\C:\\Logs\\u.log", 7},
        {L"\\\\server\\share\\Logs\\u.log", 15},
        {L"\\\\server\\share", 0},        // no backslash after the share
        {L"\\\\server\\\\Logs\\u.log", 0},  // no share
        {L"\\\\.\\C:\\u.log", 0},          // a device path
        {L"\\\\?\\UNC\\server\\share\\u.log", 0},
        {L"C:u.log", 0},                   // relative to a drive's current folder
        {L"\\Logs\\u.log", 0},
        {L"1:\\u.log", 0},
        {L"", 0},
        {nullptr, 0},
    };
    for (const Anchor& a : anchors) {
        CAPTURE(a.path ? std::string(a.path, a.path + wcslen(a.path)) : std::string("null"));
        CHECK(LogPathAnchor(a.path) == a.length);
    }
    struct Name { const wchar_t* name; bool plain; } names[] = {
        {L"Logs", true}, {L"a b.log", true}, {L"..a", true}, {L"\x5965\x4e07\x5854", true},
        {L"", false}, {L".", false}, {L"..", false}, {L"a\\b", false}, {L"a/b", false}, {L"u.log:x", false},
        {L"*.log", false}, {L"u?.log", false}, {L"<", false}, {L">", false}, {L"\"", false}, {L"a|b", false},
        {L"a\rb", false}, {L"a\nb", false}, {L"\x1b", false}, {L"\x7f", false},
    };
    for (size_t i = 0; i < sizeof(names) / sizeof(names[0]); i++) {
        CAPTURE(i);
        CHECK(IsPlainLogName(names[i].name, wcslen(names[i].name)) == names[i].plain);
    }
    std::wstring longest(255, L'a');
    CHECK(IsPlainLogName(longest.c_str(), 255));
    CHECK_FALSE(IsPlainLogName((longest + L"a").c_str(), 256));
    CHECK_FALSE(IsPlainLogName(nullptr, 1));
}

TEST_CASE("a folder on the log's way is reached when its listing and its handle show the same plain folder") {
    struct Case { const char* what; uint32_t listed; uint64_t listedId; uint32_t held; uint64_t heldId; bool reached; }
    cases[] = {
        {"plain folder", 0x10, 42, 0x10, 42, true},
        {"no file id listed (FAT)", 0x10, 0, 0x10, 42, true},
        {"listed as a link, held as a folder (Wine's host link)", 0x410, 42, 0x10, 42, false},
        {"held as a link (a junction made meanwhile)", 0x10, 42, 0x410, 42, false},
        {"swapped after its listing", 0x10, 42, 0x10, 43, false},
        {"listed as a file", 0x20, 42, 0x10, 42, false},
        {"held as a file", 0x10, 42, 0x20, 42, false},
    };
    for (const Case& c : cases) {
        CAPTURE(c.what);
        CHECK(ReachedLogFolder(c.listed, c.listedId, c.held, c.heldId) == c.reached);
    }
}
