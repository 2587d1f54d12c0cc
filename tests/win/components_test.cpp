// Unregistering the product's components against real folders, the real
// registry record, real helper programs and the system's regsvr32.
#include <doctest/doctest.h>
#include <windows.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <string>
#include <vector>

#include "base/system_info.h"
#include "files.h"
#include "log_capture.h"
#include "processes.h"
#include "registry.h"
#include "trust_stand_in.h"
#include "uninstall/components.h"
#include "uninstall/components_rules.h"

static const std::wstring kRoot = L"C:\\scratch\\procs\\components";
// A blank in the path shows that the paths handed on are quoted where needed.
static const std::wstring kInstall = kRoot + L"\\Program Files\\Orvanta";

TEST_CASE("FindHighestFolderNumber takes the highest number among the matching folders") {
    ts::InstallDirSetting setting;
    struct Case {
        const char* what;
        std::vector<std::wstring> entries;
        const wchar_t* prefix;
        int32_t start;
        int32_t expected;
    } cases[] = {
        {"3 and 12", {L"Wlanbox_3\\", L"Wlanbox_12\\"}, L"Wlanbox_", 0, 12},
        {"leading zeros", {L"Wlanbox_007\\"}, L"Wlanbox_", 0, 7},
        {"a file is no folder", {L"Menuhook_9", L"Menuhook_2\\"}, L"Menuhook_", 0, 2},
        {"only a file", {L"Menuhook_9"}, L"Menuhook_", 0, 0},
        {"not a number", {L"Menuhook_old\\"}, L"Menuhook_", 0, 0},
        {"digits then letters", {L"Menuhook_4b\\"}, L"Menuhook_", 0, 4},
        {"negative", {L"Menuhook_-2\\"}, L"Menuhook_", 0, 0},
        {"blank and sign", {L"Menuhook_ 5\\", L"Menuhook_+6\\"}, L"Menuhook_", 0, 6},
        {"beyond the signed range", {L"Menuhook_99999999999\\", L"Menuhook_3\\"}, L"Menuhook_", 0, INT32_MAX},
        {"the largest number", {L"Menuhook_2147483647\\"}, L"Menuhook_", 0, INT32_MAX},
        {"far below the range", {L"Menuhook_-99999999999\\"}, L"Menuhook_", 0, 0},
        {"letter case of the prefix", {L"menuhook_8\\"}, L"Menuhook_", 0, 8},
        {"the prefix alone", {L"Menuhook_\\"}, L"Menuhook_", 0, 0},
        {"another kind of folder", {L"Wlanbox_9\\", L"Menuhook_1\\"}, L"Menuhook_", 0, 1},
        {"the first 15 characters of a rest", {L"Menuhook_0000000000000000012\\"}, L"Menuhook_", 0, 0},
        {"the caller's start value stays", {L"Menuhook_3\\"}, L"Menuhook_", 20, 20},
        {"nothing there", {}, L"Wlanbox_", 0, 0},
    };
    for (const Case& c : cases) {
        for (bool slash : {false, true}) {
            CAPTURE(c.what);
            CAPTURE(slash);
            ts::RemoveTree(kRoot);
            REQUIRE(ts::Stage(kInstall, c.entries));
            REQUIRE(setting.Set(slash ? kInstall + L"\\" : kInstall));
            int32_t number = c.start;
            FindHighestFolderNumber(c.prefix, number);
            CHECK(number == c.expected);
        }
    }
    ts::RemoveTree(kRoot);
}

TEST_CASE("FindHighestFolderNumber finds nothing without a readable install directory") {
    ts::InstallDirSetting setting;
    ts::LogCapture log(kRoot + L"-find.log");
    ts::RemoveTree(kRoot);
    struct Case { const char* what; bool set; std::wstring dir; } cases[] = {
        {"no InstallDir value", false, L""},
        {"empty InstallDir", true, L""},
        {"missing folder", true, kInstall},
        // The record holds at most 127 characters: this one cannot be read.
        {"too long to read", true, L"C:\\" + std::wstring(197, L'd')},
    };
    for (const Case& c : cases) {
        CAPTURE(c.what);
        if (c.set) REQUIRE(setting.Set(c.dir));
        else setting.Remove();
        int32_t number = 5;
        FindHighestFolderNumber(L"Wlanbox_", number);
        CHECK(number == 5);
    }
    CHECK(log.Entries().empty());  // the scan itself logs nothing
}

