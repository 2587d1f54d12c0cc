// Every tag and text the program writes to its log, in one place.
//
// The spelling is kept on purpose, odd as some of it looks: people and tools
// read these logs and search them for these exact words. So "LanchApp" stays
// as it is, the tags come in two cases ("cleanup" at start-up, "Cleanup" in
// the uninstall sequence; "Install" for launches and components, "install"
// for process termination), "retryTime =  %d" keeps its two blanks, the
// regsvr32 line its double blank before "/u" (the parameters begin with one)
// and "no found install dir" its word order. Names in code may be plain
// English; the logged words never change.
#pragma once

// ---- tags ----
const char kTagStartup[] = "cleanup";    // start-up and self-relocation
const char kTagSequence[] = "Cleanup";   // the uninstall sequence
const char kTagInstall[] = "Install";    // the launcher and the components
const char kTagTerminate[] = "install";  // stopping programs
const char kTagDeleteDirectory[] = "DeleteDirectory";
const char kTagDeleteAborted[] = "DeleteDirectory fAnyOperationsAborted";

// Words filled into the texts below.
const char kLogOk[] = "ok";
const char kLogFailed[] = "failed";
const char kLogTrue[] = "true";
const char kLogFalse[] = "false";

// ---- start-up and self-relocation (kTagStartup) ----
const char kLogUninstallStart[] = "uninstall start";
const char kLogCopyAs[] = "copy as %s";  // the copy's path
const char kLogCopyPathTooLong[] = "copy failed: application data path too long";
const char kLogCopyFailed[] = "copy as %s failed, error %lu: uninstalling in place";  // copy path, error
// The copy needs the application-data folder as an absolute path of an
// existing folder; otherwise the program uninstalls in place.
const char kLogCopyNoAppData[] = "copy failed: application data folder not set: uninstalling in place";
const char kLogCopyAppDataRelative[] = "copy failed: application data path %s is not absolute: uninstalling in place";
const char kLogCopyAppDataMissing[] = "copy failed: application data folder %s does not exist: uninstalling in place";
// At ERROR: the single-instance guard's name (first %s) was there before
// this start, but it is no run of the program: an event of an account that
// is not trusted (its owner, or "none"), or an object this start can't open
// as its event (the system's error: 6 another kind of object, 5 one that
// shuts the account out). Neither stops the run, which goes on unguarded.
const char kLogGuardOwnedByOther[] =
    "the single-instance guard's name %s is held by another account (owner %s): going on without the guard";
const char kLogGuardUnusable[] =
    "the single-instance guard's name %s is taken by an object this run can't use (error %lu): going on without "
    "the guard";
// At ERROR, each right before kLogCopyFailed (error 5 unless a call gave
// another): why no copy is made or started. The maker's folder (path) must
// be a plain folder, not a link, and belong to this account, the
// administrators, the system or the installer service; the copy (path) must
// still be the file this run made and wrote when it takes hold of it.
const char kLogCopyFolderLink[] = "the folder %s is a link: no copy is made there";
const char kLogCopyFolderOwner[] = "the folder %s belongs to another account: no copy is made there";
const char kLogCopyChanged[] = "the copy %s was changed before it could be held: it is not started";

// At ERROR, right after kLogUninstallStart, as the first line of a log
// that could not be written in its usual place, cleanup.log in
// %TEMP%\Tavrin\Orvanta: a folder of that path (first %s) is a link, no folder, or
// another account's; or the file there is not one of the program's and
// could not be made anew. The log is then a file made new in %TEMP% (second
// %s: Orvanta-cleanup-<process id>-<random>.log).
const char kLogLogFolderRefused[] =
    "the log folder %s is no plain folder of a trusted account: this run logs to %s";
