// Windows-free decisions of the folder guard, which stands before every
// folder deletion: the textual part of a path's canonical form, and whether a
// folder may go, given the system and shell folders that must never go with
// it and how far below each one the protection reaches. Buffers are fixed
// and never overrun: a path that does not fit is refused, never cut.
#pragma once
#include <cstddef>

// Room for a path the guard handles: 259 characters and the NUL, as for every
// folder deletion of the program.
const size_t kGuardPathChars = 260;

// What the guard says of a folder.
enum FolderVerdict {
    kFolderAllowed,         // neither a protected folder nor above one, nor inside a protected tree
    kFolderInsideProtected, // it lies inside a folder whose whole tree is protected
    kFolderHoldsProtected,  // a protected folder lies inside it
    kFolderIsProtected,     // it is a protected folder
    kFolderUnclear,         // its path has no plain canonical form
};

// How far a protected folder's protection reaches. Every protected folder
// protects itself and the folders above it; what lies below it depends:
enum GuardReach {
    kGuardSelf,       // below it: whatever the folders around it say
    kGuardTree,       // below it: nothing may go (the Windows folder, documents, ...)
    kGuardOpenBelow,  // below it: products' own folders, which may go even
                      // where a protected tree holds it (Program Files,
                      // application data)
};
// Inside a tree, the nearest folder that holds the path and reaches below
// (kGuardTree or kGuardOpenBelow) decides; of two as near, the tree.

// One protected folder: its canonical path and its reach.
struct GuardedFolder {
    const wchar_t* path;
    GuardReach reach;
};

// The textual part of the canonical form, for a path the system has already
// made full: "/" counts as "\", runs of separators fold into one "\" (the two
// that open a share path stay two), and no "\" ends the result unless it is
// a drive's root ("X:\"). Each name stays as the system left it, trailing
// dots and blanks too: making a path full drops them from its last name
// and one dot from a name inside it, and whatever is left is what the
// system opens (a folder "Documents " is not "Documents"). Letter case is
// left alone.
// Refused (false, out untouched): null; neither "X:\..." nor
// "\\server\share..."; a device path ("\\?\...", "\\.\..."); a component
// made of dots and blanks only ("...", " "); a wildcard or any other character
// that can't stand in a folder's name (* ? " < > | :, control characters),
// which a listing or the shell would read as a pattern or a stream; a result
// that does not fit cap (of which at most kGuardPathChars are used).
bool TidyFolderPath(const wchar_t* fullPath, wchar_t* out, size_t cap);

// The canonical path as a reader would see it who drops the trailing dots
// and blanks of every name, into out (cap): the guard judges that spelling
// too and keeps the stronger verdict. False (out untouched) when nothing
// changes, a name is left empty, or it does not fit.
bool TrimmedFolderPath(const wchar_t* canonicalPath, wchar_t* out, size_t cap);

// A path through an administrative share of this machine's own drive,
// "\\<server>\X$\rest", as the drive path "X:\rest" it leads to, into out
// (cap, at most kGuardPathChars used): the deletion through the share
// reaches that folder. The server counts as this machine when it is one of
// names (count of them: the machine's names as the system gives them),
// "LOCALHOST", a loopback address (127.*) or "0--1.IPV6-LITERAL.NET"; path
// and names in one letter case, compared unit by unit. False (out
// untouched) for any other path, or when the result does not fit.
bool LocalShareAsDrive(const wchar_t* canonicalPath, const wchar_t* const* names, size_t count, wchar_t* out,
                       size_t cap);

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

// How many levels below folder the path lies: 1 for a folder directly in
// it, 0 when folder does not hold path (or is path). Both canonical, in one
// case, compared as for JudgeAgainst.
unsigned LevelsBelow(const wchar_t* path, const wchar_t* folder);

// A verdict in the making, gathered from one folder after another.
// Everything compared in one tally must measure levels on one path: the
// canonical path and identities of its own folders, or its real path.
struct GuardTally {
    FolderVerdict verdict;  // strongest of is, holds and unclear so far
    size_t which;
    unsigned nearest;  // levels up to the nearest folder that reaches below (0: none)
    GuardReach nearestReach;
    size_t nearestWhich;
};
// none: the index reported when nothing decides.
void StartTally(GuardTally* tally, size_t none);
// The folder which is the path (kFolderIsProtected) or lies inside it
// (kFolderHoldsProtected); an allowance changes nothing.
void TallyMatch(GuardTally* tally, FolderVerdict verdict, size_t which);
// The folder which holds the path, levels up from it (at least 1).
void TallyHolder(GuardTally* tally, GuardReach reach, unsigned levels, size_t which);
// The verdict: is, holds or unclear when one was tallied, else inside when
// the nearest folder reaching below is a tree, else allowed. *which
// (optional) receives the deciding folder's index, or none.
FolderVerdict EndTally(const GuardTally* tally, size_t* which);

// The verdict for path against a list of protected folders, each compared
// as by JudgeAgainst and LevelsBelow and gathered in one tally. An empty or
// null path is unclear; *which (optional) as for EndTally, with count as none.
FolderVerdict JudgeFolder(const wchar_t* path, const GuardedFolder* folders, size_t count, size_t* which);

// The plain form of a path the system reports for an open folder: "\\?\C:\..."
// gives "C:\...", "\\?\UNC\server\share..." gives "\\server\share...", and a
// path without that prefix stays as it is. False when out (cap) is too small
// or null, or the prefix leads to a device or volume name ("\\?\Volume{...}").
bool PlainFinalPath(const wchar_t* reported, wchar_t* out, size_t cap);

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