TEST_CASE("IsWindows7OrLater follows the version the system reports") {
    OSVERSIONINFOW version = {};
    version.dwOSVersionInfoSize = sizeof(version);
    REQUIRE(GetVersionExW(&version));
    CAPTURE(version.dwMajorVersion);
    CAPTURE(version.dwMinorVersion);
    bool expected = version.dwMajorVersion > 6 || (version.dwMajorVersion == 6 && version.dwMinorVersion >= 1);
    CHECK(IsWindows7OrLater() == expected);
    CHECK(IsWindows7OrLater());  // what Wine reports unless told otherwise
}

TEST_CASE("composed texts that do not fit are refused by the Windows run-time library too") {
    // Its formatting returns the length wanted, not a failure, when cut.
    wchar_t out[32];
    for (size_t cap : {21u, 20u}) {
        CAPTURE(cap);
        wmemset(out, L'#', 32);
        CHECK(ComposeHelperPath(out, cap, L"C:\\d", false, 7, L"a.exe") == (cap == 21));
        CHECK(out[cap] == L'#');
        wmemset(out, L'#', 32);
        CHECK(ComposeRegsvrParameters(out, cap - 3, L"P", 1, L"d.dll") == (cap == 21));
        CHECK(out[cap - 3] == L'#');
    }
}

// The line the DLL fixture writes when the system's regsvr32 unregisters it.
static const std::string kRegsvr32Call =
    "DllUnregisterServer bits=32 host=C:\\windows\\system32\\regsvr32.exe\r\n";

// The lines UnregisterComponents writes for an install directory holding
// Wlanbox_2 with the helper and Menuhook_5, on 32-bit Windows 7.
static std::vector<std::string> TypicalLines(const std::wstring& install) {
    std::string dir = ts::Narrow(install);
    return {
        "install|Terminate Wlanbox32.exe ok",
        "install|Terminate Wlanbox64.exe ok",
        "Install|LanchApp " + dir + "\\Wlanbox_2\\Wlanbox32.exe /unregserver bWait=true",
        "install|Terminate Wlanbox32.exe ok",
        "install|Terminate Wlanbox64.exe ok",
        "Install|LanchApp regsvr32  /u /s \"" + dir + "\\Menuhook_5\\Menuhook32.dll\" bWait=true",
        "Install|unregister menuhook",
    };
}

static std::vector<std::string> TaggedLines(ts::LogCapture& log) {
    std::vector<std::string> lines;
    for (const ts::LogEntry& e : log.Entries()) {
        CHECK(e.level == "INFO ");
        lines.push_back(e.tag + "|" + e.message);
    }
    return lines;
}

TEST_CASE("a typical run stops the helper, runs it and regsvr32, waiting for each") {
    ts::InstallDirSetting setting;
    ts::RemoveTree(kRoot);
    REQUIRE(ts::Stage(kInstall, {
        L"Wlanbox_1\\", L"Wlanbox_2\\Wlanbox32.exe=product_proc.exe",
        L"Wlanbox_2\\Wlanbox64.exe=product_proc.exe",
        L"Menuhook_3\\Menuhook32.dll=menuhook_dll.dll",
        L"Menuhook_5\\Menuhook32.dll=menuhook_dll.dll", L"Menuhook_5\\Menuhook64.dll=menuhook_dll.dll",
    }));
    std::wstring helper = kInstall + L"\\Wlanbox_2\\Wlanbox32.exe";
    std::wstring dll = kInstall + L"\\Menuhook_5\\Menuhook32.dll";

    for (bool slash : {false, true}) {
        CAPTURE(slash);
        std::wstring install = slash ? kInstall + L"\\" : kInstall;
        REQUIRE(setting.Set(install));
        DeleteFileW((helper + L".runs").c_str());
        DeleteFileW((dll + L".calls").c_str());
        // A helper left running from elsewhere is stopped first.
        std::wstring running = kRoot + L"\\running\\Wlanbox32.exe";
        REQUIRE(ts::CopyFromBin(L"product_proc.exe", running));
        HANDLE stray = ts::StartRecorded(running);
        REQUIRE(stray != NULL);

        ts::LogCapture log(kRoot + L"-typical.log");
        UnregisterComponents(install.c_str(), slash, false);

        // Each run has ended when the call returns: its marker is there.
        CHECK(ts::ReadBytes(helper + L".runs") == "args=/unregserver|show=0\r\n");
        CHECK(ts::ReadBytes(dll + L".calls") == kRegsvr32Call);
        // 32-bit Windows: neither 64-bit variant, nor any lower folder.
        CHECK_FALSE(ts::Exists(kInstall + L"\\Wlanbox_2\\Wlanbox64.exe.runs"));
        CHECK_FALSE(ts::Exists(kInstall + L"\\Menuhook_5\\Menuhook64.dll.calls"));
        CHECK_FALSE(ts::Exists(kInstall + L"\\Menuhook_3\\Menuhook32.dll.calls"));
        // Same paths and parameters with and without the trailing backslash.
        CHECK(ts::Join(TaggedLines(log)) == ts::Join(TypicalLines(kInstall)));

        CHECK(ts::Ended(stray, 5000));
        DWORD code = 0;
        GetExitCodeProcess(stray, &code);
        CHECK(code == 4);
        CloseHandle(stray);
    }
    ts::RemoveTree(kRoot);
}