const char kLogLogFileRefused[] = "the log %s can't be made a file of this run's own: this run logs to %s";
// At ERROR, right after kLogUninstallStart (before the two above): the log
// file asked for with /LOG=<file> (first %s, as a full path) is not
// written, and why (one of the kLogWhy... texts, or the error of an open
// that failed); the run logs to its usual place instead. "its folder does
// not exist" and "its folder is a link" name the file's folder or any
// folder above it, up to the drive's first.
const char kLogRequestedLogRefused[] = "the log %s asked for with /LOG is not written: %s";
const char kLogRequestedLogFailed[] = "the log %s asked for with /LOG is not written: it can't be opened, error %lu";
const char kLogWhyPathUnusable[] = "its path is too long or names no file";
const char kLogWhyFolderMissing[] = "its folder does not exist";
const char kLogWhyFolderLink[] = "its folder is a link";
const char kLogWhyFolderForeign[] = "its folder belongs to another account";
const char kLogWhyFileLink[] = "it is a link or a folder";
const char kLogWhyFileNames[] = "it has more than one name";
const char kLogWhyFileForeign[] = "it belongs to another account";

// ---- the launcher (kTagInstall) ----
const char kLogLaunch[] = "LanchApp %s %s bWait=%s";  // file, parameters, kLogTrue or kLogFalse
// At ERROR: a waited-for program still runs after the wait limit.
const char kLogLaunchTimeout[] = "%s did not end within %lu s, going on without it";  // file, seconds

// ---- components (kTagInstall) ----
const char kLogUnregisterMenuhook[] = "unregister menuhook";
const char kLogComponentTooLong[] = "%s too long, skipped: %s";  // one of the four below, install dir
const char kLogComponentSearch[] = "component search";
const char kLogHelperPath[] = "helper path";
const char kLogRegsvrParameters[] = "regsvr32 parameters";
const char kLogMenuhookPath[] = "shell extension path";
// A helper, or a DLL regsvr32 would load, where an account other than the
// trusted ones (base/trust.h) can change it or a folder on its path: the
// program is not started and the step goes on.
const char kLogRefuseStart[] = "refuse to start %s: untrusted accounts can change it or a folder on its path";
const char kLogRefuseRegsvr[] =
    "refuse to start regsvr32 for %s: untrusted accounts can change it or a folder on its path";

// ---- stopping programs (kTagTerminate) ----
// By name: the name looked for, once per call. With the install directory:
// the file name of each program stopped there.
const char kLogTerminateOk[] = "Terminate %s ok";
const char kLogTerminateFailed[] = "Terminate %s failed";

// ---- folder deletion (kTagDeleteDirectory; kTagDeleteAborted) ----
const char kLogDeleteAttempt[] = "begin to delete dir, del ret = %d, retryTime =  %d";
const char kLogDeleteFailed[] = "delete dir %s failed";
const char kLogDeleteTooLong[] = "delete dir %s failed, path too long";
const char kLogDeleteLinkStays[] = "delete dir %s failed, cannot remove link %s";
const char kLogDeleteTooLongIn[] = "delete dir %s failed, path too long in %s";

