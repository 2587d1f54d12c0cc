#pragma once

// Every pause the uninstall prescribes (a second per tray request, 100 ms
// after a failed stop, half a second after the hosted-network helpers, a
// second after the shell extension, half a second after each shell deletion
// attempt, a second with the final status shown) goes through Pause, so that
// one number decides how long they all are.
//
// cleanup.exe keeps every pause whole. A test build of the same sources sets
// CLEANUP_PAUSE_DIVISOR to shorten them all, and a test program may divide
// them at run time, for runs whose point is their outcome, not their timing.

// Sleeps ms milliseconds divided by the current divisor.
void Pause(unsigned long ms);

// The divisor of later pauses; 0 restores the build's own.
void SetPauseDivisor(unsigned long divisor);

// Called, when set, with the length each pause asks for (before the
// divisor), so that a test can tell the pauses a run asked for whatever the
// machine's load made of them. Not set by the program.
extern void (*g_pauseAskedHook)(unsigned long ms);
