#include "base/pause.h"

#include <windows.h>

#ifndef CLEANUP_PAUSE_DIVISOR
#define CLEANUP_PAUSE_DIVISOR 1
#endif

static unsigned long g_divisor = CLEANUP_PAUSE_DIVISOR;

void (*g_pauseAskedHook)(unsigned long ms) = 0;

void Pause(unsigned long ms) {
    if (g_pauseAskedHook) g_pauseAskedHook(ms);
    Sleep(ms / g_divisor);
}

void SetPauseDivisor(unsigned long divisor) { g_divisor = divisor ? divisor : CLEANUP_PAUSE_DIVISOR; }
