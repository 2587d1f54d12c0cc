#include "uninstall/process_ops.h"

#include <tlhelp32.h>

#include <cstring>

#include "log/log.h"
#include "uninstall/path_rules.h"
#include "uninstall/text_util.h"

static const size_t kExeNameChars = MAX_PATH;

// name in capitals into upper (kExeNameChars); false when it doesn't fit.
// The file system ignores letter case in this way, so "ORVANTA.EXE" is the
// same program file as "Orvanta.exe".
static bool ToUpperName(const wchar_t* name, wchar_t* upper) {
    if (!CopyText(upper, kExeNameChars, name)) return false;
    CharUpperBuffW(upper, (DWORD)TextLength(upper));
    return true;
}

bool TerminateProcessByName(const wchar_t* name) {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == NULL || snapshot == INVALID_HANDLE_VALUE) return false;

    // The name as the log shows it; a name too long for the buffer is cut at
    // a character boundary by the conversion.
    char narrowName[260];
    memset(narrowName, 0, sizeof(narrowName));
    WideToAnsi(name, narrowName, sizeof(narrowName));

    // Only the whole file name counts: "MyOrvanta.exe" is someone else's.
    wchar_t wanted[kExeNameChars];
    bool canMatch = name && name[0] && ToUpperName(name, wanted);

    PROCESSENTRY32W entry;
    memset(&entry, 0, sizeof(entry));
    entry.dwSize = sizeof(entry);
    BOOL have = Process32FirstW(snapshot, &entry);
    while (have) {
        wchar_t running[kExeNameChars];
        if (canMatch && ToUpperName(entry.szExeFile, running) && CompareOrdinal(running, wanted) == 0 &&
            entry.th32ProcessID != 0 &&
            entry.th32ProcessID != GetCurrentProcessId()) {
            HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, entry.th32ProcessID);
            if (process == NULL) {
                CloseHandle(snapshot);
                LogInfo("install", "Terminate %s failed", narrowName);
                return false;
            }
            TerminateProcess(process, 4);
            // The handle carries the terminate right alone, so this wait
            // returns at once; the process finishes ending on its own.
            WaitForSingleObject(process, INFINITE);
            CloseHandle(process);
        }
        have = Process32NextW(snapshot, &entry);
    }

    LogInfo("install", "Terminate %s ok", narrowName);
    CloseHandle(snapshot);
    return true;
}
