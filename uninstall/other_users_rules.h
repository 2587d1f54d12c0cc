// Windows-free decisions for the product's items of the PC's other users:
// which entries of the profile list are people's accounts, where a user's
// folder settings lead once their own profile folder stands in for
// %USERPROFILE%, the standard places when a setting is missing, and the one
// item of the product at the end of such a folder. Buffers are fixed and
// never overrun: a path that does not fit is refused, never cut.
#pragma once
#include <cstddef>

// True for the name of a profile-list entry that is a person's account: a
// SID of the form S-1-5-21-<n>-... (local and domain accounts) or
// S-1-12-1-... (cloud accounts), digits and dashes only. False for the
// system's own accounts (S-1-5-18, -19, -20), for the entries Windows keeps
// beside a broken profile ("<sid>.bak"), and for anything else.
bool IsUserAccountSid(const wchar_t* sid);

// The user's folder settings the run reads from User Shell Folders.
enum UserFolder {
    kUserAppData,   // "AppData"
    kUserDesktop,   // "Desktop"
    kUserPrograms,  // "Programs"
};

// The value name in User Shell Folders for a folder.
const wchar_t* UserFolderValueName(UserFolder folder);

// The folder where Windows puts it when the setting is missing: the profile
// folder followed by "Application Data", "Desktop" or "Start Menu\Programs"
// on Windows XP (xp), by "AppData\Roaming", "Desktop" or
// "AppData\Roaming\Microsoft\Windows\Start Menu\Programs" later. Into out
// (cap characters); false (out untouched) when the profile is not an
// absolute path or the result does not fit.
bool StandardUserFolder(const wchar_t* profile, UserFolder folder, bool xp, wchar_t* out, size_t cap);

// A folder setting of another user with their profile folder put in for
// %USERPROFILE% (any letter case, wherever it stands). Into out (cap
// characters); false (out untouched) when the result is not an absolute
// path, does not fit, or the value holds a "%" beside the variable: any
// other variable would be expanded with this run's environment, not the
// user's, and lead elsewhere. (The profile's own path is put in as it is.)
bool ExpandUserFolder(const wchar_t* value, const wchar_t* profile, wchar_t* out, size_t cap);

// The product's item at the end of a user folder: folder + "\" + tail, one
// "\" between them (a folder ending in "\" keeps only its own). The tail is
// one of the product's own item names ("Tavrin\Lumivane", "<name>.lnk",
// "<name>"); false (out untouched) for an empty or relative folder or a
// result that does not fit.
bool ComposeUserItem(const wchar_t* folder, const wchar_t* tail, wchar_t* out, size_t cap);

// What of path lies below the user's profile folder: the names after the
// profile's own, into relative (cap characters; empty for the profile
// itself). True only for a path that is the profile or lies inside it,
// spelled as the profile is (ASCII letters in any case), in plain names:
// none empty, "." or "..", none ending in a blank or a dot (the system would
// drop those and name another entry), none holding a character the system
// reads as more than a name (":", "/", wildcards, control characters). A
// path on another drive or share, in a literal ("\\?\") or device ("\\.\")
// form, relative, or through ".." out of the profile, is not inside it.
bool RelativeInsideProfile(const wchar_t* path, const wchar_t* profile, wchar_t* relative, size_t cap);
