// The real cleanup.exe's start-up as its tests see it (the guard, the
// relocation, the copy's removal and its run's end): each case starts with
// no log, no install record and nothing in the maker's application-data
// folder, with the real APPDATA; all is put back at its end.
#pragma once
#include <windows.h>

#include <string>

#include "files.h"
#include "log_capture.h"
#include "processes.h"
#include "registry.h"

namespace ts {

struct StartupFixture {
    std::wstring appData;
    InstallDirSetting record;
    StartupFixture() {
        appData = GetEnv(L"APPDATA");
        DeleteFileW(LogPath().c_str());
        record.Remove();
        RemoveTree(appData + L"\\Tavrin");
    }
    ~StartupFixture() {
        SetEnvironmentVariableW(L"APPDATA", appData.c_str());
        KillByPath(appData + L"\\Tavrin\\cleanup.exe");
        RemoveTree(appData + L"\\Tavrin");
    }
};

// Another user of the PC, whom the program does not trust.
const wchar_t kOtherUser[] = L"S-1-5-21-1-2-3-1001";

}  // namespace ts
