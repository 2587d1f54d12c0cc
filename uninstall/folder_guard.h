// The folder guard, asked before every folder deletion: a wrong folder value
// (a user's documents, a profile, Program Files, the Windows folder, ...) must
// never take a system or shell folder, a folder above one, or what lies in
// a folder that is never a product's, with it.
//
// Protected are the folders as the system resolves them at the time of the
// question, each with the folders above it, and for some everything below
// it (one table in folder_guard.cpp):
// - the Windows folder and all it holds;
// - the user's and all users' content folders (desktop, documents,
//   pictures, music, videos, favorites, downloads) and all they hold, where
//   the shell folders say they are (redirected ones too);
// - every other profile of ProfileList and the default profile, and all
//   they hold;
// - the system folders, both Program Files and their Common Files (for a
//   32-bit program on 64-bit Windows also the native ones, ProgramW6432 and
//   CommonProgramW6432), the all-users data, the profiles folder, the
//   user's profile, application data (roaming and local), Start Menu,
//   Programs, Startup and temporary folder, the all-users ones of those, and
//   the fonts: themselves only.
// Below Program Files, the all-users data and the user's application data
// products live: a folder there may go unless a protected tree nearer above
// it holds it. A folder that can't be resolved protects nothing and blocks
// nothing. Each folder counts where it really is as well as where it is
// named: a folder link or junction on the way, to the folder asked about or
// to a protected one, leads the comparison to the real place (the real
// path the system reports; on Windows XP the folder's name on its volume,
// on the fixed drive where that name leads to the same folder; folder
// identities where neither is known).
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

// The verdict for path: its canonical form and its real path against every
// protected folder's (as named and where it really is), and, where a real
// path is unknown, identities: the path's against every protected folder's
// and each folder above one, and every protected folder's against the
// path's and each folder above it (so that a link, a junction, a
// substituted drive or another spelling leading to a protected folder or
// into a protected tree is recognised too). decidingFolder (optional,
// kGuardPathChars characters) receives the protected folder that decides,
// as the system names it; it is emptied when path is allowed or unclear.
FolderVerdict JudgeFolderPath(const wchar_t* path, wchar_t* decidingFolder);

// True when the folder at path may be deleted. A refusal logs one ERROR line,
// tag "Cleanup", naming the path and why:
//   "refuse to delete <path>: it is the protected folder <folder>"
//   "refuse to delete <path>: it holds the protected folder <folder>"
//   "refuse to delete <path>: it lies inside the protected folder <folder>"
//   "refuse to delete <path>: no plain full path for it"
// and the caller then deletes nothing and logs its own failure line.
bool FolderGuardAllows(const wchar_t* path);

// The same question for an item of another user of the PC (a file or a
// folder): that user's profile folder, ownerProfile, counts as the user's
// own profile does (protected itself, not all it holds); every other
// profile stays protected, and so does everything else. Null ownerProfile:
// as FolderGuardAllows.
bool FolderGuardAllowsFor(const wchar_t* path, const wchar_t* ownerProfile);

// Notes the identity (volume and file id) of every protected folder, where
// each really is now (links on the way followed), in place of any noted
// before. Done at the start of the run (and on the first question when
// nothing was noted yet). The deletion asks
// IsProtectedIdentity of every folder it holds, so that no path, however
// it is spelled or wherever a link on it leads, takes a protected folder.
void TakeProtectedIdentities();

// True when the held folder with this identity is one of the protected
// folders noted at the start (taken then if not yet); protectedFolder
// (optional, kGuardPathChars characters) receives its path as the system
// named it.
bool IsProtectedIdentity(unsigned long volume, unsigned long indexHigh, unsigned long indexLow,
                         wchar_t* protectedFolder);

// True when the held folder (its information read through its handle) is a
// protected folder by its identity; the refusal is then logged as
// FolderGuardAllows logs it ("refuse to delete <path>: it is the protected
// folder <folder>"), path being how the caller reached it.
bool RefuseProtectedFolder(const BY_HANDLE_FILE_INFORMATION& held, const wchar_t* path);
