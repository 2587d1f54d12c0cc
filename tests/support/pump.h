// Serving this thread's window messages while a test waits, as a message
// loop would, and counting the quit and done messages on the way.
#pragma once
#include <windows.h>

namespace ts {

struct PumpTally {
    int quits;        // WM_QUIT taken (never dispatched)
    WPARAM quitCode;  // of the latest one
    int done;         // WM_UNINSTALL_DONE taken from the queue
};

// What every Pump so far has counted; a test resets it as it needs.
PumpTally& Pumped();

// Serves this thread's messages for about ms milliseconds (at least one pass).
void Pump(DWORD ms);

// Serves messages until the quit message arrives or ms have passed; true
// when it arrived.
bool PumpUntilQuit(DWORD ms);

// True when a quit message waits in this thread's queue.
bool QuitPending();

}  // namespace ts