TEST_CASE("what is missing is skipped; regsvr32 runs even without its DLL") {
    ts::InstallDirSetting setting;
    ts::RemoveTree(kRoot);
    // Wlanbox_007 counts as 7, but the path built names Wlanbox_7.
    REQUIRE(ts::Stage(kInstall, {
        L"Wlanbox_4\\", L"Wlanbox_007\\Wlanbox32.exe=product_proc.exe", L"Menuhook_2\\",
    }));
    REQUIRE(setting.Set(kInstall));
    ts::LogCapture log(kRoot + L"-missing.log");
    DWORD start = GetTickCount();
    UnregisterComponents(kInstall.c_str(), false, false);
    DWORD elapsed = GetTickCount() - start;
    std::string dir = ts::Narrow(kInstall);
    CHECK(ts::Join(TaggedLines(log)) == ts::Join({
        "install|Terminate Wlanbox32.exe ok",
        "install|Terminate Wlanbox64.exe ok",
        "install|Terminate Wlanbox32.exe ok",
        "install|Terminate Wlanbox64.exe ok",
        "Install|LanchApp regsvr32  /u /s \"" + dir + "\\Menuhook_2\\Menuhook32.dll\" bWait=true",
        "Install|unregister menuhook",
    }));
    CHECK_FALSE(ts::Exists(kInstall + L"\\Wlanbox_007\\Wlanbox32.exe.runs"));
    CHECK(elapsed >= 1400);  // the pauses after each part happen anyway

    // No shell-extension folder at all: nothing is started, the line stays.
    ts::RemoveTree(kRoot);
    REQUIRE(ts::Stage(kInstall, {L"Menuhook_9", L"Menuhook_old\\"}));
    UnregisterComponents(kInstall.c_str(), false, false);
    std::vector<std::string> lines = TaggedLines(log);
    REQUIRE(lines.size() == 6 + 5);
    CHECK(lines.back() == "Install|unregister menuhook");
    for (const std::string& line : lines) CHECK(line.find("LanchApp " + dir) == std::string::npos);
    ts::RemoveTree(kRoot);
}

TEST_CASE("an install directory too long for the composed paths starts nothing") {
    ts::InstallDirSetting setting;
    ts::RemoveTree(kRoot);
    REQUIRE(ts::Stage(kInstall, {
        L"Wlanbox_2\\Wlanbox32.exe=product_proc.exe", L"Menuhook_5\\Menuhook32.dll=menuhook_dll.dll",
    }));
    REQUIRE(setting.Set(kInstall));  // the folders are found here...
    // ...but the paths are built on the directory given, here 250 characters:
    // "\Wlanbox_2\Wlanbox32.exe" and "\Menuhook_" no longer fit.
    std::wstring longDir = L"C:\\" + std::wstring(247, L'd');
    ts::LogCapture log(kRoot + L"-long.log");
    UnregisterComponents(longDir.c_str(), false, false);
    std::string narrow = ts::Narrow(longDir);
    std::vector<ts::LogEntry> entries = log.Entries();
    std::vector<std::string> lines;
    for (const ts::LogEntry& e : entries) lines.push_back(e.level + "|" + e.tag + "|" + e.message);
    CHECK(ts::Join(lines) == ts::Join({
        "INFO |install|Terminate Wlanbox32.exe ok",
        "INFO |install|Terminate Wlanbox64.exe ok",
        "ERROR|Install|helper path too long, skipped: " + narrow,
        "INFO |install|Terminate Wlanbox32.exe ok",
        "INFO |install|Terminate Wlanbox64.exe ok",
        "ERROR|Install|shell extension path too long, skipped: " + narrow,
        "INFO |Install|unregister menuhook",
    }));
    CHECK_FALSE(ts::Exists(kInstall + L"\\Wlanbox_2\\Wlanbox32.exe.runs"));
    CHECK_FALSE(ts::Exists(kInstall + L"\\Menuhook_5\\Menuhook32.dll.calls"));
    ts::RemoveTree(kRoot);
}

