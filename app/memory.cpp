// cleanup.exe's own operator new and delete, straight to the process heap,
// and the handler of a call to a pure virtual function. The C++ library's
// versions report a failure by throwing, and with that comes its whole
// exception and name-demangling machinery, several times the size of the
// program's code. The program allocates only its loggers, at start-up; a
// failure there ends the process, as the library's unhandled throw would.
// Linked into cleanup.exe only: the test programs keep the library's.
#include <windows.h>

#include <cstdlib>

void* operator new(size_t size) {
    void* block = HeapAlloc(GetProcessHeap(), 0, size ? size : 1);
    if (!block) abort();
    return block;
}

void operator delete(void* block) noexcept {
    if (block) HeapFree(GetProcessHeap(), 0, block);
}

void operator delete(void* block, size_t) noexcept { operator delete(block); }

extern "C" void __cxa_pure_virtual() { abort(); }
