// test-prefix: win64
// Unregistering the components on 64-bit Windows, where the program runs as a
// 32-bit process and handles the 64-bit variants of helper and DLL as well.
#include <doctest/doctest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "files.h"
#include "log_capture.h"
#include "processes.h"
#include "registry.h"
#include "uninstall/components.h"
#include "uninstall/process_ops.h"

static const std::wstring kRoot = L"C:\\scratch\\procs\\components64";
static const std::wstring kInstall = kRoot + L"\\Program Files (x86)\\Orvanta";

TEST_CASE("the test runs as a 32-bit process on 64-bit Windows") {
    BOOL wow64 = FALSE;
    REQUIRE(IsWow64Process(GetCurrentProcess(), &wow64));
    CHECK(wow64);
    CHECK(sizeof(void*) == 4);
}

TEST_CASE("a 64-bit program is stopped by name from the 32-bit process") {
    std::wstring path = kRoot + L"\\running\\Wlanbox64.exe";
    ts::RemoveTree(kRoot);
    REQUIRE(ts::CopyFromBin(L"x64\\product_proc.exe", path));
    HANDLE process = ts::StartRecorded(path);
    REQUIRE(process != NULL);
    BOOL wow64 = TRUE;
    IsWow64Process(process, &wow64);
    CHECK_FALSE(wow64);  // a native 64-bit process
    CHECK(TerminateProcessByName(L"Wlanbox64.exe"));
    CHECK(ts::Ended(process, 5000));
    DWORD code = 0;
    GetExitCodeProcess(process, &code);
    CHECK(code == 4);
    if (!ts::Ended(process, 0)) TerminateProcess(process, 1);
    CloseHandle(process);
    ts::RemoveTree(kRoot);
}

TEST_CASE("both helpers run, 64-bit first, then regsvr32 for both DLLs") {
    ts::InstallDirSetting setting;
    ts::RemoveTree(kRoot);
    REQUIRE(ts::Stage(kInstall, {
        L"Wlanbox_2\\Wlanbox64.exe=x64\\product_proc.exe",
        L"Wlanbox_2\\Wlanbox32.exe=product_proc.exe",
        L"Menuhook_5\\Menuhook32.dll=menuhook_dll.dll",
        L"Menuhook_5\\Menuhook64.dll=x64\\menuhook_dll.dll",
    }));
    REQUIRE(setting.Set(kInstall));
    std::wstring helpers = kInstall + L"\\Wlanbox_2\\";
    std::wstring dlls = kInstall + L"\\Menuhook_5\\";

    ts::LogCapture log(kRoot + L"-wow64.log");
    UnregisterComponents(kInstall.c_str(), false, true);

    std::string dir = ts::Narrow(kInstall);
    std::vector<std::string> lines;
    for (const ts::LogEntry& e : log.Entries()) lines.push_back(e.tag + "|" + e.message);
    CHECK(ts::Join(lines) == ts::Join({
        "install|Terminate Wlanbox32.exe ok",
        "install|Terminate Wlanbox64.exe ok",
        "Install|LanchApp " + dir + "\\Wlanbox_2\\Wlanbox64.exe /unregserver bWait=true",
        "Install|LanchApp " + dir + "\\Wlanbox_2\\Wlanbox32.exe /unregserver bWait=true",
        "install|Terminate Wlanbox32.exe ok",
        "install|Terminate Wlanbox64.exe ok",
        "Install|LanchApp regsvr32  /u /s \"" + dir + "\\Menuhook_5\\Menuhook32.dll\" bWait=true",
        "Install|LanchApp regsvr32  /u /s \"" + dir + "\\Menuhook_5\\Menuhook64.dll\" bWait=true",
        "Install|unregister menuhook",
    }));
    // Each program had ended when the call returned. The 32-bit regsvr32 the
    // shell finds for this process hands the 64-bit DLL on to the 64-bit
    // regsvr32 and waits for it: each DLL is loaded by a process of its kind.
    CHECK(ts::ReadBytes(helpers + L"Wlanbox64.exe.runs") == "args=/unregserver|show=0\r\n");
    CHECK(ts::ReadBytes(helpers + L"Wlanbox32.exe.runs") == "args=/unregserver|show=0\r\n");
    CHECK(ts::ReadBytes(dlls + L"Menuhook32.dll.calls") == 
          "DllUnregisterServer bits=32 host=C:\\windows\\syswow64\\regsvr32.exe\r\n");
    CHECK(ts::ReadBytes(dlls + L"Menuhook64.dll.calls") == 
          "DllUnregisterServer bits=64 host=C:\\windows\\system32\\regsvr32.exe\r\n");
    ts::RemoveTree(kRoot);
}