// ---- the uninstall sequence (kTagSequence) ----
const char kLogNoInstallDir[] = "no found install dir";
const char kLogStopMainApp[] = "stop main app";
const char kLogAppDataOk[] = "remove temp data ok";
const char kLogAppDataFailed[] = "remove temp data failed";
const char kLogDesktopLinkOk[] = "remove desktop link ok";
const char kLogDesktopLinkFailed[] = "remove desktop link failed";
const char kLogStartMenuOk[] = "remove startmenu link ok";
const char kLogStartMenuFailed[] = "remove startmenu link failed";
const char kLogUninstallEntryOk[] = "remove AppUninstall link ok";
const char kLogUninstallEntryFailed[] = "remove AppUninstall link failed";
const char kLogAppDirMissing[] = "remove app dir failed";  // at ERROR: no such directory
const char kLogAppDirResult[] = "remove app dir %s";       // at INFO: kLogOk or kLogFailed
const char kLogHostedNetwork[] = "netsh wlan stop hostednetwork";
const char kLogUninstallOk[] = "uninstall ok";
// At ERROR, in place of kLogUninstallOk: something of the product is still
// there and will not go at restart either; a line before it names each such
// item (one of the kLogItem... words; for another user's items
// kLogUserLeftBehind or kLogUserHiveFailed).
const char kLogUninstallFailed[] = "uninstall failed";
const char kLogLeftBehind[] = "left behind: %s";
const char kLogItemInstallDir[] = "install dir";
const char kLogItemProductKeyMachine[] = "product key HKLM";
const char kLogItemProductKeyUser[] = "product key HKCU";
const char kLogItemAppData[] = "temp data";
const char kLogItemUninstallEntry[] = "AppUninstall link";
// At INFO, with /KEEPDATA, for each user's setting that is there and stays,
// in place of its removal: the application data folder's path, or the key
// (kLogItemKeptKeyUser, or HKU\<sid>\Software\Tavrin\Lumivane for
// another user). A kept item is not left behind.
const char kLogKeepItem[] = "keep %s (/KEEPDATA)";
const char kLogItemKeptKeyUser[] = "HKCU\\Software\\Tavrin\\Lumivane";

// ---- removal at the next restart (kTagSequence; kTagStartup for the
// program's own copy) ----
const char kLogRestartItem[] = "remove at restart: %s";               // each of the first few items
const char kLogRestartCount[] = "remove at restart: %d items in all";  // when there were more
const char kLogRestartFailed[] = "cannot remove at restart: %s, error %lu";
// After "remove app dir failed" (INFO): what stayed goes at the next restart.
const char kLogAppDirAtRestart[] = "remove app dir completes at restart";

// ---- the maker's folders and keys, removed when empty (kTagSequence) ----
const char kLogMakerFolderRemoved[] = "remove empty maker folder %s";
const char kLogMakerKeyRemoved[] = "remove empty maker key %s";  // "HKLM\Software\Tavrin" or HKCU

// ---- the folder guard (kTagSequence): a folder deletion refused ----
const char kLogGuardIsProtected[] = "refuse to delete %s: it is the protected folder %s";
const char kLogGuardHoldsProtected[] = "refuse to delete %s: it holds the protected folder %s";
const char kLogGuardNoFullPath[] = "refuse to delete %s: no plain full path for it";

// ---- removal at restart that a changed folder can't turn (kTagSequence;
// kTagStartup for the program's own copy) ----
// In place of kLogRestartItem for an item first renamed to a unique name in
// its folder, so that a folder swapped or a product reinstalled before the
// restart can't make the removal take anything else.
const char kLogRestartRenamedItem[] = "remove at restart: %s, renamed %s";
// An item that could not be renamed, on a path that users without
// administrator rights could change: it stays.
const char kLogRestartUnsafePath[] = "cannot remove at restart: %s, users can change a folder on its path";

// ---- DLLs of the relocated copy (kTagStartup) ----
// At ERROR, after kLogCopyAs: an entry beside the copy that would redirect
// the DLLs it loads (<copy>.local or <copy>.manifest) stays; the copy is
// deleted and not started. Path, error.
const char kLogCopyRedirectKept[] = "cannot remove %s beside the copy, error %lu: uninstalling in place";

// ---- a folder to delete that is itself a link (kTagSequence) ----
// Logged before the step's own outcome line: the folder (junction or
// symbolic link) was removed as a link only, nothing of where it leads was
// touched; or the link could not be removed (at ERROR) and stays.
const char kLogFolderLinkRemoved[] = "%s is a link: only the link removed";
const char kLogFolderLinkStays[] = "%s is a link: the link could not be removed, nothing behind it touched";

// ---- the folder guard's protected trees (kTagSequence): a folder inside
// one (the Windows folder, a user's documents, another user's profile, ...)
// refused ----
const char kLogGuardInsideProtected[] = "refuse to delete %s: it lies inside the protected folder %s";

