/*
 * Drains the calling thread's message queue in short slices and keeps the counts in one tally
 * shared by the process. PumpUntilQuit compares that tally with its value on entry, so a quit
 * counted earlier does not satisfy it.
 */
#include "pump.h"

#include "ui/window_state.h"

namespace ts {

PumpTally& Pumped() {
    static PumpTally tally = {};
    return tally;
}

void Pump(DWORD ms) {
    DWORD start = GetTickCount();
    do {
        MSG msg;
        while (PeekMessageW(&msg, NULL, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                Pumped().quits++;
                Pumped().quitCode = msg.wParam;
                continue;
            }
            if (msg.message == WM_UNINSTALL_DONE) Pumped().done++;
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        // Sleeps up to 10 ms or until input arrives, so the loop does not spin.
        MsgWaitForMultipleObjects(0, NULL, FALSE, 10, QS_ALLINPUT);
    } while (GetTickCount() - start < ms);
}

bool PumpUntilQuit(DWORD ms) {
    int before = Pumped().quits;
    DWORD start = GetTickCount();
    while (Pumped().quits == before && GetTickCount() - start < ms) Pump(20);
    return Pumped().quits > before;
}

bool QuitPending() {
    MSG msg;
    return PeekMessageW(&msg, NULL, WM_QUIT, WM_QUIT, PM_NOREMOVE) != 0;
}

}  // namespace ts
