#include "ui/window_state.h"

#include <cstring>

#include "ui/layout_rules.h"

WindowState g_windowState;

int Scaled(int value) { return ScaleForDpi(value, g_windowState.dpi); }

void InvalidateStatusLine() {
    RECT area;
    if (!GetClientRect(g_windowState.mainWindow, &area)) return;
    area.top = Scaled(180);
    InvalidateRect(g_windowState.mainWindow, &area, TRUE);
}

// A spin lock: the copies it guards are a few hundred bytes, and it needs no
// set-up, so it works from the first moment of the process.
static void LockStatus() {
    while (InterlockedCompareExchange(&g_windowState.statusLock, 1, 0) != 0) Sleep(0);
}

static void UnlockStatus() { InterlockedExchange(&g_windowState.statusLock, 0); }

bool SetStatusText(const wchar_t* text) {
    if (!text) text = L"";
    size_t n = wcslen(text);
    if (n >= (size_t)kStatusTextChars) return false;
    LockStatus();
    memcpy(g_windowState.statusText, text, (n + 1) * sizeof(wchar_t));
    UnlockStatus();
    return true;
}

void LoadStatusText(UINT id) {
    wchar_t text[kStatusLoadChars] = {};
    if (LoadStringW(g_windowState.instance, id, text, kStatusLoadChars) <= 0) text[0] = 0;
    text[kStatusLoadChars - 1] = 0;
    SetStatusText(text);
    // A static control raises no event of its own when its text changes.
    HWND label = g_windowState.statusLabel;
    if (label && SetWindowTextW(label, text)) NotifyWinEvent(EVENT_OBJECT_NAMECHANGE, label, OBJID_CLIENT, CHILDID_SELF);
}

void CopyStatusText(wchar_t* dest, size_t cap) {
    if (!dest || cap == 0) return;
    LockStatus();
    size_t n = 0;
    while (n + 1 < cap && n < (size_t)kStatusTextChars && g_windowState.statusText[n]) {
        dest[n] = g_windowState.statusText[n];
        n++;
    }
    dest[n] = 0;
    UnlockStatus();
}
