/*
 * Small helpers for Windows tests over files, folders, the registry, processes, text conversion
 * and the lines of a log. Most keep no state and report failure through a false, empty or NULL
 * result rather than an error code. The layers build on each other: ReadLines splits what
 * ReadBytes returns, the typed registry setters go through SetValue, and RunAndWait waits on the
 * handle Start returns. The log readers take one line at a time and parse it afresh with Split.
 */
#include "support.h"

#include <tlhelp32.h>

#include <cstring>

namespace ts {

std::wstring BinDir() {
    wchar_t path[MAX_PATH];
    DWORD n = GetModuleFileNameW(NULL, path, MAX_PATH);
    std::wstring s(path, n);
    size_t slash = s.find_last_of(L'\\');
    return slash == std::wstring::npos ? s : s.substr(0, slash);
}

std::wstring BinPath(const wchar_t* name) { return BinDir() + L"\\" + name; }

// A missing file and an empty one both give an empty string. The wide sharing flags let a file be
// read while another process still holds it open for writing.
std::string ReadBytes(const std::wstring& path) {
    std::string data;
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
    // Empty data skips the write; put stays 0, equals the size, and the emptied file counts as
    // success.
    BOOL ok = data.empty() || WriteFile(f, data.data(), (DWORD)data.size(), &put, NULL);
    CloseHandle(f);
    return ok && put == data.size();
}

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

bool IsDir(const std::wstring& path) {
    DWORD a = GetFileAttributesW(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

bool MakeDirs(const std::wstring& path) {
    if (path.empty() || IsDir(path)) return true;
    size_t slash = path.find_last_of(L'\\');
    // Parents are made first, and the test on the slash stops at the drive: for "C:\a\b" the slash
    // is at 4, so "C:\a" is made, but there the slash is at 2 and "C:" is not tried. The parent's
    // result can be ignored because the last CreateDirectoryW fails without it.
    if (slash != std::wstring::npos && slash > 2) MakeDirs(path.substr(0, slash));
    return CreateDirectoryW(path.c_str(), NULL) || IsDir(path);
}

bool RemoveTree(const std::wstring& path) {
    DWORD a = GetFileAttributesW(path.c_str());
    if (a == INVALID_FILE_ATTRIBUTES) return true;
    // A junction or directory link is removed as a link and never entered, so the files it points
    // to stay.
    if (!(a & FILE_ATTRIBUTE_DIRECTORY) || (a & FILE_ATTRIBUTE_REPARSE_POINT)) {
        // DeleteFileW refuses a read-only file, so the attributes are cleared first.
        SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        if (a & FILE_ATTRIBUTE_DIRECTORY) return RemoveDirectoryW(path.c_str()) != 0;
        return DeleteFileW(path.c_str()) != 0;
    }
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW((path + L"\\*").c_str(), &fd);
    if (h != INVALID_HANDLE_VALUE) {
        do {
            if (!wcscmp(fd.cFileName, L".") || !wcscmp(fd.cFileName, L"..")) continue;
            // A child that stays is not reported here; it keeps the folder from being empty, so
            // the removal below fails and the false travels up.
            RemoveTree(path + L"\\" + fd.cFileName);
        } while (FindNextFileW(h, &fd));
        FindClose(h);
    }
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    return RemoveDirectoryW(path.c_str()) != 0 || !Exists(path);
}

static bool SetTime(const std::wstring& path, const FILETIME& ft) {
    // Without FILE_FLAG_BACKUP_SEMANTICS a directory cannot be opened, and folders could not be
    // dated.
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
    // FILETIME counts 100 ns units, 10,000,000 to the second. A negative offset lies in the past:
    // -3600 subtracts 36,000,000,000 units, one hour.
    v.QuadPart += offsetSeconds * 10000000LL;
    FILETIME ft;
    ft.dwLowDateTime = v.LowPart;
    ft.dwHighDateTime = v.HighPart;
    return SetTime(path, ft);
}

bool SetWriteTime(const std::wstring& path, WORD year, WORD month, WORD day) {
    SYSTEMTIME st;
    memset(&st, 0, sizeof(st));
    st.wYear = year;
    st.wMonth = month;
    st.wDay = day;
    // The time is taken as UTC; noon keeps the same calendar day in zones less than twelve hours
    // away.
    st.wHour = 12;
    FILETIME ft;
    if (!SystemTimeToFileTime(&st, &ft)) return false;
    return SetTime(path, ft);
}

std::wstring LogPath() {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    // GetTempPathW ends its result with a backslash, so none is added.
    return std::wstring(temp) + L"Tavrin\\Orvanta\\cleanup.log";
}

std::vector<std::string> ReadLines(const std::wstring& path) {
    std::vector<std::string> lines;
    std::string data = ReadBytes(path);
    size_t start = 0;
    while (start < data.size()) {
        // Only CR LF ends a line. "a\r\n\r\nb" gives "a", "" and "b", while a final CR LF adds no
        // empty line.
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

// A line reads "YYYY-MM-DD hh:mm:ss.mmm-LEVEL-tid-tag-message"; the lead
// field holds dashes of its own, so fields are counted from its end (23).
static bool Split(const std::string& line, std::string* level, std::string* tag, std::string* message) {
    if (line.size() < 24 || line[23] != '-') return false;
    size_t p = 24;
    if (line.size() < p + 6) return false;
    *level = line.substr(p, 5);
    // The level fills columns 24 to 28 and keeps any padding; the thread id starts at 30 and may
    // have any width, so its end is searched for.
    p += 6;
    size_t dash = line.find('-', p);
    if (dash == std::string::npos) return false;
    p = dash + 1;
    if (line.size() < p + 20) return false;
    // The tag is right-aligned in 20 columns and holds no "-".
    size_t end = line.find('-', p);
    // Only the first dash after the tag ends it, so the message may hold dashes itself.
    if (end == std::string::npos) return false;
    std::string t = line.substr(p, end - p);
    size_t first = t.find_first_not_of(' ');
    *tag = first == std::string::npos ? "" : t.substr(first);
    *message = line.substr(end + 1);
    return true;
}

std::string MessageOf(const std::string& line) {
    std::string l, t, m;
    // A line that does not parse comes back inside a marker, so a failed comparison shows its
    // text.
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

static bool SetValue(HKEY root, const wchar_t* key, const wchar_t* name, DWORD type, const void* data, DWORD size) {
    HKEY k;
    if (RegCreateKeyExW(root, key, 0, NULL, 0, KEY_ALL_ACCESS, NULL, &k, NULL) != ERROR_SUCCESS) return false;
    LONG r = RegSetValueExW(k, name, 0, type, (const BYTE*)data, size);
    RegCloseKey(k);
    return r == ERROR_SUCCESS;
}

bool SetString(HKEY root, const wchar_t* key, const wchar_t* name, const std::wstring& value) {
    // The size is in bytes and includes the terminating null: "abc" is stored as 8 bytes.
    return SetValue(root, key, name, REG_SZ, value.c_str(), (DWORD)((value.size() + 1) * sizeof(wchar_t)));
}
bool SetDword(HKEY root, const wchar_t* key, const wchar_t* name, DWORD value) {
    return SetValue(root, key, name, REG_DWORD, &value, sizeof(value));
}
bool SetBinary(HKEY root, const wchar_t* key, const wchar_t* name, const void* data, DWORD size) {
    return SetValue(root, key, name, REG_BINARY, data, size);
}
bool CreateKey(HKEY root, const wchar_t* key) {
    HKEY k;
    if (RegCreateKeyExW(root, key, 0, NULL, 0, KEY_ALL_ACCESS, NULL, &k, NULL) != ERROR_SUCCESS) return false;
    RegCloseKey(k);
    return true;
}
bool KeyExists(HKEY root, const wchar_t* key) {
    HKEY k;
    if (RegOpenKeyExW(root, key, 0, KEY_READ, &k) != ERROR_SUCCESS) return false;
    RegCloseKey(k);
    return true;
}
bool ValueExists(HKEY root, const wchar_t* key, const wchar_t* name) {
    HKEY k;
    if (RegOpenKeyExW(root, key, 0, KEY_READ, &k) != ERROR_SUCCESS) return false;
    LONG r = RegQueryValueExW(k, name, NULL, NULL, NULL, NULL);
    RegCloseKey(k);
    return r == ERROR_SUCCESS;
}
// RegDeleteKeyW refuses a key that has subkeys, so these go first. No result is returned;
// KeyExists tells whether the key went.
void DeleteTree(HKEY root, const wchar_t* key) {
    HKEY k;
    if (RegOpenKeyExW(root, key, 0, KEY_ALL_ACCESS, &k) != ERROR_SUCCESS) return;
    wchar_t name[256];
    for (;;) {
        DWORD len = 256;
        // Index 0 is asked for each time because every deletion moves the remaining subkeys down.
        if (RegEnumKeyExW(k, 0, name, &len, NULL, NULL, NULL, NULL) != ERROR_SUCCESS) break;
        std::wstring sub = std::wstring(key) + L"\\" + name;
        DeleteTree(root, sub.c_str());
        // A subkey that cannot be deleted would be found at index 0 forever, so the loop gives up.
        if (KeyExists(root, sub.c_str())) break;
    }
    RegCloseKey(k);
    RegDeleteKeyW(root, key);
}

HANDLE Start(const std::wstring& commandLine, const wchar_t* workDir) {
    STARTUPINFOW si;
    memset(&si, 0, sizeof(si));
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi;
    // CreateProcessW may write into its command line, so it gets a writable, null-terminated copy.
    // The caller must close the returned process handle.
    std::vector<wchar_t> cmd(commandLine.begin(), commandLine.end());
    cmd.push_back(0);
    if (!CreateProcessW(NULL, cmd.data(), NULL, NULL, FALSE, 0, NULL, workDir, &si, &pi)) return NULL;
    CloseHandle(pi.hThread);
    return pi.hProcess;
}

bool RunAndWait(const std::wstring& commandLine, DWORD timeoutMs, DWORD* exitCode, const wchar_t* workDir) {
    HANDLE p = Start(commandLine, workDir);
    if (!p) return false;
    bool ended = WaitForSingleObject(p, timeoutMs) == WAIT_OBJECT_0;
    // False means either a timeout or a program that never started; *exitCode is left untouched
    // only in the second case.
    if (!ended) TerminateProcess(p, 99);
    DWORD code = 0;
    GetExitCodeProcess(p, &code);
    if (exitCode) *exitCode = code;
    CloseHandle(p);
    return ended;
}

std::vector<DWORD> ProcessIds(const wchar_t* exeName) {
    std::vector<DWORD> ids;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return ids;
    PROCESSENTRY32W entry;
    memset(&entry, 0, sizeof(entry));
    entry.dwSize = sizeof(entry);
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
        // The idle process and the caller itself are left out, even when exeName is NULL and every
        // other process is listed.
        if (entry.th32ProcessID == 0 || entry.th32ProcessID == GetCurrentProcessId()) continue;
        if (!exeName || _wcsicmp(entry.szExeFile, exeName) == 0) ids.push_back(entry.th32ProcessID);
    }
    CloseHandle(snapshot);
    return ids;
}

std::wstring GetEnv(const wchar_t* name) {
    wchar_t buf[32768];
    DWORD n = GetEnvironmentVariableW(name, buf, 32768);
    // An unset variable, an empty one and one too long for the buffer all give an empty string.
    if (n == 0 || n >= 32768) return std::wstring();
    return std::wstring(buf, n);
}

std::string Narrow(const std::wstring& text) {
    int n = WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, NULL, 0, NULL, NULL);
    std::string s(n > 0 ? n : 1, '\0');
    WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, &s[0], n, NULL, NULL);
    // The length asked for with -1 counts the terminating null, which is cut off here; text after
    // an embedded null is lost.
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

}  // namespace ts
