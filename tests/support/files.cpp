#include "files.h"

#include <cstring>
#include <cwchar>

namespace ts {

std::wstring BinDir() {
    wchar_t path[MAX_PATH];
    DWORD n = GetModuleFileNameW(NULL, path, MAX_PATH);
    std::wstring s(path, n);
    size_t slash = s.find_last_of(L'\\');
    return slash == std::wstring::npos ? s : s.substr(0, slash);
}

std::wstring BinPath(const wchar_t* name) { return BinDir() + L"\\" + name; }

std::string ReadBytes(const std::wstring& path) {
    std::string data;
    // Sharing everything lets a file be read while another process still has it open for writing.
    HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           NULL, OPEN_EXISTING, 0, NULL);
    if (f == INVALID_HANDLE_VALUE) return data;
    char buf[65536];
    DWORD got = 0;
    while (ReadFile(f, buf, sizeof(buf), &got, NULL) && got > 0) data.append(buf, got);
    CloseHandle(f);
    return data;
}

bool WriteBytes(const std::wstring& path, const std::string& data) {
    HANDLE f = CreateFileW(path.c_str(), GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
    if (f == INVALID_HANDLE_VALUE) return false;
    DWORD put = 0;
    // Empty data skips the write; put stays 0, which equals the size, so the result is true.
    BOOL ok = data.empty() || WriteFile(f, data.data(), (DWORD)data.size(), &put, NULL);
    CloseHandle(f);
    return ok && put == data.size();
}

std::vector<std::string> ReadLines(const std::wstring& path) {
    std::vector<std::string> lines;
    std::string data = ReadBytes(path);
    size_t start = 0;
    // A CR LF at the end adds no empty line: after the last one start equals the size and the loop
    // ends. An empty line in the middle is kept.
    while (start < data.size()) {
        size_t end = data.find("\r\n", start);
        if (end == std::string::npos) {
            lines.push_back(data.substr(start));
            break;
        }
        lines.push_back(data.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

bool IsDir(const std::wstring& path) {
    DWORD a = GetFileAttributesW(path.c_str());
    // A missing path gives a value with all bits set, so the folder bit alone would take it for a
    // folder.
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

bool MakeDirs(const std::wstring& path) {
    if (path.empty() || IsDir(path)) return true;
    size_t slash = path.find_last_of(L'\\');
    // In C:\a the slash is at index 2, which ends the recursion before it tries to create the
    // drive.
    if (slash != std::wstring::npos && slash > 2) MakeDirs(path.substr(0, slash));
    return CreateDirectoryW(path.c_str(), NULL) || IsDir(path);
}

bool RemoveTree(const std::wstring& path) {
    DWORD a = GetFileAttributesW(path.c_str());
    if (a == INVALID_FILE_ATTRIBUTES) return true;
    // A folder link is removed itself and not entered, so what it points to stays.
    if (!(a & FILE_ATTRIBUTE_DIRECTORY) || (a & FILE_ATTRIBUTE_REPARSE_POINT)) {
        SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        if (a & FILE_ATTRIBUTE_DIRECTORY) return RemoveDirectoryW(path.c_str()) != 0;
        return DeleteFileW(path.c_str()) != 0;
    }
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW((path + L"\\*").c_str(), &fd);
    if (h != INVALID_HANDLE_VALUE) {
        do {
            if (!wcscmp(fd.cFileName, L".") || !wcscmp(fd.cFileName, L"..")) continue;
            // A failure below isn't passed up, but it leaves the folder non-empty, so removing the
            // folder fails in turn.
            RemoveTree(path + L"\\" + fd.cFileName);
        } while (FindNextFileW(h, &fd));
        // An open search would keep the folder from going away.
        FindClose(h);
    }
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    return RemoveDirectoryW(path.c_str()) != 0 || !Exists(path);
}

static bool SetTime(const std::wstring& path, const FILETIME& ft) {
    // FILE_FLAG_BACKUP_SEMANTICS is what lets CreateFileW open a folder too.
    HANDLE f = CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, NULL);
    if (f == INVALID_HANDLE_VALUE) return false;
    BOOL ok = SetFileTime(f, NULL, NULL, &ft);
    CloseHandle(f);
    return ok != 0;
}

bool SetAgeOffset(const std::wstring& path, long long offsetSeconds) {
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    ULARGE_INTEGER v;
    v.LowPart = now.dwLowDateTime;
    v.HighPart = now.dwHighDateTime;
    // File times count steps of 100 ns, 10,000,000 a second: -60 goes 600,000,000 steps back, the
    // unsigned sum wrapping to the right value.
    v.QuadPart += offsetSeconds * 10000000LL;
    FILETIME ft;
    ft.dwLowDateTime = v.LowPart;
    ft.dwHighDateTime = v.HighPart;
    return SetTime(path, ft);
}

bool SetWriteTime(const std::wstring& path, WORD year, WORD month, WORD day) {
    SYSTEMTIME st = {};
    st.wYear = year;
    st.wMonth = month;
    st.wDay = day;
    // At noon UTC the date is the same in time zones from 12 hours behind to 11 ahead.
    st.wHour = 12;
    FILETIME ft;
    if (!SystemTimeToFileTime(&st, &ft)) return false;
    return SetTime(path, ft);
}

bool CopyFromBin(const wchar_t* binName, const std::wstring& dest) {
    size_t slash = dest.find_last_of(L'\\');
    if (slash != std::wstring::npos) MakeDirs(dest.substr(0, slash));
    return CopyFileW(BinPath(binName).c_str(), dest.c_str(), FALSE) != 0;
}

bool Stage(const std::wstring& root, const std::vector<std::wstring>& entries) {
    if (!MakeDirs(root)) return false;
    for (const std::wstring& entry : entries) {
        if (!entry.empty() && entry.back() == L'\\') {
            if (!MakeDirs(root + L"\\" + entry.substr(0, entry.size() - 1))) return false;
            continue;
        }
        size_t equals = entry.find(L'=');
        // Without an equals sign the position is npos, and substr then takes the whole entry.
        std::wstring path = root + L"\\" + entry.substr(0, equals);
        size_t slash = path.find_last_of(L'\\');
        if (!MakeDirs(path.substr(0, slash))) return false;
        bool ok = equals == std::wstring::npos ? WriteBytes(path, "")
                                               : CopyFromBin(entry.substr(equals + 1).c_str(), path);
        if (!ok) return false;
    }
    return true;
}

// A name of 100 characters: "<kind><number>-" and a filling.
static std::wstring LongName(wchar_t kind, int number) {
    wchar_t head[16];
    swprintf(head, 16, L"%c%04d-", kind, number);
    std::wstring name = head;
    name.resize(100, L'x');
    return name;
}

std::vector<std::wstring> ManyLongEntries(int count, int perFolder) {
    std::vector<std::wstring> entries;
    for (int i = 0; i < count; i++) {
        // False for 20, 60, 100 and so on. Those become folders, each listed before its own files,
        // which come on top of count.
        if (i % 40 != 20) {
            entries.push_back(LongName(L'f', i));
            continue;
        }
        std::wstring folder = LongName(L'd', i) + L"\\";
        entries.push_back(folder);
        for (int j = 0; j < perFolder; j++) entries.push_back(folder + LongName(L'f', j));
    }
    return entries;
}

std::wstring GetEnv(const wchar_t* name) {
    wchar_t buf[32768];
    DWORD n = GetEnvironmentVariableW(name, buf, 32768);
    // When the buffer is too small the return value is the size needed, not a length, so it can't
    // be used to build the text.
    if (n == 0 || n >= 32768) return std::wstring();
    return std::wstring(buf, n);
}

std::string Narrow(const std::wstring& text) {
    // With -1 the count includes the NUL, which the resize below cuts off again. If the count is
    // 0, the second call writes nothing and the text comes out empty.
    int n = WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, NULL, 0, NULL, NULL);
    std::string s(n > 0 ? n : 1, '\0');
    WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, &s[0], n, NULL, NULL);
    s.resize(strlen(s.c_str()));
    return s;
}

std::wstring Wide(const std::string& text) {
    int n = MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, NULL, 0);
    std::wstring s(n > 0 ? n : 1, L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, &s[0], n);
    s.resize(wcslen(s.c_str()));
    return s;
}

std::string Join(const std::vector<std::string>& lines) {
    std::string joined;
    for (const std::string& line : lines) joined += line + "\n";
    return joined;
}


std::string HostPath(const std::wstring& path) {
    typedef char*(CDECL * UnixNameFn)(const wchar_t*);
    UnixNameFn unixName =
        (UnixNameFn)(void*)GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name");
    if (!unixName) return "";
    char* name = unixName(path.c_str());
    if (!name) return "";
    std::string result = name;
    // Wine allocates the name on the process heap and leaves freeing it to the caller, so it is
    // copied first.
    HeapFree(GetProcessHeap(), 0, name);
    return result;
}

// A helper's reason for failing, on the standard error (the test's output).
static void Say(const std::string& text) {
    std::string line = text + "\n";
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), line.data(), (DWORD)line.size(), &written, NULL);
}

