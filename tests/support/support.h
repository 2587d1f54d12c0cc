// Helpers for the Windows test programs: files, registry, processes and the
// program's own log. Test code only; nothing here ships.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

namespace ts {

// Folder holding the test programs, cleanup.exe and the fixtures (C:\bin).
std::wstring BinDir();
std::wstring BinPath(const wchar_t* name);

// Whole file as bytes; empty when it cannot be read.
std::string ReadBytes(const std::wstring& path);
bool WriteBytes(const std::wstring& path, const std::string& data);
bool Exists(const std::wstring& path);
bool IsDir(const std::wstring& path);
// Creates every missing folder of path.
bool MakeDirs(const std::wstring& path);
// Removes a folder tree (clearing read-only attributes); true when gone.
bool RemoveTree(const std::wstring& path);
// Sets the last-write time of path to now + offsetSeconds (may be negative).
bool SetAgeOffset(const std::wstring& path, long long offsetSeconds);
// Sets the last-write time to the given UTC calendar time.
bool SetWriteTime(const std::wstring& path, WORD year, WORD month, WORD day);

// The program's log file: %TEMP%\Tavrin\Orvanta\cleanup.log.
std::wstring LogPath();
// Lines of a file split at CR LF (the line ends are checked elsewhere).
std::vector<std::string> ReadLines(const std::wstring& path);
// Message part of a log line (after the fifth "-" field separator).
std::string MessageOf(const std::string& line);
std::string TagOf(const std::string& line);
std::string LevelOf(const std::string& line);

// Registry helpers (no view flag: the 32-bit view for a 32-bit test).
bool SetString(HKEY root, const wchar_t* key, const wchar_t* name, const std::wstring& value);
bool SetDword(HKEY root, const wchar_t* key, const wchar_t* name, DWORD value);
bool SetBinary(HKEY root, const wchar_t* key, const wchar_t* name, const void* data, DWORD size);
bool CreateKey(HKEY root, const wchar_t* key);
bool KeyExists(HKEY root, const wchar_t* key);
bool ValueExists(HKEY root, const wchar_t* key, const wchar_t* name);
void DeleteTree(HKEY root, const wchar_t* key);

// Starts a program, waits up to timeoutMs; returns false on timeout or
// failure to start (the process is then killed). exitCode receives its code.
bool RunAndWait(const std::wstring& commandLine, DWORD timeoutMs, DWORD* exitCode,
                const wchar_t* workDir = nullptr);
// Starts a program without waiting; returns its process handle (caller closes).
HANDLE Start(const std::wstring& commandLine, const wchar_t* workDir = nullptr);

// Ids of the running processes whose file name equals exeName (any case),
// or of every process when exeName is null; this process never included.
std::vector<DWORD> ProcessIds(const wchar_t* exeName);

// Environment variable helpers.
std::wstring GetEnv(const wchar_t* name);

std::string Narrow(const std::wstring& text);  // CP_ACP
std::wstring Wide(const std::string& text);    // CP_ACP

}  // namespace ts
