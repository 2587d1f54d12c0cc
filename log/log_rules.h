// Windows-free parts of the log: level names, message cut, line layout and
// the age rule that decides whether an existing log file is continued.
#pragma once
#include <cstdarg>
#include <cstddef>
#include <cstdint>

const int kLogMessageChars = 16384;                 // longest message kept whole
const int kLogMessageBuffer = kLogMessageChars + 4; // room for "..." and the NUL
const int kLogLineBuffer = 32768;
const int kLogLeadBuffer = 24;                      // leading field: 23 chars + NUL
const uint32_t kLogMaxLines = 0x100000;             // lines before the file is emptied
const int64_t kSecondsPerDay = 86400;

// Five-character name of a level 0..6 ("INFO ", "ERROR", ...); "" for others.
const char* LogLevelName(int level);

// Formats a message into out (kLogMessageBuffer bytes). Texts longer than
// kLogMessageChars are cut to that many characters followed by "...".
void FormatLogMessage(char* out, const char* format, va_list args);

// Composes "lead-LEVEL-tid-tag-message" into out; null texts count as "".
// The message's control characters (C0 and DEL) are shown, not written: CR
// as \r, LF as \n, TAB as \t, any other as \x and two lower-case
// hexadecimal digits (ESC: \x1b); a backslash stays as it is. So a line
// holds no control character, whatever text from outside its message holds.
// Returns the length written (never more than cap - 1).
int ComposeLogLine(char* out, size_t cap, const char* lead, int level,
                   int threadId, const char* tag, const char* message);

// "YYYY-MM-DD hh:mm:ss.mmm" (23 characters) into out (kLogLeadBuffer bytes).
void FormatLogTimestamp(char* out, unsigned year, unsigned month, unsigned day,
                        unsigned hour, unsigned minute, unsigned second,
                        unsigned millisecond);

// Age rule for an existing log file. fileYear is the local year of its last
// write; fileSeconds is that local time turned into seconds since 1970 by the
// C library, and fileSecondsValid tells whether that conversion succeeded.
// Returns true when the file is continued, false when it is to be emptied.
bool LogContinuesExisting(int64_t nowSeconds, int fileYear,
                          bool fileSecondsValid, int64_t fileSeconds);

// The log is written only into what its own handle shows to be the thing
// expected; attributes and link count as the system reports them.
// A folder on the way to the log: a folder, and no link (reparse point).
bool IsPlainLogFolder(uint32_t attributes);
// The log file: no folder, no link, and one name only (a second hard link
// would let whoever made it aim the log at another file).
bool IsPlainLogFile(uint32_t attributes, uint32_t links);

// A folder on the way to a log file, reached one name at a time: its entry
// in the held folder above (the listing's attributes and file id) and its
// own handle show a plain folder, the same one (a listed id of 0: the file
// system gives none). A link, or an entry swapped after its listing, is no
// way to the log.
bool ReachedLogFolder(uint32_t listedAttributes, uint64_t listedId, uint32_t heldAttributes, uint64_t heldId);

// Where the way to a log file given as a full path starts: the length of
// its anchor, the only stretch opened by its path, backslash included: a drive's
// root ("C:\", also as "\\?\C:\") or a share's ("\\server\share\", both
// plain names). 0 when path starts with none of them.
size_t LogPathAnchor(const wchar_t* path);

// Whether the chars characters at name are one name a folder can hold and
// a walk opens by itself: 1 to 255 characters, not "." or "..", and no
// control character nor any of \ / : * ? " < > | (the last five would
// be patterns to a folder's listing).
bool IsPlainLogName(const wchar_t* name, size_t chars);

// The name of the log made in the temporary folder when the usual one is
// refused: "Orvanta-cleanup-<process id>-<random>.log", random written as
// sixteen lower-case hexadecimal digits. The caller gives 64 random bits, new
// for each attempt: a name anyone can foresee (the process id alone) could be
// taken first. Cut to fit out (cap characters with the NUL); returns the
// length. kLogElsewhereNameBuffer holds the longest name whole.
const size_t kLogElsewhereNameBuffer = 48;  // 16 + 10 + 1 + 16 + 4 characters and the NUL
size_t ComposeElsewhereLogName(wchar_t* out, size_t cap, uint32_t processId, uint64_t random);

// Called, when set, for the random bits of each name of the log made
// elsewhere instead of the system's generator (log/log.cpp), so that a test
// can foresee the names. Not set by the program.
extern uint64_t (*g_logElsewhereRandomHook)();