bool HostShell(const std::string& command) {
    // Wine starts a host program given by its host path, but gives no
    // handle to wait for: the command writes its exit status into a file,
    // which is awaited. /bin/sh takes the command as one argument in double
    // quotes (the command uses single quotes only). A failure says why on
    // the standard error: the bare false of a helper names nothing.
    static int count = 0;
    wchar_t temp[MAX_PATH] = {};
    DWORD tempLength = GetTempPathW(MAX_PATH, temp);
    if (tempLength == 0 || tempLength >= MAX_PATH) {
        Say("HostShell: no temporary folder (error " + std::to_string(GetLastError()) + ")");
        return false;
    }
    DWORD attributes = GetFileAttributesW(temp);
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        Say("HostShell: the temporary folder " + Narrow(temp) + ", where the status file goes, is missing");
        return false;
    }
    std::wstring status = std::wstring(temp) + L"hostshell-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                          std::to_wstring(++count) + L".status";
    DeleteFileW(status.c_str());
    std::string hostStatus = HostPath(status);
    if (hostStatus.empty()) {
        Say("HostShell: no host path for the status file " + Narrow(status));
        return false;
    }
    std::wstring line = L"\\\\?\\unix\\bin\\sh -c \"(" + Wide(command) + L"); echo $? > '" + Wide(hostStatus) +
                        L".part' && mv '" + Wide(hostStatus) + L".part' '" + Wide(hostStatus) + L"'\"";
    STARTUPINFOW si = {};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessW(NULL, &line[0], NULL, NULL, FALSE, 0, NULL, NULL, &si, &pi)) {
        Say("HostShell: /bin/sh did not start (error " + std::to_string(GetLastError()) + "): " + command);
        return false;
    }
    if (pi.hThread) CloseHandle(pi.hThread);
    if (pi.hProcess) CloseHandle(pi.hProcess);
    for (int i = 0; i < 600 && !Exists(status); i++) Sleep(100);
    std::string code = ReadBytes(status);
    DeleteFileW(status.c_str());
    if (code == "0\n") return true;
    if (code.empty())
        Say("HostShell: no status file " + hostStatus + " after 60 s: " + command);
    else
        Say("HostShell: exit code " + code.substr(0, code.find('\n')) + " of: " + command);
    return false;
}

