#include "log_capture.h"

#include <windows.h>

#include <doctest/doctest.h>

#include <cstdlib>

#include "files.h"
#include "log/log.h"

namespace ts {

std::wstring LogPath() {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    // GetTempPathW ends its result with a backslash, so none is added before the first folder.
    return std::wstring(temp) + L"Tavrin\\Orvanta\\cleanup.log";
}

// The lead field holds dashes of its own, so fields are counted from its end (23).
static bool Split(const std::string& line, std::string* level, std::string* tag, std::string* message) {
    if (line.size() < 24 || line[23] != '-') return false;
    // The program shows a message's control characters as escapes: a line
    // that holds one was not written whole by it.
    for (unsigned char c : line)
        if (c < 0x20 || c == 0x7f) return false;
    size_t p = 24;
    if (line.size() < p + 6) return false;
    *level = line.substr(p, 5);
    p += 6;
    size_t dash = line.find('-', p);
    if (dash == std::string::npos) return false;
    p = dash + 1;
    if (line.size() < p + 20) return false;
    // The tag is right-aligned in 20 columns and holds no "-".
    size_t end = line.find('-', p);
    if (end == std::string::npos) return false;
    std::string t = line.substr(p, end - p);
    size_t first = t.find_first_not_of(' ');
    *tag = first == std::string::npos ? "" : t.substr(first);
    *message = line.substr(end + 1);
    return true;
}

bool IsLogLine(const std::string& line) {
    std::string l, t, m;
    return Split(line, &l, &t, &m);
}

// The lines of a log the program wrote, each checked to be well-formed: a
// line that is not fails the test.
static std::vector<std::string> CheckedLines(const std::wstring& path) {
    std::vector<std::string> lines = ReadLines(path);
    for (const std::string& line : lines) CHECK_MESSAGE(IsLogLine(line), "a malformed log line: " << line);
    return lines;
}

std::vector<std::string> LogMessages() {
    std::vector<std::string> out;
    for (const std::string& line : CheckedLines(LogPath())) out.push_back(MessageOf(line));
    return out;
}

int CountOf(const std::vector<std::string>& lines, const std::string& line) {
    int n = 0;
    for (const std::string& l : lines) n += l == line;
    return n;
}

int CountOf(const std::vector<LogEntry>& log, const std::string& tag, const std::string& message) {
    int n = 0;
    for (const LogEntry& l : log) n += l.tag == tag && l.message == message;
    return n;
}

// Time is counted in sleeps, so 250 ms gives looks at 0, 100 and 200 and a last one after 300.
// That last look catches lines written during the final sleep, and makes ms = 0 a single check.
bool WaitForLogLines(size_t n, unsigned long ms) {
    for (unsigned long waited = 0; waited < ms; waited += 100) {
        if (ReadLines(LogPath()).size() >= n) return true;
        Sleep(100);
    }
    return ReadLines(LogPath()).size() >= n;
}

std::string MessageOf(const std::string& line) {
    std::string l, t, m;
    return Split(line, &l, &t, &m) ? m : std::string("<unparsed:") + line + ">";
}

std::string TagOf(const std::string& line) {
    std::string l, t, m;
    return Split(line, &l, &t, &m) ? t : std::string();
}

std::string LevelOf(const std::string& line) {
    std::string l, t, m;
    return Split(line, &l, &t, &m) ? l : std::string();
}

// The time is cut out by column: 01:02:03.004 gives ((1 * 60 + 2) * 60 + 3) * 1000 + 4 = 3723004.
LogEntry ParseLogLine(const std::string& line) {
    LogEntry e;
    e.level = LevelOf(line);
    e.tag = TagOf(line);
    e.message = MessageOf(line);
    // "YYYY-MM-DD hh:mm:ss.mmm"
    e.msOfDay = line.size() > 23 ? ((atol(line.substr(11, 2).c_str()) * 60 + atol(line.substr(14, 2).c_str())) * 60 +
                                    atol(line.substr(17, 2).c_str())) * 1000 +
                                       atol(line.substr(20, 3).c_str())
                                 : -1;
    return e;
}

void ResetLogging() {
    // The loggers go first, since one that still has the file open could keep it from being
    // deleted.
    TheLogMgr().Reset();
    DeleteFileW(LogPath().c_str());
    InitLogging();
}

static void AddFileLogger(const std::wstring& path) {
    TheLogMgr().AddLogger(new FileLogger(path.c_str(), true));
}

LogCapture::LogCapture(const std::wstring& path) : path_(path) {
    TheLogMgr().Reset();
    size_t slash = path.find_last_of(L'\\');
    // A path without a backslash names no folder, so there is none to make.
    if (slash != std::wstring::npos) MakeDirs(path.substr(0, slash));
    DeleteFileW(path.c_str());
    AddFileLogger(path_);
}

LogCapture::~LogCapture() { Stop(); }

// This drops every logger of the manager, not just the one this capture added.
void LogCapture::Stop() { TheLogMgr().Reset(); }

std::vector<std::string> LogCapture::Lines() {
    TheLogMgr().Reset();
    std::vector<std::string> lines = CheckedLines(path_);
    AddFileLogger(path_);
    return lines;
}

std::vector<LogEntry> LogCapture::Entries() {
    std::vector<LogEntry> entries;
    for (const std::string& line : Lines()) entries.push_back(ParseLogLine(line));
    return entries;
}

std::vector<std::string> LogCapture::Messages() {
    std::vector<std::string> messages;
    for (const LogEntry& e : Entries()) messages.push_back(e.message);
    return messages;
}

}  // namespace ts