// Under Wine every folder of a prefix is the running account's, which the
// program trusts; a stand-in for the trust question judges chosen folders
// as another user's (an install at a drive root inherits "Modify" for every
// signed-in user on Windows). What lies there is never started nor loaded,
// an ERROR line says so, and the rest of the step goes on.
static std::vector<std::wstring> g_untrusted;  // folders whose contents the stand-in refuses
static std::vector<std::wstring> g_asked;      // every path it was asked about

static bool UntrustedFolders(const wchar_t* path) {
    std::wstring p(path);
    g_asked.push_back(p);
    for (const std::wstring& folder : g_untrusted)
        if (_wcsnicmp(p.c_str(), folder.c_str(), folder.size()) == 0) return false;
    return true;
}

TEST_CASE("a helper or DLL others can change is neither started nor loaded; the step goes on") {
    ts::InstallDirSetting setting;
    const std::wstring helper = kInstall + L"\\Wlanbox_2\\Wlanbox32.exe";
    const std::wstring dll = kInstall + L"\\Menuhook_5\\Menuhook32.dll";
    const std::wstring missingDll = kInstall + L"\\Menuhook_5\\Menuhook64.dll";
    const std::string helperLine =
        "ERROR|Install|refuse to start " + ts::Narrow(helper) +
        ": untrusted accounts can change it or a folder on its path";
    const std::string dllLine = "ERROR|Install|refuse to start regsvr32 for " + ts::Narrow(dll) +
                                ": untrusted accounts can change it or a folder on its path";
    const std::string missingLine = "ERROR|Install|refuse to start regsvr32 for " + ts::Narrow(missingDll) +
                                    ": untrusted accounts can change it or a folder on its path";
    struct Case {
        const char* what;
        std::vector<std::wstring> untrusted;  // relative to the install directory
        bool wow64;
        bool helperRuns, dllLoaded;
        std::vector<std::string> refusals;
    } cases[] = {
        {"the helper's folder", {L"Wlanbox_2\\"}, false, false, true, {helperLine}},
        {"the shell extension's folder, and a 64-bit DLL that isn't there (its folder is judged)",
         {L"Menuhook_5"}, true, true, false, {dllLine, missingLine}},
        {"the whole install directory", {L""}, false, false, false, {helperLine, dllLine}},
    };
    for (const Case& c : cases) {
        CAPTURE(c.what);
        ts::RemoveTree(kRoot);
        REQUIRE(ts::Stage(kInstall, {L"Wlanbox_2\\Wlanbox32.exe=product_proc.exe",
                                     L"Menuhook_5\\Menuhook32.dll=menuhook_dll.dll"}));
        REQUIRE(setting.Set(kInstall));
        g_untrusted.clear();
        for (const std::wstring& u : c.untrusted) g_untrusted.push_back(kInstall + L"\\" + u);
        g_asked.clear();
        ts::LogCapture log(kRoot + L"-untrusted.log");
        {
            ts::TrustStandIn standIn(UntrustedFolders);
            UnregisterComponents(kInstall.c_str(), false, c.wow64);
        }

        CHECK(ts::Exists(helper + L".runs") == c.helperRuns);
        CHECK(ts::Exists(dll + L".calls") == c.dllLoaded);
        // The file itself is judged: the helper, the DLL; a DLL that isn't
        // there by its folder.
        CHECK(std::find(g_asked.begin(), g_asked.end(), helper) != g_asked.end());
        CHECK(std::find(g_asked.begin(), g_asked.end(), dll) != g_asked.end());
        std::vector<std::string> errors, launches;
        std::vector<ts::LogEntry> entries = log.Entries();
        for (const ts::LogEntry& e : entries) {
            std::string line = e.level + "|" + e.tag + "|" + e.message;
            if (e.level == "ERROR") errors.push_back(line);
            if (e.message.find("LanchApp ") == 0) launches.push_back(e.message);
        }
        CHECK(ts::Join(errors) == ts::Join(c.refusals));
        CHECK(launches.size() == (size_t)((c.helperRuns ? 1 : 0) + (c.dllLoaded ? 1 : 0)));
        REQUIRE(!entries.empty());
        CHECK(entries.back().message == "unregister menuhook");
    }
    ts::RemoveTree(kRoot);
}