// ---- the unattended run (kTagStartup; kTagInstall for the launcher) ----
// The first argument the program does not know, beside the silent switch:
// the run ends before anything is touched.
const char kLogUnknownArgument[] = "unknown argument %s: nothing done";
// Another run holds the single-instance guard.
const char kLogAnotherRun[] = "another run is in progress: nothing done";
// In place of the message box an interactive run shows.
const char kLogMakerFolderNotMade[] = "cannot make the folder %s";
// The copy an unattended run waits for could not be started or followed.
const char kLogLaunchNoEnd[] = "%s could not be started or followed to its end";
// The last line of every unattended run.
const char kLogUnattendedEnd[] = "unattended run ends with exit code %lu";
// The program file another instance runs from while it waits, moved out of
// the install directory so that the directory can go at once (kTagSequence).
const char kLogWaitingProgramMoved[] = "move %s out of the install dir";

// ---- Cut-off runs
// At ERROR, after kLogAppDirResult when the install directory stays although
// its deletion was tried: the install record and the uninstall entry stay
// with it, so that a later run finds what is left (followed by
// kLogUninstallEntryFailed).
const char kLogRecordKept[] = "keep the install record and AppUninstall link: the install dir is still there";
// At ERROR, after kLogUninstallEntryFailed when the uninstall entry is still
// there: the install record stays with it, so that a run started from the
// entry still finds the product (the final check then names both).
const char kLogRecordKeptForEntry[] = "keep the install record: the AppUninstall link is still there";

// ---- Records that can't be used (kTagSequence) ----
// At ERROR, right after the tray requests, in place of kLogNoInstallDir: the
// install record's InstallDir is there but can't be read (260 characters or
// more, say). Nothing is removed; "left behind" lines and
// kLogUninstallFailed follow.
const char kLogInstallDirUnreadable[] = "the install record's InstallDir can't be read: nothing removed";

// ---- The waiting starter of an unattended run (kTagStartup) ----
// At ERROR, before kLogUnattendedEnd: the relocated copy's end is not passed
// on. Its exit code is none a run ends with (a crash, Task Manager).
const char kLogCopyCodeUnknown[] = "the copy ended with exit code %lu: reported as 1603";
// A code a run may end with, but the copy never reached its run's end: it
// was ended from outside.
const char kLogCopyCutOff[] = "the copy ended with exit code %lu before its run's end: reported as 1603";
// The copy's start was made but gave no process to wait for: the copy may
// be running, so this instance does not uninstall beside it.
const char kLogCopyNotFollowed[] = "the copy was started but can't be waited for: reported as 1603, nothing done here";
// An interactive start whose main window can't be made ends with 0; the
// system's error code says why.
const char kLogNoWindow[] = "the window could not be created (error %lu): nothing done";

// ---- the window's restart ending (kTagStartup) ----
// The run left items for the next restart and the window offers it. At
// INFO: the person pressed Restart now and Windows took the request.
const char kLogRestartAsked[] = "restart requested by the user";
// At ERROR: the request was refused or failed (the system's error code);
// the window stays.
const char kLogRestartRefused[] = "restart request failed, error %lu";
// At INFO: Later, the close button or Escape ended the program instead.
const char kLogRestartLater[] = "restart left for later";

