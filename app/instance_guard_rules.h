// Windows-free decision of the single-instance guard: what a start makes of
// the outcome of creating the guard's event, and of who owns an event that
// was already there under its name.
#pragma once

// What this start does about the guard.
enum GuardVerdict {
    kGuardOurs,         // the event was made by this start: it holds the guard
    kGuardAnotherRun,   // a trusted account's event is there: another run holds it
    kGuardOwnedByOther, // an event of an account that is not trusted: go on without the guard
    kGuardUnusable,     // the name is taken by an object this start can't open as its event
                        // (another kind of object, or one that shuts it out): go on without it
    kGuardNotMade,      // no event for any other reason: treated as another run, as ever
};

// System error codes the verdict depends on.
const unsigned long kGuardErrorAccessDenied = 5;    // ERROR_ACCESS_DENIED
const unsigned long kGuardErrorInvalidHandle = 6;   // ERROR_INVALID_HANDLE: another kind of object
const unsigned long kGuardErrorAlreadyExists = 183; // ERROR_ALREADY_EXISTS

// Whether an object owner (a security identifier in its text form) stands
// for an account this program trusts: the system, the Administrators group,
// the installer service, or the running account itself: its user
// (runningUser) or the owner it gives what it creates (runningOwner; the
// Administrators group on an administrator's token). A missing owner is not
// trusted: nobody can tell who made the object.
bool GuardOwnerTrusted(const wchar_t* owner, const wchar_t* runningUser, const wchar_t* runningOwner);

// The verdict on creating the guard's event. made: a handle came back;
// error: the last error then (kGuardErrorAlreadyExists when the event was
// there already); owner: that event's owner (null when unread).
GuardVerdict JudgeGuard(bool made, unsigned long error, const wchar_t* owner, const wchar_t* runningUser,
                        const wchar_t* runningOwner);
