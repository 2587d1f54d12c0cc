// Windows-free decisions of the uninstall sequence: which old program to
// stop, how often a step is tried, and the paths it composes. Buffers are
// fixed and never overrun: a path that does not fit is refused, never cut.
// The tests of paths themselves live in base/path_rules.h.
#pragma once
#include <cstddef>

// The last version whose main program still ran as "Lumivane.exe".
extern const wchar_t kOldMainProgramLastVersion[];  // L"0.9.36.240"

// A dotted version of one to four decimal parts ("1.0", "0.9.36.240") into
// parts; parts left out count as 0. False (parts unspecified) for anything
// else: empty, letters, blanks, signs, an empty part, more than four parts,
// or a part of more than nine digits.
bool ParseDottedVersion(const wchar_t* text, unsigned long parts[4]);

// True when "Lumivane.exe" must be stopped: the version could not be read or
// parsed, or it is, part by part, at most the last old version.
bool StopsOldMainProgram(bool versionRead, const wchar_t* version);

// Calls attempt(context) until it returns true, at most maxCalls times.
// afterFailure(context), when given, runs after every failed call, the last
// one included. Returns true when a call succeeded; *calls (optional)
// receives the number of calls made.
bool RetryUntilTrue(int maxCalls, bool (*attempt)(void*), void (*afterFailure)(void*),
                    void* context, int* calls);

// The application-data sub-folder: appData + "\Tavrin\Lumivane" into folder
// (cap characters). Refused (false, folder untouched) when appData is empty,
// not absolute, or the result does not fit.
bool ComposeAppDataFolder(const wchar_t* appData, wchar_t* folder, size_t cap);

// A shortcut or program-group candidate: folder + "\" + name + extension into
// out (cap bytes, narrow text). Refused (false, out untouched) when the folder
// is empty or not absolute, when the name is empty or holds a wildcard (the
// replacement of a character the code page lacks), or when it does not fit.
bool ComposeShortcutCandidate(const char* folder, const char* name, const char* extension,
                              char* out, size_t cap);
