// The one place that asks the running system what it is: its version (for
// the hosted network and the launcher's verb) and whether this 32-bit
// program runs on 64-bit Windows.
#pragma once

// True on Windows 7 (6.1) and later.
bool IsWindows7OrLater();

// True on Windows Vista (6.0) and later; false on Windows XP, whose profiles
// hold "Application Data" and "Start Menu" instead of "AppData".
bool IsWindowsVistaOrLater();

// True when this program runs as a 32-bit process on 64-bit Windows; false
// as well where the system lacks the question (Windows XP before SP2).
bool RunsUnderWow64();

// The verb the launcher starts programs with on this system (see
// LaunchVerbForVersion); null for the shell's default.
const wchar_t* LaunchVerb();
