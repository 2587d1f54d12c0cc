// The folder guard, asked before every folder deletion: a wrong folder value
// (a user's documents, a profile, Program Files, the Windows folder, ...) must
// never take a system or shell folder, or a folder above one, with it.
//
// Protected are the folders as the system resolves them at the time of the
// question: the Windows and system folders, both Program Files and their
// Common Files (the 32-bit ones and, for a 32-bit program on 64-bit Windows,
// the native ones named by ProgramW6432 and CommonProgramW6432), the all-users
// data folder, the folder holding the profiles, every profile of ProfileList
// and the default and all-users ones, and the user's and all users' desktop,
// documents, application data (roaming and local), Start Menu, Programs,
// Startup, fonts and temporary folder. A folder that can't be resolved
// protects nothing and blocks nothing. A folder below a protected one (such
// as Program Files\Tavrin\Lumivane) may go.
#pragma once
#include <windows.h>

#include <cstddef>

#include "uninstall/folder_guard_rules.h"

// The canonical form of path into out (cap characters): the system's full
// path; long names instead of short (8.3) ones for its longest leading part
// that exists, the rest kept as written; tidied (TidyFolderPath: one "\"
// between components, none at the end, trailing dots and blanks dropped);
// then upper-cased with the system's case mapping (CharUpperBuffW), so that
// two canonical forms compare unit by unit without regard to case.
// False when path has none (see TidyFolderPath) or it does not fit.
bool CanonicalFolderPath(const wchar_t* path, wchar_t* out, size_t cap);

// The verdict for path: its canonical form against every protected folder's,
// and, where path exists, its identity against the identities of every
// protected folder and of each folder above one (so that a link, a junction,
// a substituted drive or another spelling leading to a protected folder is
// recognised too). decidingFolder (optional, kGuardPathChars characters)
// receives the protected folder that decides, as the system names it; it is
// emptied when path is allowed or unclear.
FolderVerdict JudgeFolderPath(const wchar_t* path, wchar_t* decidingFolder);

// True when the folder at path may be deleted. A refusal logs one ERROR line,
// tag "Cleanup", naming the path and why:
//   "refuse to delete <path>: it is the protected folder <folder>"
//   "refuse to delete <path>: it holds the protected folder <folder>"
//   "refuse to delete <path>: no plain full path for it"
// and the caller then deletes nothing and logs its own failure line.
bool FolderGuardAllows(const wchar_t* path);
