#include "pauses.h"

#include <windows.h>

namespace ts {

// The pauses of the running recorder. A pause is asked for on the thread of
// the run, read on the test's: the lock keeps the two apart.
static CRITICAL_SECTION g_lock;
static bool g_lockMade = false;
static std::vector<unsigned long> g_asked;

static void NoteAsked(unsigned long ms) {
    EnterCriticalSection(&g_lock);
    g_asked.push_back(ms);
    LeaveCriticalSection(&g_lock);
}

PauseRecorder::PauseRecorder() {
    if (!g_lockMade) {
        InitializeCriticalSection(&g_lock);
        g_lockMade = true;
    }
    g_asked.clear();
    g_pauseAskedHook = NoteAsked;
}

PauseRecorder::~PauseRecorder() { g_pauseAskedHook = NULL; }

std::vector<unsigned long> PauseRecorder::Asked() const {
    EnterCriticalSection(&g_lock);
    std::vector<unsigned long> asked = g_asked;
    LeaveCriticalSection(&g_lock);
    return asked;
}

}  // namespace ts