// ---- The product's items of the PC's other users (kTagSequence) ----
// After the running account's own steps, for each other user of the profile
// list. <user> is the account's name ("DOMAIN\name") or, when the system
// can't name it, its SID.
// At INFO: the user's registry was not loaded and is loaded from the
// profile's hive file (path) for the run's steps, and unloaded afterwards.
const char kLogUserHiveLoaded[] = "load the registry of user %s from %s";
// At ERROR: the hive file (path) can't be loaded (in use, damaged, missing):
// none of the user's items is touched and they count as left behind.
const char kLogUserHiveFailed[] = "cannot load the registry of user %s from %s, error %lu: their items are left behind";
// At ERROR: a signed-out user's registry is not loaded from the hive file
// (path), why: kLogHiveWhyProfile when their profile folder was refused
// (after kLogUserProfileRefused), kLogHiveWhyFile when the file is not a
// plain file with one name in the held profile folder (a link, a folder, a
// second name; or another file once loaded, which is then unloaded at
// once). None of the user's items is touched: they count as left behind.
const char kLogUserHiveRefused[] = "the registry of user %s is not loaded from %s: %s, their items are left behind";
const char kLogHiveWhyProfile[] = "its profile folder is refused";
const char kLogHiveWhyFile[] = "it is no plain file with one name in the profile folder";
// At ERROR: a hive the run loaded can't be unloaded (the temporary key's name).
const char kLogUserHiveNotUnloaded[] = "cannot unload the registry of user %s from HKEY_USERS\\%s, error %lu";
// Each item of the user that was there: the product key
// ("HKU\<sid>\Software\Tavrin\Lumivane"), the application data, a desktop
// shortcut or a program group (its path); at INFO when it went, at ERROR
// when it stays.
const char kLogUserItemOk[] = "remove %s of user %s ok";
const char kLogUserItemFailed[] = "remove %s of user %s failed";
// At ERROR, right after that user's steps: an item of the user that is still
// there (its path, the user); the run then ends with kLogUninstallFailed.
const char kLogUserLeftBehind[] = "left behind: %s of user %s";
// Before the outcome line of the user's product key, or alone for their
// maker key: the key ("HKU\<sid>\Software\Tavrin\Lumivane" or
// "HKU\<sid>\Software\Tavrin", the user) is a registry link. At INFO: only
// the link was removed, nothing it leads to was touched. At ERROR: the link
// stays, nothing behind it was touched, and it counts as left behind.
const char kLogUserKeyLinkRemoved[] = "%s of user %s is a registry link: only the link removed";
const char kLogUserKeyLinkStays[] =
    "%s of user %s is a registry link: the link could not be removed, nothing behind it touched";
// At ERROR: the key Software of the user's registry ("HKU\<sid>\Software",
// the user) is a registry link: none of the product's keys is looked for or
// removed through it, and the product key counts as left behind.
const char kLogUserSoftwareLink[] = "%s of user %s is a registry link: nothing of the product's keys removed through it";
// At WARNING: a folder setting of the user (its name, the user, its value
// as stored) that does not lead inside their own profile folder: nothing
// there is looked at, and it counts as nothing left behind.
const char kLogUserFolderOutside[] = "the %s folder of user %s, %s, leads outside their profile: not followed";
// At WARNING: the user's folder settings key is a registry link: none of
// their folder settings is read or followed.
const char kLogUserFoldersLink[] = "the folder settings of user %s are a registry link: not read, not followed";
// At WARNING: the user's folder settings key is there but can't be read.
const char kLogUserFoldersUnread[] = "the folder settings of user %s can't be read: not followed";
// At ERROR: a folder on the way to an item of the user (the item, the user,
// the folder) is a link, or was swapped since it was listed: nothing through
// it is touched, and the item counts as left behind.
const char kLogUserItemLinkOnWay[] = "remove %s of user %s failed: %s on the way is a link, not followed";
// At ERROR: the user's profile folder is not a plain folder on a local fixed
// drive below folders only trusted accounts can change: none of their files
// is touched, and they count as left behind.
const char kLogUserProfileRefused[] =
    "the profile folder %s of user %s is no plain folder of a local fixed drive below trusted folders: their files are left behind";
// At ERROR: the user's file steps made no progress for that many seconds
// (an open or deletion that blocks): given up, the rest of their files left
// behind, and the run goes on with the next user.
const char kLogUserStepsBlocked[] = "the steps for user %s made no progress for %lu s: given up, their files are left behind";
// At ERROR: the user's file steps took their limit of listed entries (a
// folder of millions of entries, or one that keeps growing): given up as
// above.
const char kLogUserStepsLimit[] =
    "the steps for user %s reached their limit of %lu entries: given up, their files are left behind";
