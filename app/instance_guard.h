// The single-instance guard: a named event whose existence tells a start
// that another run of the program is in progress.
#pragma once
#include <windows.h>

enum GuardTake {
    kGuardTaken,        // this start holds the guard (*event)
    kGuardRefused,      // another run holds it, or it can't be made: the start ends
    kGuardGoOnWithout,  // the name is held by an account that is not trusted, or by an
                        // object that isn't an event this start can open: it stops
                        // nothing, the start goes on without a guard (logged)
};

// Takes the guard. Where Windows has private namespaces (Vista and later),
// the event lives in one bounded by the Administrators group, where nobody
// else can make a name; elsewhere it is the plain name "Orvanta.CleanUP",
// which counts only when its owner is trusted (instance_guard_rules.h).
// *event receives the handle on kGuardTaken, NULL otherwise.
GuardTake TakeInstanceGuard(HANDLE* event);
