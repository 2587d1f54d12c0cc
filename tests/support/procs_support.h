// Helpers for the tests of process termination and component unregistration:
// capturing the program's log lines, and copies of the fixtures running under
// product file names.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

#include "log_support.h"

namespace ts {

struct LogEntry {
    std::string level;  // five characters, e.g. "INFO "
    std::string tag;
    std::string message;
};

// Sends the program's log to a file of its own (emptied first) for the life
// of the object; the log manager is left without loggers afterwards.
class LogCapture {
public:
    explicit LogCapture(const std::wstring& path);
    ~LogCapture();
    // Every line written so far, in order. Closes the file to read it; later
    // lines go to a fresh logger on the same file.
    std::vector<LogEntry> Entries();
    // The messages of Entries() alone.
    std::vector<std::string> Messages();

private:
    std::wstring path_;
};

// Lines joined with "\n", so that a failed comparison shows them.
std::string Join(const std::vector<std::string>& lines);

// Copies a file of C:\bin (relative name, e.g. L"x64\\product_proc.exe") to
// dest, creating dest's folder.
bool CopyFromBin(const wchar_t* binName, const std::wstring& dest);

// Starts exePath with arguments and waits until it has recorded its start in
// "<exePath>.runs" (the product_proc fixture does so first thing). Returns the
// process handle (caller closes) or NULL.
HANDLE StartRecorded(const std::wstring& exePath, const std::wstring& arguments = L"");

// The product's InstallDir value (HKLM\Software\Tavrin\Lumivane) under a
// test's control; what was there before is put back at the end.
class InstallDirSetting {
public:
    InstallDirSetting();
    ~InstallDirSetting();
    bool Set(const std::wstring& installDir);
    void Remove();

private:
    bool keyExisted_;
    bool valueExisted_;
    std::wstring old_;
};

// Creates, below root, each entry of a list: a name ending in "\" is a
// folder; "<name>=<file of C:\bin>" is a copy of that file; any other name
// an empty file. Folders on the way are created.
bool Stage(const std::wstring& root, const std::vector<std::wstring>& entries);

// True when the process has ended within waitMs.
bool Ended(HANDLE process, DWORD waitMs);

}  // namespace ts
