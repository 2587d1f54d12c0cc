// Counts of the process's GUI objects and memory, for leak checks of the
// main window. Test code only; nothing here ships.
#pragma once
#include <windows.h>

namespace ts {

// GDI objects of this process: GetGuiResources where it works; under Wine,
// whose GetGuiResources always answers 0, the live entries of its GDI handle
// table. -1 when neither can be read.
long GdiObjectCount();

// USER objects of this process (GetGuiResources); -1 when the system cannot
// count them (Wine).
long UserObjectCount();

struct MemoryUse {
    SIZE_T workingSet;
    SIZE_T pagefileUsage;  // private committed memory
};
MemoryUse ProcessMemory();

}  // namespace ts
