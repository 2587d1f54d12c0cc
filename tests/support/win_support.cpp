#include "win_support.h"

#include <psapi.h>

#include <cstring>

namespace ts {

// Wine keeps its GDI objects in a table of 0x10000 entries that the PEB's
// GdiSharedHandleTable points to; an entry whose Type byte is 0 is free.
struct WineGdiEntry {
    UINT64 object;
    ULONG owner;
    USHORT unique;
    UCHAR type;
    UCHAR flags;
    UINT64 userPointer;
};
static_assert(sizeof(WineGdiEntry) == 24, "Wine's GDI handle entry has 24 bytes");

static bool RunsOnWine() {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version") != NULL;
}

static long WineGdiObjectCount() {
#if defined(__i386__)
    // 32-bit layout: fs:0x30 holds the PEB, PEB+0x94 the table.
    const BYTE* peb = NULL;
    __asm__("movl %%fs:0x30, %0" : "=r"(peb));
    const WineGdiEntry* table = *(const WineGdiEntry* const*)(peb + 0x94);
    if (!table) return -1;
    long live = 0;
    for (int i = 0; i < 0x10000; i++) live += table[i].type != 0;
    return live;
#else
    return -1;
#endif
}

long GdiObjectCount() {
    SetLastError(0);
    DWORD n = GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS);
    if (n) return (long)n;
    if (RunsOnWine()) return WineGdiObjectCount();
    return GetLastError() == ERROR_CALL_NOT_IMPLEMENTED ? -1 : 0;
}

long UserObjectCount() {
    SetLastError(0);
    DWORD n = GetGuiResources(GetCurrentProcess(), GR_USEROBJECTS);
    if (n) return (long)n;
    return RunsOnWine() || GetLastError() == ERROR_CALL_NOT_IMPLEMENTED ? -1 : 0;
}

MemoryUse ProcessMemory() {
    PROCESS_MEMORY_COUNTERS counters;
    memset(&counters, 0, sizeof(counters));
    counters.cb = sizeof(counters);
    GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof(counters));
    MemoryUse use = {counters.WorkingSetSize, counters.PagefileUsage};
    return use;
}

}  // namespace ts
