// Windows-free decisions of the folder guard, which stands before every
// folder deletion: the textual part of a path's canonical form, and whether a
// folder may go, given the system and shell folders that must never go with
// it. Buffers are fixed and never overrun: a path that does not fit is
// refused, never cut.
#pragma once
#include <cstddef>

// Room for a path the guard handles: 259 characters and the NUL, as for every
// folder deletion of the program.
const size_t kGuardPathChars = 260;

// What the guard says of a folder.
enum FolderVerdict {
    kFolderAllowed,         // neither a protected folder nor above one
    kFolderHoldsProtected,  // a protected folder lies inside it
    kFolderIsProtected,     // it is a protected folder
    kFolderUnclear,         // its path has no plain canonical form
};

// The textual part of the canonical form, for a path the system has already
// made full: "/" counts as "\", runs of separators fold into one "\" (the two
// that open a share path stay two), every component loses its trailing dots
// and blanks as the system drops them, and no "\" ends the result unless it
// is a drive's root ("X:\"). Letter case is left alone.
// Refused (false, out untouched): null; neither "X:\..." nor
// "\\server\share..."; a device path ("\\?\...", "\\.\..."); a component
// left empty by the dropping ("...", " "); a wildcard or any other character
// that can't stand in a folder's name (* ? " < > | :, control characters),
// which a listing or the shell would read as a pattern or a stream; a result
// that does not fit cap (of which at most kGuardPathChars are used).
bool TidyFolderPath(const wchar_t* fullPath, wchar_t* out, size_t cap);

// Length of the parent folder's path inside a canonical path: "X:\A\B" gives
// 4 ("X:\A"), "X:\A" gives 3 ("X:\"), "\\s\sh\A" gives 6 ("\\s\sh"). 0 for a
// root ("X:\", "\\s\sh"), which has no parent, and for what is not canonical.
size_t ParentFolderLength(const wchar_t* canonicalPath);

// The verdict for path against one protected folder. Both are canonical and
// in one letter case (the caller maps both with the system's case mapping);
// the texts are compared unit by unit, and containment counts only at a
// component boundary ("X:\Ab" does not hold "X:\Abc"). An empty or null
// protected folder protects nothing (allowed); an empty or null path is
// unclear.
FolderVerdict JudgeAgainst(const wchar_t* path, const wchar_t* protectedFolder);

// True when a later verdict replaces the earlier one in a report: unclear
// over every other, "is" over "holds", any refusal over an allowance. Of two
// equal verdicts the earlier stays.
bool VerdictOutranks(FolderVerdict later, FolderVerdict earlier);

// The verdict for path against a list of protected folders (as for
// JudgeAgainst). The strongest verdict decides, the first of equals;
// *which (optional) receives its index, or count when the path is allowed
// or unclear.
FolderVerdict JudgeFolder(const wchar_t* path, const wchar_t* const* protectedFolders, size_t count,
                          size_t* which);

// A folder's identity as the system reports it for an open folder: its
// volume's serial number and its index on that volume. Two paths with one
// identity name one folder, whatever links or spellings lead there. An index
// of 0 means the system gave none.
struct FolderIdentity {
    unsigned long volume;
    unsigned long indexHigh;
    unsigned long indexLow;
};

// The verdict for a folder whose identity is folder, against the folder
// levelAbove levels above a protected one (0: the protected folder itself),
// whose identity is other: the same identity at level 0 is the protected
// folder, above it holds it. Different or unknown identities: allowed.
FolderVerdict JudgeIdentity(const FolderIdentity& folder, const FolderIdentity& other, unsigned levelAbove);
