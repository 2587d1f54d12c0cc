#include "base/command_line_rules.h"

static bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t'; }

static wchar_t Lower(wchar_t c) { return c >= L'A' && c <= L'Z' ? (wchar_t)(c - L'A' + L'a') : c; }

// Whether the argument (length n, quotes already dropped) is the silent switch.
static bool IsSilentSwitch(const wchar_t* argument, size_t n) {
    static const wchar_t* const kNames[] = {L"s", L"quiet"};
    if (n < 2 || (argument[0] != L'/' && argument[0] != L'-')) return false;
    for (size_t k = 0; k < sizeof(kNames) / sizeof(kNames[0]); k++) {
        const wchar_t* name = kNames[k];
        size_t i = 0;
        while (name[i] && i + 1 < n && Lower(argument[i + 1]) == name[i]) i++;
        if (!name[i] && i + 1 == n) return true;
    }
    return false;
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

void ParseCommandLine(const wchar_t* commandLine, CommandLine* out) {
    out->mode = kRunInteractive;
    out->unknown[0] = 0;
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
    wchar_t argument[kArgumentChars * 4];  // long enough to tell any switch from what is not one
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
