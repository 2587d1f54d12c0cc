// Whether only trusted accounts can change a path: the account the program
// runs as, the Administrators group, the system and the installer service
// (base/trust_rules.h holds the rule). Asked before a program is started or
// a DLL is handed to one, and before an item is scheduled for the restart
// by its path.
#pragma once

// True when only trusted accounts can change the item at path (a full
// drive path, "X:\...") and every folder from its drive root down to it, as
// the security of each level says, read through a handle on that level
// itself. False when any level's security can't be read (a missing item
// included), when any level, the item too, is a link (junction, symbolic
// link, mount point: a path through it, or a program started by it, leads
// to what was not judged), or the path is no drive path: nothing known is
// nothing safe. The running account is read from the process's token on the
// first call.
bool OnlyTrustedCanChange(const wchar_t* path);

// True when only trusted accounts can change which folder the path (a full
// drive path) leads to: no folder from its drive root down to it, itself
// included, can be removed, renamed or taken over by another account (see
// FoldersUnchangeable), none is a link, and each level's security is read
// as for OnlyTrustedCanChange. That users may add entries is not weighed:
// asked of the folders above another user's profile (users may make
// folders at a drive's root, and the profile is theirs).
bool OnlyTrustedCanMoveFolders(const wchar_t* path);

// The text form ("S-1-5-...") of the account the process runs as, read
// from its token once; empty when it can't be read.
const wchar_t* RunningAccountSid();

// A stand-in for the questions above, for test programs: it answers every
// later OnlyTrustedCanChange and OnlyTrustedCanMoveFolders call. NULL
// restores the real question.
typedef bool (*TrustQuery)(const wchar_t* path);
void SetTrustQuery(TrustQuery query);

// True when the file or folder open as object (with READ_CONTROL) belongs
// to a trusted account: the one the program runs as (or the owner its token
// gives what it creates), the system, the administrators or the installer
// service. Any other owner can give himself
// every right on it whenever he likes.
bool OwnedByTrustedAccount(void* object);

// The same for a kernel object (an event, say) open as object with
// READ_CONTROL.
bool KernelObjectOwnedByTrustedAccount(void* object);

