#include "base/command_line_rules.h"

static bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t'; }

static wchar_t Lower(wchar_t c) { return c >= L'A' && c <= L'Z' ? (wchar_t)(c - L'A' + L'a') : c; }

// Whether the argument (length n, quotes already dropped) begins with the
// switch name (lower case) after its "/" or "-"; whole: and ends there.
static bool HasSwitchName(const wchar_t* argument, size_t n, const wchar_t* name, bool whole) {
    if (n < 2 || (argument[0] != L'/' && argument[0] != L'-')) return false;
    size_t i = 0;
    while (name[i] && i + 1 < n && Lower(argument[i + 1]) == name[i]) i++;
    return !name[i] && (!whole || i + 1 == n);
}

static bool IsSilentSwitch(const wchar_t* argument, size_t n) {
    return HasSwitchName(argument, n, L"s", true) || HasSwitchName(argument, n, L"quiet", true);
}

// Keeps the first unknown argument for the log, cut with "..." when long.
static void KeepUnknown(const wchar_t* argument, size_t n, CommandLine* out) {
    size_t room = kArgumentChars - 1;
    size_t kept = n <= room ? n : room - 3;
    for (size_t i = 0; i < kept; i++) out->unknown[i] = argument[i];
    if (kept < n)
        for (size_t i = 0; i < 3; i++) out->unknown[kept + i] = L'.';
    out->unknown[kept < n ? kept + 3 : kept] = 0;
}

static const wchar_t kLogSwitch[] = L"log=";
static const size_t kLogSwitchChars = 5;  // "/log="

// The file of /LOG=<file>: n characters of the argument in all, of which the
// buffer holds kept.
static void KeepLogFile(const wchar_t* argument, size_t n, size_t kept, CommandLine* out) {
    size_t length = n - kLogSwitchChars;
    size_t room = kLogFileChars - 1;
    size_t copied = kept - kLogSwitchChars;
    if (copied > room) copied = room;
    for (size_t i = 0; i < copied; i++) out->logFile[i] = argument[kLogSwitchChars + i];
    out->logFile[copied] = 0;
    out->logFileCut = length > room;
}

void ParseCommandLine(const wchar_t* commandLine, CommandLine* out) {
    out->mode = kRunInteractive;
    out->unknown[0] = 0;
    out->logFile[0] = 0;
    out->logFileCut = false;
    out->keepData = false;
    if (!commandLine) return;
    const wchar_t* p = commandLine;
    // The program's own name.
    if (*p == L'"') {
        p++;
        while (*p && *p != L'"') p++;
        if (*p) p++;
    } else {
        while (*p && !IsBlank(*p)) p++;
    }
    bool silent = false;
    bool unknown = false;
    // Long enough for "/LOG=" and a file one character longer than
    // logFile keeps, and to tell any switch from what is not one.
    wchar_t argument[kLogSwitchChars + kLogFileChars + 2];
    const size_t cap = sizeof(argument) / sizeof(argument[0]);
    for (;;) {
        while (IsBlank(*p)) p++;
        if (!*p) break;
        size_t n = 0;  // characters of the argument, counted past what the buffer keeps
        bool quoted = false;
        while (*p && (quoted || !IsBlank(*p))) {
            if (*p == L'"') {
                quoted = !quoted;
            } else {
                if (n < cap) argument[n] = *p;
                n++;
            }
            p++;
        }
        size_t kept = n < cap ? n : cap;
        if (n <= cap && IsSilentSwitch(argument, n)) {
            silent = true;
        } else if (n <= cap && HasSwitchName(argument, n, L"keepdata", true)) {
            out->keepData = true;
        } else if (n > kLogSwitchChars && HasSwitchName(argument, kept, kLogSwitch, false)) {
            KeepLogFile(argument, n, kept, out);
        } else if (!unknown) {
            unknown = true;
            KeepUnknown(argument, kept, out);  // the buffer holds more than the log keeps
        }
    }
    if (!silent) {
        out->unknown[0] = 0;
        return;
    }
    out->mode = unknown ? kRunBadArgument : kRunUnattended;
    if (!unknown) out->unknown[0] = 0;
}

bool ComposeCopySwitches(bool unattended, const wchar_t* logFile, bool keepData, wchar_t* out, size_t cap) {
    if (!out || cap == 0) return false;
    size_t length = 0;
    auto raw = [&](const wchar_t* text) {
        for (; *text; text++) {
            if (length + 1 < cap) out[length] = *text;
            length++;
        }
    };
    auto next = [&](const wchar_t* text) {
        if (length > 0) raw(L" ");
        raw(text);
    };
    bool quoteFree = true;
    if (unattended) next(L"/S");
    if (logFile && logFile[0]) {
        for (const wchar_t* c = logFile; *c; c++) quoteFree = quoteFree && *c != L'"';
        next(L"/LOG=\"");
        raw(logFile);
        raw(L"\"");
    }
    if (keepData) next(L"/KEEPDATA");
    if (!quoteFree || length >= cap) {
        out[0] = 0;
        return false;
    }
    out[length] = 0;
    return true;
}

unsigned long UnattendedExitCode(UnattendedEnd end) {
    switch (end) {
    case kEndNothingInstalled: return 0;
    case kEndGone: return 0;
    case kEndAtRestart: return 3010;    // ERROR_SUCCESS_REBOOT_REQUIRED
    case kEndLeftBehind: return 1603;   // ERROR_INSTALL_FAILURE
    case kEndBusy: return 1618;         // ERROR_INSTALL_ALREADY_RUNNING
    case kEndBadArgument: return 1639;  // ERROR_INVALID_COMMAND_LINE
    case kEndCopyUnsure: return 1603;
    }
    return 1603;
}

CopyEndVerdict JudgeCopyEnd(unsigned long copyExitCode, bool copyRunEnded) {
    static const UnattendedEnd kEnds[] = {kEndGone, kEndAtRestart, kEndLeftBehind, kEndBusy, kEndBadArgument};
    bool known = false;
    for (UnattendedEnd end : kEnds) known = known || UnattendedExitCode(end) == copyExitCode;
    if (!known) return kCopyEndUnknownCode;
    return copyRunEnded ? kCopyEndPassed : kCopyEndCutOff;
}
