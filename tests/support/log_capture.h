// The program's log as the tests read it: the log file's place, the fields
// of a line, a capture of the lines into a file of the test's own, and a
// fresh start of the program's own logging.
#pragma once
#include <string>
#include <vector>

namespace ts {

// The program's log file: %TEMP%\Tavrin\Orvanta\cleanup.log.
std::wstring LogPath();

// Fields of a line "YYYY-MM-DD hh:mm:ss.mmm-LEVEL-tid-tag-message". A line
// that does not parse, or holds a control character (the program shows
// those of a message as escapes), gives "<unparsed:line>" as its message and
// empty level and tag; IsLogLine says whether it parses. LogMessages and
// LogCapture's readers fail the test on such a line.
bool IsLogLine(const std::string& line);
std::string MessageOf(const std::string& line);
std::string TagOf(const std::string& line);
std::string LevelOf(const std::string& line);

struct LogEntry {
    std::string level;  // five characters, e.g. "INFO "
    std::string tag;
    std::string message;
    long msOfDay;  // the time of the line, in milliseconds since midnight; -1 when unparsed
};
LogEntry ParseLogLine(const std::string& line);

// The messages of the program's log file (LogPath()), in order.
std::vector<std::string> LogMessages();

// How many of lines are exactly line.
int CountOf(const std::vector<std::string>& lines, const std::string& line);
// How many entries have that tag and message.
int CountOf(const std::vector<LogEntry>& log, const std::string& tag, const std::string& message);

// Waits up to ms for the program's log file to hold at least n lines (a
// program this one started writes to it too); false when it does not.
bool WaitForLogLines(size_t n, unsigned long ms);

// A fresh program log: every logger dropped (TheLogMgr().Reset()), the log
// file deleted, and InitLogging run again.
void ResetLogging();

// Sends the program's log to a file of its own (emptied first) for the life
// of the object; the log manager is left without loggers afterwards.
class LogCapture {
public:
    explicit LogCapture(const std::wstring& path);
    ~LogCapture();
    // Every line written so far, in order. Closes the file to read it; later
    // lines go to a fresh logger on the same file.
    std::vector<std::string> Lines();
    std::vector<LogEntry> Entries();
    // The messages of Entries() alone.
    std::vector<std::string> Messages();
    // Ends the capture early (the file stays for reading).
    void Stop();
    const std::wstring& Path() const { return path_; }

private:
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;
    std::wstring path_;
};

}  // namespace ts
