#include "ui/window_state.h"

WindowState g_windowState;

void InvalidateStatusLine() {
    RECT area;
    if (!GetClientRect(g_windowState.mainWindow, &area)) return;
    area.top = 180;
    InvalidateRect(g_windowState.mainWindow, &area, TRUE);
}
