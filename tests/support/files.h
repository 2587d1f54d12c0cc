// tests/support/ holds what the Windows test programs share, by topic:
// files.h (this file: files, folders, texts, host links), registry.h,
// processes.h (starting, waiting, ending and child modes), log_capture.h
// (the program's log), pauses.h (the program's pauses, shortened or
// recorded), pump.h (serving window messages), window.h (the main window as
// start-up makes it, GUI object counts), program_start.h (the real
// program's start-up), staging.h (a whole installed product with
// bystanders) and button_faces.h (the button faces' colours and hashes).
// doctest_main.cpp is the test programs' entry.
// Test code only; nothing here ships.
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
// Lines of a file split at CR LF (the line ends are checked elsewhere).
std::vector<std::string> ReadLines(const std::wstring& path);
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

// Copies a file of C:\bin (relative name, e.g. L"x64\\product_proc.exe") to
// dest, creating dest's folder.
bool CopyFromBin(const wchar_t* binName, const std::wstring& dest);

// Creates, below root, each entry of a list: a name ending in "\" is a
// folder; "<name>=<file of C:\bin>" is a copy of that file; any other name
// an empty file. Folders on the way are created.
bool Stage(const std::wstring& root, const std::vector<std::wstring>& entries);

// Entries for Stage of a folder that is listed in parts (one 16 KiB buffer
// of the listing holds some fifty names of 100 characters): count entries
// of 100-character names, every 40th from the 21st on a folder holding
// perFolder files more, so that a walk enters folders between two parts of
// a listing. The root given to Stage may have up to 57 characters (each
// path then fits in 259).
std::vector<std::wstring> ManyLongEntries(int count, int perFolder);

// An environment variable; empty when unset.
std::wstring GetEnv(const wchar_t* name);

std::string Narrow(const std::wstring& text);  // CP_ACP
std::wstring Wide(const std::string& text);    // CP_ACP

// Lines joined with "\n", so that a failed comparison shows them.
std::string Join(const std::vector<std::string>& lines);


// Under Wine: the host's path of a Windows path (empty when Wine gives none),
// and a host shell command run to its end (true when it exited with 0). A
// test does on the host what a program on Windows could do but Wine can't:
// turn a held or empty folder into a folder link (a host symbolic link).
std::string HostPath(const std::wstring& path);
bool HostShell(const std::string& command);

// A test's folder link, made on the host (Wine makes none from Windows code):
// link, in a folder that exists and naming nothing yet, becomes a host
// symbolic link whose text is target: a host path relative to the link's
// folder ("../canary"), or HostPath of a Windows path. Windows code then
// sees a folder link there when it leads to a folder, and nothing when it
// leads nowhere. The link's name is kept as given, a trailing blank or dot
// too.
bool MakeHostLink(const std::wstring& link, const std::string& target);
// Removes a test's folder tree on the host, the host links in it too (Wine
// can't remove them), never what they lead to; true when it is gone or was
// never there. A fixture with links starts with it, so that an earlier
// run's links go.
bool RemoveHostTree(const std::wstring& path);
}  // namespace ts
