#include "uninstall/process_ops.h"

#include <tlhelp32.h>

#include "base/code_page.h"
#include "base/holders.h"
#include "base/log_texts.h"
#include "base/text_rules.h"
#include "log/log.h"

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
    ScopedHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot.IsSet()) return false;

    // The name as the log shows it; a name too long for the buffer is cut at
    // a character boundary by the conversion.
    char narrowName[260] = {};
    WideToAnsi(name, narrowName, sizeof(narrowName));

    // Only the whole file name counts: "MyOrvanta.exe" is someone else's.
    wchar_t wanted[kExeNameChars];
    bool canMatch = name && name[0] && ToUpperName(name, wanted);

    // Every match is tried: one that can't be opened (another user's, or a
    // protected process) must not keep the others running.
    bool allEnded = true;
    PROCESSENTRY32W entry = {};
    entry.dwSize = sizeof(entry);
    BOOL have = Process32FirstW(snapshot.Get(), &entry);
    while (have) {
        wchar_t running[kExeNameChars];
        if (canMatch && ToUpperName(entry.szExeFile, running) && CompareOrdinal(running, wanted) == 0 &&
            entry.th32ProcessID != 0 &&
            entry.th32ProcessID != GetCurrentProcessId()) {
            ScopedHandle process(OpenProcess(PROCESS_TERMINATE, FALSE, entry.th32ProcessID));
            if (!process.IsSet() || !TerminateProcess(process.Get(), 4)) {
                allEnded = false;
            } else {
                // The handle carries the terminate right alone, so this wait
                // returns at once; the process finishes ending on its own.
                WaitForSingleObject(process.Get(), INFINITE);
            }
        }
        have = Process32NextW(snapshot.Get(), &entry);
    }

    LogInfo(kTagTerminate, allEnded ? kLogTerminateOk : kLogTerminateFailed, narrowName);
    return allEnded;
}
