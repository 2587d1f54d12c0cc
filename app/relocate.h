// Moves the program out of the install directory: copies it to the maker's
// folder under the application-data folder, starts the copy and returns.
#pragma once
#include <windows.h>

const int kRelocatePathChars = 256;

// The copy's path: %APPDATA%\Tavrin\cleanup.exe, in at most 255 characters.
// False (out empty) when APPDATA is not set, not absolute, or too long for
// the 19 characters appended.
bool RelocationTargetPath(wchar_t* out);

// True when the running program is itself the relocated copy: the file at
// modulePath is the file at the copy's path (the same file, however either
// path is spelled). Such a copy never relocates again, whatever the install
// directory is.
bool IsRelocatedCopy(const wchar_t* modulePath);

// How the copy runs. An interactive run starts it and ends; an unattended
// one passes it the silent switch and waits for it, so that whoever started
// the program sees its end only when the uninstall has ended.
struct Relaunch {
    bool unattended;
    unsigned long copyExitCode;  // unattended: the copy's exit code, once it has ended
    bool copyRunEnded;           // unattended: the copy said its run reached its end
    const wchar_t* logFile;      // passed on as /LOG=<file> (a full path); NULL: none
    bool keepData;               // passed on as /KEEPDATA
};

enum RelaunchResult {
    kRelaunched,       // the copy was started (and, unattended, ended)
    kRelaunchInPlace,  // nothing was started: the caller runs the uninstaller itself
    kRelaunchLost,     // unattended: the copy's start was made, but it gave nothing
                       // to wait for; the copy may be running
};

// kRelaunched when the copy was made and its start requested (with the
// copy's own folder as its working folder), and, unattended, when it ran to
// its end. kRelaunchInPlace when no copy could be made (APPDATA unusable:
// not set, relative, too long or no existing folder; the maker's folder a
// link or another account's; or the copy failed, or was changed before it
// could be held; each logged at ERROR) or, unattended, the shell refused
// its start: nothing was started. The copy is a file made afresh (an older
// file of its name is removed as a name, never written into), and it and
// its folder are held against writing, renaming and removal until the
// start has been made. Also kRelaunchInPlace when a "cleanup.exe.local" or
// "cleanup.exe.manifest" beside the copy, which would change the DLLs the
// copy loads, can't be removed (logged at ERROR; the fresh copy is deleted).
// A maker's folder that can't be made is shown in a message box, or logged
// at ERROR when unattended.
RelaunchResult RelocateAndRelaunch(const wchar_t* programPath, Relaunch* relaunch);

// Called, when set, with the copy's path once the copy is written and held,
// right before its start; and once it is written and its writer closed,
// before it is held: tests act there as another program would.
extern void (*g_copyHeldHook)(const wchar_t* copyPath);
extern void (*g_copyWrittenHook)(const wchar_t* copyPath);

// Tells the instance that started this one and waits for it (a waiting
// starter), if there is one, that this run has reached its end: its exit
// code is the run's own, not one it was killed with. Called last.
void SignalRunEnd();

// The two halves of that word, for the starter of this id: the starter's
// event, made new under the first of a few names that was free (NULL when
// none was), and the copy's signal to the first such event that a trusted
// account made (false when there is none).
HANDLE MakeRunEndEvent(DWORD starterId);
bool SignalRunEndOf(DWORD starterId);
