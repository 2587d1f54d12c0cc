/*
 * Starts held_file.exe on a path and waits for the ready file whose name it passes along, so a
 * finished constructor means the file is held. The process handle from Start is what an object
 * owns. End() kills the process, closes the handle and clears it, so the destructor can follow an
 * explicit End().
 */
#include "held_file.h"

#include <doctest/doctest.h>

#include "files.h"
#include "processes.h"

namespace ts {

// Where the holders say they are ready: outside any folder a test deletes.
static const wchar_t kReadyFolder[] = L"C:\\scratch\\held-ready";

HeldFile::HeldFile(const std::wstring& path) : process_(NULL) {
    static int made = 0;
    MakeDirs(kReadyFolder);
    std::wstring ready = std::wstring(kReadyFolder) + L"\\" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                         std::to_wstring(++made) + L".ready";
    // A leftover of the same name, from an earlier process that had this id, would pass for
    // readiness at once.
    DeleteFileW(ready.c_str());
    if (path.size() > 4 && _wcsicmp(path.c_str() + path.size() - 4, L".dll") == 0)
        REQUIRE(CopyFileW(BinPath(L"menuhook_dll.dll").c_str(), path.c_str(), FALSE));
    process_ = Start(L"\"" + BinPath(L"held_file.exe") + L"\" \"" + path + L"\" 300000 \"" + ready + L"\"");
    REQUIRE(process_ != NULL);
    DWORD ended = STILL_ACTIVE;
    // 1200 waits of 100 ms make the two minutes. Waiting on the process doubles as the sleep and
    // returns early if the holder ends.
    for (int i = 0; i < 1200 && !Exists(ready) && ended == STILL_ACTIVE; i++) {
        if (WaitForSingleObject(process_, 100) == WAIT_OBJECT_0) GetExitCodeProcess(process_, &ended);
    }
    bool held = Exists(ready);
    DeleteFileW(ready.c_str());
    // REQUIRE throws out of the constructor, and then no destructor runs: the holder has to be
    // ended first.
    if (!held) End();
    INFO("the holder of ", Narrow(path), " (exit code 259: still running, 2: nothing to hold)", ": ", ended);
    REQUIRE(held);
}

HeldFile::~HeldFile() { End(); }

bool HeldFile::Running() const { return process_ && WaitForSingleObject(process_, 0) == WAIT_TIMEOUT; }

void HeldFile::End() {
    if (!process_) return;
    TerminateProcess(process_, 9);
    // TerminateProcess returns before the process is gone, and its files stay open until then.
    WaitForSingleObject(process_, 10000);
    CloseHandle(process_);
    process_ = NULL;
}

}  // namespace ts
