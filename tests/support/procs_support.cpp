/*
 * Captures the program's log, lays out files and starts programs for a test, and keeps the
 * InstallDir registry value restorable. LogCapture relies on DropLoggers to close its file before
 * Entries() reads it, then attaches a new logger. InstallDirSetting notes the state of key and
 * value when constructed, and its destructor chooses from that what to undo. Stage builds a folder
 * tree from a list, using CopyFromBin for entries that name a source file.
 */
#include "procs_support.h"

#include <cstring>

#include "log/log.h"
#include "log_support.h"
#include "support.h"

namespace ts {

std::string Join(const std::vector<std::string>& lines) {
    std::string joined;
    // The last line gets its "\n" too; an empty list gives an empty string.
    for (const std::string& line : lines) joined += line + "\n";
    return joined;
}

LogCapture::LogCapture(const std::wstring& path) : path_(path) {
    DropLoggers();
    size_t slash = path.find_last_of(L'\\');
    if (slash != std::wstring::npos) MakeDirs(path.substr(0, slash));
    DeleteFileW(path.c_str());
    TheLogMgr().AddLogger(new FileLogger(Narrow(path).c_str(), true));
}

LogCapture::~LogCapture() { DropLoggers(); }

std::vector<LogEntry> LogCapture::Entries() {
    // Dropping the loggers closes the file, so the read below sees all lines. The file is kept, so
    // each call returns the lines from the start of the capture.
    DropLoggers();
    std::vector<LogEntry> entries;
    for (const std::string& line : ReadLines(path_)) {
        LogEntry e;
        e.level = LevelOf(line);
        e.tag = TagOf(line);
        e.message = MessageOf(line);
        entries.push_back(e);
    }
    TheLogMgr().AddLogger(new FileLogger(Narrow(path_).c_str(), true));
    return entries;
}

std::vector<std::string> LogCapture::Messages() {
    std::vector<std::string> messages;
    for (const LogEntry& e : Entries()) messages.push_back(e.message);
    return messages;
}

bool CopyFromBin(const wchar_t* binName, const std::wstring& dest) {
    size_t slash = dest.find_last_of(L'\\');
    if (slash != std::wstring::npos) MakeDirs(dest.substr(0, slash));
    return CopyFileW(BinPath(binName).c_str(), dest.c_str(), FALSE) != 0;
}

HANDLE StartRecorded(const std::wstring& exePath, const std::wstring& arguments) {
    std::wstring runs = exePath + L".runs";
    size_t before = ReadLines(runs).size();
    std::wstring commandLine = L"\"" + exePath + L"\"";
    if (!arguments.empty()) commandLine += L" " + arguments;
    HANDLE process = Start(commandLine);
    if (!process) return NULL;
    for (int i = 0; i < 200 && ReadLines(runs).size() == before; i++) Sleep(25);
    return process;
}

static const wchar_t kRecordKey[] = L"Software\\Tavrin\\Lumivane";

InstallDirSetting::InstallDirSetting() : keyExisted_(false), valueExisted_(false) {
    // Noted apart from the value, because a key without the value and no key at all are undone
    // differently.
    keyExisted_ = KeyExists(HKEY_LOCAL_MACHINE, kRecordKey);
    HKEY key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kRecordKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return;
    wchar_t data[1024];
    memset(data, 0, sizeof(data));
    // One character is held back and the buffer is zeroed, so data ends in a null even if the
    // stored string has none: 2048 - 2 = 2046 bytes, or 1023 characters.
    DWORD size = sizeof(data) - sizeof(wchar_t);
    DWORD type = 0;
    if (RegQueryValueExW(key, L"InstallDir", NULL, &type, (BYTE*)data, &size) == ERROR_SUCCESS &&
        type == REG_SZ) {
        valueExisted_ = true;
        old_ = data;
    }
    RegCloseKey(key);
}

InstallDirSetting::~InstallDirSetting() {
    // Three cases: an old value is written back; a key that was not there goes with everything
    // below it; a key that was there without the value loses just the value.
    if (valueExisted_) {
        SetString(HKEY_LOCAL_MACHINE, kRecordKey, L"InstallDir", old_);
    } else if (!keyExisted_) {
        DeleteTree(HKEY_LOCAL_MACHINE, kRecordKey);
    } else {
        Remove();
    }
}

bool InstallDirSetting::Set(const std::wstring& installDir) {
    return SetString(HKEY_LOCAL_MACHINE, kRecordKey, L"InstallDir", installDir);
}

void InstallDirSetting::Remove() {
    HKEY key;
    // Opened rather than created, so removing a value that has no key leaves no empty key behind.
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kRecordKey, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS) return;
    RegDeleteValueW(key, L"InstallDir");
    RegCloseKey(key);
}

// For example, "data\" makes a folder, "app\a.exe=x64\product_proc.exe" copies that file to
// app\a.exe, and "app\b.txt" makes an empty file. The first failure ends the work, and what was
// made before it stays.
bool Stage(const std::wstring& root, const std::vector<std::wstring>& entries) {
    if (!MakeDirs(root)) return false;
    for (const std::wstring& entry : entries) {
        if (!entry.empty() && entry.back() == L'\\') {
            if (!MakeDirs(root + L"\\" + entry.substr(0, entry.size() - 1))) return false;
            continue;
        }
        size_t equals = entry.find(L'=');
        // The name ends at the first "="; without one, equals is npos and substr takes the whole
        // entry.
        std::wstring path = root + L"\\" + entry.substr(0, equals);
        size_t slash = path.find_last_of(L'\\');
        if (!MakeDirs(path.substr(0, slash))) return false;
        bool ok = equals == std::wstring::npos ? WriteBytes(path, "")
                                               : CopyFromBin(entry.substr(equals + 1).c_str(), path);
        if (!ok) return false;
    }
    return true;
}

// A waitMs of 0 asks for the state without waiting.
bool Ended(HANDLE process, DWORD waitMs) { return WaitForSingleObject(process, waitMs) == WAIT_OBJECT_0; }

}  // namespace ts
