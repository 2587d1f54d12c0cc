// Windows-free answers to the questions about the system's version; the
// version itself is asked in system_info.cpp.
#pragma once

// True for system version 6.1 (Windows 7) and later; false for 6.0 and older
// and for a failed version query (0.0).
bool IsVersion7OrLater(unsigned long major, unsigned long minor);

// True for system version 6.0 (Windows Vista) and later; false for 5.x and
// for a failed version query (0.0).
bool IsVersionVistaOrLater(unsigned long major);

// The verb the launcher uses on a system of this version: "runas" above 5.1,
// none (null: the shell's default) otherwise.
const wchar_t* LaunchVerbForVersion(unsigned long major, unsigned long minor);