// Host paths go into the shell command in single quotes.
static bool Quotable(const std::string& text) { return !text.empty() && text.find('\'') == std::string::npos; }

bool MakeHostLink(const std::wstring& link, const std::string& target) {
    size_t slash = link.find_last_of(L'\\');
    if (slash == std::wstring::npos || slash + 1 == link.size()) return false;
    // The folder's host path and the name as it is: turning the whole path
    // would drop a trailing blank or dot of the name, as Windows does at a
    // path's end.
    std::string folder = HostPath(link.substr(0, slash));
    std::string name = Narrow(link.substr(slash + 1));
    if (!Quotable(folder) || !Quotable(name) || !Quotable(target)) return false;
    // -T: never a link inside a folder that is already there.
    return HostShell("ln -sT '" + target + "' '" + folder + "/" + name + "'");
}

bool RemoveHostTree(const std::wstring& path) {
    std::wstring tree = path;
    while (!tree.empty() && tree.back() == L'\\') tree.pop_back();
    if (tree.size() <= 3) {
        Say("RemoveHostTree: " + Narrow(path) + " is a drive's root, never removed");
        return false;
    }
    // Wine turns a path whose folder exists; one whose folder is missing
    // names nothing.
    std::string host = HostPath(tree);
    if (host.empty()) {
        if (!Exists(tree)) return true;
        Say("RemoveHostTree: " + Narrow(tree) + " is there but has no host path");
        return false;
    }
    if (!Quotable(host)) {
        Say("RemoveHostTree: the host path " + host + " can't be quoted");
        return false;
    }
    if (!HostShell("rm -rf '" + host + "'")) {
        Say("RemoveHostTree: rm -rf of " + host + " failed (above)");
        return false;
    }
    if (Exists(tree)) {
        Say("RemoveHostTree: " + Narrow(tree) + " is still there after rm -rf");
        return false;
    }
    return true;
}
}  // namespace ts
