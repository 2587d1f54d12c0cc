// The product's items that belong to each other user of the PC: the key
// Software\Tavrin\Lumivane of their registry, the application data
// Tavrin\Lumivane, the desktop shortcut and the program group (under either
// display name), for every account of the profile list but the one the run
// runs as. A user's registry is reached through HKEY_USERS\<sid> when it is
// loaded, else loaded from the profile's NTUSER.DAT under a temporary key of
// HKEY_USERS for the user's steps and unloaded on every path (the backup
// and restore privileges on for the load and the unload alone, on the
// loading thread's own token). The profile folder is judged and held
// before the hive file is loaded from it, a plain file with one name. The user
// controls their profile and their registry, so both are read as hostile:
// no key of theirs is followed where it is a registry link, and their folders
// come from their own folder settings only where those lead inside their
// profile folder. Each item is reached from the held profile folder one name
// at a time, never through a link, judged by the folder guard (which keeps
// every other profile protected) and removed through its own handle. A
// user's file steps that stop making progress are given up after
// g_userStepBoundMs, or after g_userStepLimit entries, and the run goes on
// with the next user; a given-up thread opens nothing more and its log
// lines are dropped.
#pragma once
#include <windows.h>

// Runs the steps for every other user; each item removed or left is logged
// with the user's name. Returns how many items stay ("left behind": a hive
// that can't be loaded counts as one), 0 when nothing of theirs is left.
// keepUserData (/KEEPDATA): each user's product key and application data
// Tavrin\Lumivane stay, logged as kept when they are there (found as the
// removal would find them, one name at a time), and are not left behind;
// their shortcuts and program groups go as always.
int RemoveOtherUsersItems(bool keepUserData = false);

// Called, when set, with each user's registry (HKEY_USERS\<sid> or the
// temporary key) right after the product key's removal, before an unload:
// the tests look inside a hive while it is loaded. Not set by the program.
extern void (*g_userHiveHook)(HKEY hive, const wchar_t* sid);

// How long a user's file steps may go without progress (30 s), and how many
// entries they may list in all (1,000,000); the tests lower both.
extern DWORD g_userStepBoundMs;
extern LONG g_userStepLimit;

// Called, when set, on the thread that loads (load) or unloads a hive
// (named by its key under HKEY_USERS), with the backup and restore
// privileges on, right before the call: the tests look at every thread's
// privileges then. Not set by the program.
extern void (*g_hiveCallHook)(const wchar_t* name, bool load);