// Windows Vista and older: the hosted-network helper is left alone. Wine
// reports Vista to a program named in its AppDefaults key, so a copy of this
// test program runs the child mode below under another name.
static const wchar_t kVistaName[] = L"components_vista.exe";
static const std::wstring kVistaDir = L"C:\\scratch\\procs\\vista";

// The copy: notes the version it is told and unregisters as the parent
// prepared it.
static int VistaChild() {
    OSVERSIONINFOW version = {};
    version.dwOSVersionInfoSize = sizeof(version);
    GetVersionExW(&version);
    char text[64];
    snprintf(text, sizeof(text), "%lu.%lu win7=%d", version.dwMajorVersion, version.dwMinorVersion,
             IsWindows7OrLater() ? 1 : 0);
    ts::WriteBytes(kVistaDir + L"\\version.txt", text);
    ts::LogCapture log(kVistaDir + L"\\child.log");
    UnregisterComponents(kInstall.c_str(), false, false);
    return 0;
}
static ts::ChildMode g_vistaChild("vista", VistaChild);

TEST_CASE("on Windows Vista only the shell extension is unregistered") {
    ts::InstallDirSetting setting;
    ts::RemoveTree(kRoot);
    ts::RemoveTree(kVistaDir);
    REQUIRE(ts::Stage(kInstall, {
        L"Wlanbox_2\\Wlanbox32.exe=product_proc.exe", L"Menuhook_5\\Menuhook32.dll=menuhook_dll.dll",
    }));
    REQUIRE(setting.Set(kInstall));
    std::wstring running = kRoot + L"\\running\\Wlanbox32.exe";
    REQUIRE(ts::CopyFromBin(L"product_proc.exe", running));
    HANDLE stray = ts::StartRecorded(running);
    REQUIRE(stray != NULL);

    std::wstring appKey = std::wstring(L"Software\\Wine\\AppDefaults\\") + kVistaName;
    REQUIRE(ts::SetString(HKEY_CURRENT_USER, appKey.c_str(), L"Version", L"vista"));
    REQUIRE(ts::MakeDirs(kVistaDir));
    std::wstring copy = kVistaDir + L"\\" + kVistaName;
    REQUIRE(CopyFileW(ts::BinPath(L"components_test.exe").c_str(), copy.c_str(), FALSE));
    DWORD code = 99;
    bool ended = ts::RunAndWait(ts::ChildCommandLine(copy, "vista"), 60000, &code);
    ts::DeleteTree(HKEY_CURRENT_USER, appKey.c_str());
    CHECK(ended);
    CHECK(code == 0);

    CHECK(ts::ReadBytes(kVistaDir + L"\\version.txt") == "6.0 win7=0");
    std::string dir = ts::Narrow(kInstall);
    std::vector<std::string> lines;
    for (const std::string& line : ts::ReadLines(kVistaDir + L"\\child.log"))
        lines.push_back(ts::TagOf(line) + "|" + ts::MessageOf(line));
    CHECK(ts::Join(lines) == ts::Join({
        "Install|LanchApp regsvr32  /u /s \"" + dir + "\\Menuhook_5\\Menuhook32.dll\" bWait=true",
        "Install|unregister menuhook",
    }));
    CHECK_FALSE(ts::Exists(kInstall + L"\\Wlanbox_2\\Wlanbox32.exe.runs"));
    CHECK(ts::ReadBytes(kInstall + L"\\Menuhook_5\\Menuhook32.dll.calls") == kRegsvr32Call);
    CHECK_FALSE(ts::Ended(stray, 0));  // not even the termination runs
    TerminateProcess(stray, 1);
    WaitForSingleObject(stray, 5000);
    CloseHandle(stray);
    ts::RemoveTree(kRoot);
    ts::RemoveTree(kVistaDir);
}
