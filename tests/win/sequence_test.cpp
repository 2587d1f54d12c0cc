// test-locales: en_US.UTF-8 zh_CN.UTF-8:code-page
// The uninstall sequence against a staged product, with no window: what it
// removes and keeps, its log lines, where it reports its visible part and
// how it ends, the tray requests, the retries for a program that can't be
// stopped, and the paths it refuses. What the window sees of a run is
// tested with the worker (uninstall_worker_test.cpp). The zh_CN run (code
// page 936, a Chinese system) repeats the cases of the suite "code-page":
// the others take no name or text the language or code page changes.
#include <doctest/doctest.h>
#include <windows.h>

#include <shlobj.h>

#include <algorithm>
#include <string>
#include <vector>

#include "files.h"
#include "log/log.h"
#include "log_capture.h"
#include "pauses.h"
#include "processes.h"
#include "registry.h"
#include "sequence_run.h"
#include "staging.h"
#include "staging_checks.h"
#include "ui/uninstall_worker.h"
#include "uninstall/install_record.h"
#include "uninstall/sequence.h"

static const wchar_t kScratch[] = L"C:\\scratch\\seq";

// ---- one run, on a thread of its own as the worker runs it ----

typedef ts::SequenceRun Run;
using ts::kReportTag;
using ts::kVisiblePart;

static Run RunSequence(const wchar_t* logName, HINSTANCE strings = GetModuleHandleW(NULL), bool keepUserData = false) {
    return ts::RunSequence(std::wstring(kScratch) + L"\\" + logName + L".log", strings, keepUserData);
}

static std::vector<std::string> CleanupLines(const std::vector<ts::LogEntry>& log) {
    return ts::LinesOf(log, "Cleanup");
}

static int IndexOf(const std::vector<ts::LogEntry>& log, const char* tag, const char* message) {
    for (size_t i = 0; i < log.size(); i++)
        if (log[i].tag == tag && log[i].message == message) return (int)i;
    return -1;
}

static bool SystemIsChinesePrc() { return GetSystemDefaultLangID() == 0x0804; }

static bool Windows7OrLater() {
    OSVERSIONINFOW v = {};
    v.dwOSVersionInfoSize = sizeof(v);
    GetVersionExW(&v);
    return v.dwMajorVersion > 6 || (v.dwMajorVersion == 6 && v.dwMinorVersion > 0);
}

static void RequireStagedWhole(const ts::ProductStaging& options) {
    ts::RequireStaged(options);
    INFO("missing before the run: ", ts::Narrow(ts::ItemLabels(ts::ProductItems(), false)));
    REQUIRE(ts::ItemLabels(ts::ProductItems(), false).empty());
    std::wstring missing;
    INFO("canaries missing before the run: ", ts::Narrow(missing));
    REQUIRE(ts::CanariesSurvive(&missing));
}

// ---- the sequence ----

TEST_CASE("a full run removes everything the product owns, keeps the canaries and logs its steps in order" * doctest::test_suite("code-page")) {
    ts::StagingGuard guard;
    ts::ProductStaging options;
    options.trayCloseAfter = 1;
    RequireStagedWhole(options);
    const std::wstring name = ts::StagedProductPaths().shortcutName;
    if (SystemIsChinesePrc()) {
        // The Chinese name, found through the double-byte code page.
        CHECK(GetACP() == 936);
        CHECK(name == L"\u5965\u4E07\u5854");
    } else {
        CHECK(name == L"Orvanta");
    }

    Run run = RunSequence(L"full");
    REQUIRE(run.ended);
    CHECK(run.outcome == kUninstallSucceeded);

    INFO("still present: ", ts::Narrow(ts::ItemLabels(ts::ProductItems(), true)));
    CHECK(ts::ItemLabels(ts::ProductItems(), true).empty());
    std::wstring missing;
    INFO("canaries gone: ", ts::Narrow(missing));
    CHECK(ts::CanariesSurvive(&missing));
    CHECK(ts::TrayRequestCount() == 1);

    std::vector<std::string> expected = {
        "INFO |stop main app", "INFO |remove temp data ok", "INFO |remove desktop link ok",
        "INFO |remove startmenu link ok", "INFO |remove app dir ok", "INFO |remove AppUninstall link ok",
    };
    if (Windows7OrLater()) expected.push_back("INFO |netsh wlan stop hostednetwork");
    expected.push_back("INFO |uninstall ok");
    CHECK(CleanupLines(run.log) == expected);
    REQUIRE(!run.log.empty());
    CHECK(run.log.back().message == "uninstall ok");

    // The programs are stopped in their order before "stop main app"; the
    // components are unregistered before the application data goes.
    int lumivane = IndexOf(run.log, "install", "Terminate Lumivane.exe ok");
    int orvanta = IndexOf(run.log, "install", "Terminate Orvanta.exe ok");
    int udp = IndexOf(run.log, "install", "Terminate OrvantaUdp.exe ok");
    int stopped = IndexOf(run.log, "Cleanup", "stop main app");
    int menuhook = IndexOf(run.log, "Install", "unregister menuhook");
    int appData = IndexOf(run.log, "Cleanup", "remove temp data ok");
    CHECK(lumivane >= 0);
    CHECK(lumivane < orvanta);
    CHECK(orvanta < udp);
    CHECK(udp < stopped);
    CHECK(stopped < menuhook);
    CHECK(menuhook < appData);
    CHECK(ts::CountOf(run.log, "install", "Terminate Orvanta.exe ok") == 1);

    // The visible part is reported once, when the keys and the data are done
    // and before the first shortcut goes.
    CHECK(run.visibleReports == 1);
    int visible = IndexOf(run.log, kReportTag, kVisiblePart);
    int desktop = IndexOf(run.log, "Cleanup", "remove desktop link ok");
    CHECK(appData < visible);
    CHECK(visible + 1 == desktop);
}

TEST_CASE("with /KEEPDATA the user's application data and product key stay, logged as kept, and the run succeeds") {
    ts::StagingGuard guard;
    RequireStagedWhole(ts::ProductStaging());
    std::wstring appData = ts::StagedProductPaths().appDataFolder;
    Run run = RunSequence(L"keep", GetModuleHandleW(NULL), true);
    REQUIRE(run.ended);
    CHECK(run.outcome == kUninstallSucceeded);
    CHECK(ts::ItemLabels(ts::ProductItems(), true) ==
          L"product key HKCU\\Software\\Tavrin\\Lumivane; application data %APPDATA%\\Tavrin\\Lumivane");
    std::wstring missing;
    INFO("canaries gone: ", ts::Narrow(missing));
    CHECK(ts::CanariesSurvive(&missing));
    // The two keep lines stand where the removals stood; nothing is left
    // behind, and the maker's folder and key, not empty, stay.
    std::vector<std::string> expected = {
        "INFO |stop main app", "INFO |keep " + ts::Narrow(appData) + " (/KEEPDATA)",
        "INFO |keep HKCU\\Software\\Tavrin\\Lumivane (/KEEPDATA)", "INFO |remove desktop link ok",
        "INFO |remove startmenu link ok", "INFO |remove app dir ok", "INFO |remove AppUninstall link ok",
    };
    if (Windows7OrLater()) expected.push_back("INFO |netsh wlan stop hostednetwork");
    expected.push_back("INFO |uninstall ok");
    CHECK(CleanupLines(run.log) == expected);
}

TEST_CASE("without an install directory the run ends at once and touches nothing") {
    struct Case { const char* what; bool empty; } cases[] = {{"InstallDir missing", false}, {"InstallDir empty", true}};
    for (const Case& c : cases) {
        INFO("case: ", c.what);
        ts::StagingGuard guard;
        RequireStagedWhole(ts::ProductStaging());
        ts::InstallDirSetting setting;
        if (c.empty)
            REQUIRE(setting.Set(L""));
        else
            setting.Remove();

        Run run = RunSequence(L"early");
        REQUIRE(run.ended);
        CHECK(run.outcome == kUninstallNothingToDo);
        CHECK(run.visibleReports == 0);
        REQUIRE(run.log.size() == 1);
        CHECK(run.log[0].level == "ERROR");
        CHECK(run.log[0].tag == "Cleanup");
        CHECK(run.log[0].message == "no found install dir");

        INFO("removed: ", ts::Narrow(ts::ItemLabels(ts::ProductItems(), false)));
        CHECK(ts::ItemLabels(ts::ProductItems(), false).empty());
        CHECK(ts::CanariesSurvive(nullptr));
    }
}

TEST_CASE("an InstallDir that is there but can't be read fails the run, and nothing is removed") {
    ts::ShortPauses outcomeOnly;
    // The staged install directory, spelled with "\." steps to 260 and 300
    // characters: a reader that cut the value would still name it.
    struct Case { const char* what; size_t length; } cases[] = {{"260 characters", 260}, {"300 characters", 300}};
    for (const Case& c : cases) {
        INFO("case: ", c.what);
        ts::StagingGuard guard;
        RequireStagedWhole(ts::ProductStaging());
        std::wstring value = ts::StagedProductPaths().installDir;
        while (value.size() + 2 <= c.length) value += L"\\.";
        if (value.size() < c.length) value += L"\\";
        REQUIRE(value.size() == c.length);
        REQUIRE(ts::SetString(HKEY_LOCAL_MACHINE, kInstallRecordKey, L"InstallDir", value));

        Run run = RunSequence(L"unreadable");
        REQUIRE(run.ended);
        CHECK(run.outcome == kUninstallFailed);
        CHECK(run.visibleReports == 0);
        INFO("removed: ", ts::Narrow(ts::ItemLabels(ts::ProductItems(), false)));
        CHECK(ts::ItemLabels(ts::ProductItems(), false).empty());
        CHECK(ts::CanariesSurvive(nullptr));
        // Only the tray requests ran before the end: no program was stopped.
        CHECK(ts::CountOf(run.log, "install", "Terminate Orvanta.exe ok") == 0);
        std::vector<std::string> expected = {
            "ERROR|the install record's InstallDir can't be read: nothing removed",
            "ERROR|left behind: product key HKLM", "ERROR|left behind: product key HKCU",
            "ERROR|left behind: temp data",        "ERROR|left behind: AppUninstall link",
            "ERROR|uninstall failed",
        };
        CHECK(CleanupLines(run.log) == expected);
    }
}

TEST_CASE("the tray window gets a quit request a second until it goes, five at most") {
    // The pauses asked for, not the time they took: a loaded machine
    // stretches them, a wrong pause still shows.
    struct Case { const char* what; int closeAfter; int requests; std::vector<unsigned long> pauses; DWORD minMs; bool staysOpen; } cases[] = {
        {"no tray window", -1, -1, {}, 0, false},
        {"gone after the second request", 2, 2, {1000, 1000}, 1900, false},
        {"never gone", 0, 5, {1000, 1000, 1000, 1000, 1000}, 4900, true},
    };
    for (const Case& c : cases) {
        INFO("case: ", c.what);
        ts::StagingGuard guard;
        ts::ProductStaging options;
        options.startPrograms = false;
        options.trayCloseAfter = c.closeAfter;
        std::wstring failure;
        INFO("staging failed at: ", ts::Narrow(failure));
        REQUIRE(ts::StageProduct(options, &failure));
        // Without an install directory the run ends right after the requests.
        ts::InstallDirSetting setting;
        setting.Remove();

        ts::PauseRecorder pauses;
        Run run = RunSequence(L"tray");
        REQUIRE(run.ended);
        CAPTURE(run.elapsedMs);
        CHECK(ts::TrayRequestCount() == c.requests);
        CHECK(pauses.Asked() == c.pauses);
        CHECK(run.elapsedMs >= c.minMs);
        CHECK((FindWindowW(NULL, L"Orvanta Tray") != NULL) == c.staysOpen);
        // The sequence went on after the requests.
        REQUIRE(run.log.size() == 1);
        CHECK(run.log[0].message == "no found install dir");
        CHECK(run.outcome == kUninstallNothingToDo);
    }
}

TEST_CASE("a main program that can't be opened is tried five times, 100 ms apart, and the run goes on") {
    ts::StagingGuard guard;
    ts::ProductStaging options;
    options.lockedMainProgram = true;
    options.version = L"0.10.0.0";  // newer than 0.9.36.240
    RequireStagedWhole(options);

    ts::PauseRecorder pauses;
    Run run = RunSequence(L"locked");
    REQUIRE(run.ended);

    std::vector<int> failed;
    for (size_t i = 0; i < run.log.size(); i++)
        if (run.log[i].tag == "install" && run.log[i].message == "Terminate Orvanta.exe failed") failed.push_back((int)i);
    REQUIRE(failed.size() == 5);
    CHECK(ts::CountOf(run.log, "install", "Terminate Orvanta.exe ok") == 0);
    int udp = IndexOf(run.log, "install", "Terminate OrvantaUdp.exe ok");
    REQUIRE(udp > failed.back());
    // A pause of 100 ms after every failed call, the fifth included.
    for (size_t k = 0; k < failed.size(); k++) {
        int next = k + 1 < failed.size() ? failed[k + 1] : udp;
        long gap = run.log[next].msOfDay - run.log[failed[k]].msOfDay;
        CAPTURE(k);
        CHECK(gap >= 90);
    }
    std::vector<unsigned long> asked = pauses.Asked();
    CHECK(std::count(asked.begin(), asked.end(), 100ul) == 5);
    // The version is above the threshold: the old program is not stopped by
    // its name. It runs from the install directory all the same, so it is
    // stopped with the directory's programs, after the named ones and
    // before "stop main app"; the locked program runs elsewhere and stays.
    int stopped = IndexOf(run.log, "Cleanup", "stop main app");
    int old = IndexOf(run.log, "install", "Terminate Lumivane.exe ok");
    CHECK(ts::CountOf(run.log, "install", "Terminate Lumivane.exe ok") == 1);
    CHECK(old > udp);
    CHECK(old < stopped);
    CHECK_FALSE(ts::ProgramRuns(L"Lumivane.exe"));
    CHECK(ts::ProgramRuns(L"Orvanta.exe"));

    std::vector<std::string> lines = CleanupLines(run.log);
    REQUIRE(!lines.empty());
    CHECK(lines.front() == "INFO |stop main app");
    CHECK(lines.back() == "INFO |uninstall ok");
    // Nothing of the product holds the directory any more: it goes now, not
    // at the next restart.
    CHECK(IndexOf(run.log, "Cleanup", "remove app dir ok") > stopped);
    CHECK(IndexOf(run.log, "Cleanup", "remove app dir completes at restart") < 0);
    CHECK(run.outcome == kUninstallSucceeded);
    CHECK(ts::CanariesSurvive(nullptr));
}

// A module without string 103: the display name stays empty.
static HMODULE g_noStrings;

TEST_CASE("paths that don't name the product's own items are refused, and nothing else is deleted") {
    ts::ShortPauses outcomeOnly;
    enum Setup { kAppDataUnset, kAppDataRelative, kAppData244, kAppData300, kNoName };
    struct Case {
        const char* what;
        Setup setup;
        const wchar_t* kept;    // product items the refusal keeps (start of their labels)
        const wchar_t* kept2;
        const char* failedLine;  // the step's "failed" line
        const char* failedLine2;
    } cases[] = {
        {"APPDATA unset", kAppDataUnset, L"application data", nullptr, "ERROR|remove temp data failed", nullptr},
        {"APPDATA relative", kAppDataRelative, L"application data", nullptr, "ERROR|remove temp data failed",
         nullptr},
        {"APPDATA of 244 characters", kAppData244, L"application data", nullptr, "ERROR|remove temp data failed",
         nullptr},
        {"APPDATA of 300 characters", kAppData300, L"application data", nullptr, "ERROR|remove temp data failed",
         nullptr},
        {"no shortcut name", kNoName, L"desktop shortcut", L"program group", "ERROR|remove desktop link failed",
         "ERROR|remove startmenu link failed"},
    };
    for (const Case& c : cases) {
        INFO("case: ", c.what);
        ts::StagingGuard guard;
        ts::ProductStaging options;
        if (c.setup == kAppDataUnset) options.version = L"";  // and no Version value
        RequireStagedWhole(options);

        // Places a wrong treatment would reach.
        std::wstring relativeRoot = std::wstring(kScratch) + L"\\cwd";
        std::wstring relativeCanary = relativeRoot + L"\\rel\\Tavrin\\Lumivane\\keep.txt";
        std::wstring longValue;
        switch (c.setup) {
            case kAppDataUnset: SetEnvironmentVariableW(L"APPDATA", NULL); break;
            case kAppDataRelative:
                REQUIRE(ts::MakeDirs(relativeRoot + L"\\rel\\Tavrin\\Lumivane"));
                REQUIRE(ts::WriteBytes(relativeCanary, "keep"));
                REQUIRE(SetCurrentDirectoryW(relativeRoot.c_str()));
                SetEnvironmentVariableW(L"APPDATA", L"rel");
                break;
            case kAppData244:
            case kAppData300:
                longValue = std::wstring(kScratch) + L"\\";
                longValue += std::wstring((c.setup == kAppData244 ? 244 : 300) - longValue.size(), L'a');
                REQUIRE(longValue.size() == (c.setup == kAppData244 ? 244u : 300u));
                SetEnvironmentVariableW(L"APPDATA", longValue.c_str());
                break;
            case kNoName:
                if (!g_noStrings)
                    g_noStrings = LoadLibraryExW(ts::BinPath(L"locked_proc.exe").c_str(), NULL, LOAD_LIBRARY_AS_DATAFILE);
                REQUIRE(g_noStrings);
                break;
        }

        Run run = RunSequence(L"refused", c.setup == kNoName ? g_noStrings : GetModuleHandleW(NULL));
        REQUIRE(run.ended);

        // Only the refused items stay.
        for (const ts::StagedItem& item : ts::ProductItems()) {
            CAPTURE(ts::Narrow(item.label));
            bool kept = item.label.find(c.kept) == 0 || (c.kept2 && item.label.find(c.kept2) == 0);
            CHECK(item.present == kept);
        }
        std::wstring missing;
        INFO("canaries gone: ", ts::Narrow(missing));
        CHECK(ts::CanariesSurvive(&missing));  // C:\Tavrin\Lumivane and the desktop's ".lnk" among them
        if (c.setup == kAppDataRelative) CHECK(ts::Exists(relativeCanary));
        SetCurrentDirectoryW(guard.cwd);

        std::vector<std::string> lines = CleanupLines(run.log);
        int found = 0;
        for (const std::string& l : lines) found += l == c.failedLine || (c.failedLine2 && l == c.failedLine2);
        CHECK(found == (c.failedLine2 ? 2 : 1));
        REQUIRE(!lines.empty());
        CHECK(lines.back() == "INFO |uninstall ok");
        if (c.setup == kAppDataUnset) CHECK(ts::CountOf(run.log, "install", "Terminate Lumivane.exe ok") == 1);
        CHECK(run.outcome == kUninstallSucceeded);
        ts::RemoveTree(relativeRoot);
    }
}

// ---- the folder guard and honest outcomes ----

static std::wstring ShellFolderPath(int csidl) {
    wchar_t path[MAX_PATH] = {0};
    if (SHGetFolderPathW(NULL, csidl | CSIDL_FLAG_CREATE, NULL, SHGFP_TYPE_CURRENT, path) != S_OK) return L"";
    return path;
}

// Only the items whose labels begin with kept stay; every canary survives.
static void CheckOnlyKept(const wchar_t* kept) {
    for (const ts::StagedItem& item : ts::ProductItems()) {
        CAPTURE(ts::Narrow(item.label));
        CHECK(item.present == (item.label.find(kept) == 0));
    }
    std::wstring missing;
    INFO("canaries gone: ", ts::Narrow(missing));
    CHECK(ts::CanariesSurvive(&missing));
}

TEST_CASE("an install directory that is a protected folder is refused, and nothing in it is deleted") {
    ts::ShortPauses outcomeOnly;
    std::wstring documents = ShellFolderPath(CSIDL_PERSONAL);
    REQUIRE(!documents.empty());
    wchar_t shortName[MAX_PATH] = {0};
    GetShortPathNameW(documents.c_str(), shortName, MAX_PATH);
    REQUIRE(shortName[0]);
    struct Case { const char* what; std::wstring installDir; } cases[] = {
        {"the documents folder", documents},
        {"the documents folder by its 8.3 name, with a trailing separator", std::wstring(shortName) + L"\\"},
    };
    std::wstring canary = documents + L"\\guard canary.txt";
    std::wstring folderCanary = documents + L"\\guard canary\\keep.txt";
    for (const Case& c : cases) {
        INFO("case: ", c.what, " ", ts::Narrow(c.installDir));
        ts::StagingGuard guard;
        RequireStagedWhole(ts::ProductStaging());
        REQUIRE(ts::WriteBytes(canary, "keep"));
        REQUIRE(ts::MakeDirs(documents + L"\\guard canary"));
        REQUIRE(ts::WriteBytes(folderCanary, "keep"));
        // A program running there is no program of the product's folder.
        std::wstring program = documents + L"\\guard canary\\Updater.exe";
        REQUIRE(ts::CopyFromBin(L"product_proc.exe", program));
        HANDLE running = ts::StartRecorded(program);
        REQUIRE(running != NULL);
        REQUIRE(ts::SetString(HKEY_LOCAL_MACHINE, kInstallRecordKey, L"InstallDir", c.installDir));

        Run run = RunSequence(L"guarded");
        REQUIRE(run.ended);
        CHECK_FALSE(ts::Ended(running, 0));
        CHECK(ts::CountOf(run.log, "install", "Terminate Updater.exe ok") == 0);
        TerminateProcess(running, 1);
        WaitForSingleObject(running, 5000);
        CloseHandle(running);
        CHECK(ts::Exists(canary));
        CHECK(ts::Exists(folderCanary));
        // The staged install directory is no longer the recorded one: it
        // stays, and everything else of the product goes.
        CheckOnlyKept(L"install directory");

        std::vector<std::string> lines = CleanupLines(run.log);
        std::string refusal = "ERROR|refuse to delete " + ts::Narrow(c.installDir) +
                              ": it is the protected folder " + ts::Narrow(documents);
        int at = -1;
        for (size_t i = 0; i < lines.size(); i++)
            if (lines[i] == refusal) at = (int)i;
        INFO("lines: ", ts::Join(lines));
        REQUIRE(at >= 0);
        CHECK(ts::CountOf(lines, refusal) == 1);
        REQUIRE(at + 1 < (int)lines.size());
        CHECK(lines[at + 1] == "ERROR|remove app dir failed");
        // The recorded directory is still there: the run reports failure.
        REQUIRE(lines.size() >= 2);
        CHECK(lines[lines.size() - 2] == "ERROR|left behind: install dir");
        CHECK(lines.back() == "ERROR|uninstall failed");
        CHECK(run.outcome == kUninstallFailed);
        DeleteFileW(canary.c_str());
        ts::RemoveTree(documents + L"\\guard canary");
    }
}

TEST_CASE("the application data and a program group the guard refuses stay, and their steps report failed") {
    ts::ShortPauses outcomeOnly;
    // The temporary folder is protected; pointed at the product's folder, it
    // makes the guard refuse that folder.
    // The application data is an item the run must remove: its staying makes
    // the run fail. A program group is not.
    struct Case {
        const char* what; bool programGroup; const char* failedLine; const wchar_t* kept; const char* lastLine;
    } cases[] = {
        {"application data", false, "ERROR|remove temp data failed", L"application data", "ERROR|uninstall failed"},
        {"the user's program group", true, "ERROR|remove startmenu link failed", L"program group (user)",
         "INFO |uninstall ok"},
    };
    for (const Case& c : cases) {
        INFO("case: ", c.what);
        ts::StagingGuard guard;
        RequireStagedWhole(ts::ProductStaging());
        const ts::StagedPaths& p = ts::StagedProductPaths();
        std::wstring refused = c.programGroup ? p.userPrograms + L"\\" + p.shortcutName : p.appDataFolder;
        std::wstring tmp = ts::GetEnv(L"TMP");
        std::wstring temp = ts::GetEnv(L"TEMP");
        SetEnvironmentVariableW(L"TMP", refused.c_str());
        SetEnvironmentVariableW(L"TEMP", refused.c_str());
        Run run = RunSequence(L"guarded-temp");
        SetEnvironmentVariableW(L"TMP", tmp.c_str());
        SetEnvironmentVariableW(L"TEMP", temp.c_str());
        REQUIRE(run.ended);

        CHECK(ts::Exists(refused));
        CheckOnlyKept(c.kept);
        std::vector<std::string> lines = CleanupLines(run.log);
        INFO("lines: ", ts::Join(lines));
        // The temporary folder as the system names it ends with "\".
        std::string refusal = "ERROR|refuse to delete " + ts::Narrow(refused) + ": it is the protected folder " +
                              ts::Narrow(refused) + "\\";
        CHECK(ts::CountOf(lines, refusal) == 1);
        CHECK(ts::CountOf(lines, c.failedLine) == 1);
        CHECK(lines.back() == c.lastLine);
        CHECK(run.outcome == (c.programGroup ? kUninstallSucceeded : kUninstallFailed));
    }
}

TEST_CASE("an item that can't be deleted is reported failed, never ok") {
    ts::ShortPauses outcomeOnly;
    // The application data must go for the run to succeed (it is not
    // scheduled for the restart: only the install directory is); shortcuts
    // and program groups don't decide the outcome.
    enum Held { kAppDataFile, kGroupShortcut, kDesktopShortcut };
    struct Case {
        const char* what; Held held; const char* failedLine; const char* okLine; const wchar_t* kept;
        const char* lastLine;
    } cases[] = {
        {"a file of the application data held open", kAppDataFile, "ERROR|remove temp data failed",
         "INFO |remove temp data ok", L"application data", "ERROR|uninstall failed"},
        {"a shortcut in the user's program group held open", kGroupShortcut, "ERROR|remove startmenu link failed",
         "INFO |remove startmenu link ok", L"program group (user)", "INFO |uninstall ok"},
        {"the user's desktop shortcut held open", kDesktopShortcut, "ERROR|remove desktop link failed",
         "INFO |remove desktop link ok", L"desktop shortcut (user)", "INFO |uninstall ok"},
    };
    for (const Case& c : cases) {
        INFO("case: ", c.what);
        ts::StagingGuard guard;
        RequireStagedWhole(ts::ProductStaging());
        const ts::StagedPaths& p = ts::StagedProductPaths();
        const std::wstring& n = p.shortcutName;
        std::wstring held = c.held == kAppDataFile     ? p.appDataFolder + L"\\settings.ini"
                            : c.held == kGroupShortcut ? p.userPrograms + L"\\" + n + L"\\" + n + L".lnk"
                                                       : p.userDesktop + L"\\" + n + L".lnk";
        // Open without delete sharing: the system refuses to delete the file.
        HANDLE file = CreateFileW(held.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                                  OPEN_EXISTING, 0, NULL);
        REQUIRE(file != INVALID_HANDLE_VALUE);
        Run run = RunSequence(L"held");
        CloseHandle(file);
        REQUIRE(run.ended);

        CHECK(ts::Exists(held));
        CheckOnlyKept(c.kept);
        std::vector<std::string> lines = CleanupLines(run.log);
        INFO("lines: ", ts::Join(lines));
        CHECK(ts::CountOf(lines, c.failedLine) == 1);
        CHECK(ts::CountOf(lines, c.okLine) == 0);
        CHECK(lines.back() == c.lastLine);
        CHECK(run.outcome == (c.held == kAppDataFile ? kUninstallFailed : kUninstallSucceeded));
        if (c.held == kAppDataFile) CHECK(ts::CountOf(lines, "ERROR|left behind: temp data") == 1);
    }
}

TEST_CASE("an uninstall entry that can't be removed keeps the install record with it") {
    ts::ShortPauses outcomeOnly;
    ts::StagingGuard guard;
    RequireStagedWhole(ts::ProductStaging());
    // The entry is deleted only without subkeys: one makes it stay.
    const wchar_t kEntry[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Lumivane";
    REQUIRE(ts::SetString(HKEY_LOCAL_MACHINE, (std::wstring(kEntry) + L"\\Held").c_str(), L"Keep", L"1"));

    Run run = RunSequence(L"entry-kept");
    REQUIRE(run.ended);
    CHECK(run.outcome == kUninstallFailed);
    // Everything else of the product is gone; a later run still finds the
    // record the entry's program needs.
    for (const ts::StagedItem& item : ts::ProductItems()) {
        CAPTURE(ts::Narrow(item.label));
        bool kept = item.label.find(L"install record") == 0 || item.label.find(L"uninstall entry") == 0;
        CHECK(item.present == kept);
    }
    CHECK(ts::CanariesSurvive(nullptr));
    wchar_t dir[kInstallDirChars] = {};
    CHECK(ReadInstallDir(dir));

    std::vector<std::string> lines = CleanupLines(run.log);
    INFO("lines: ", ts::Join(lines));
    int entry = -1;
    for (size_t i = 0; i < lines.size(); i++)
        if (lines[i] == "ERROR|remove AppUninstall link failed") entry = (int)i;
    REQUIRE(entry > 0);
    CHECK(lines[entry - 1] == "INFO |remove app dir ok");
    REQUIRE(entry + 1 < (int)lines.size());
    CHECK(lines[entry + 1] == "ERROR|keep the install record: the AppUninstall link is still there");
    REQUIRE(lines.size() >= 3);
    CHECK(lines[lines.size() - 3] == "ERROR|left behind: product key HKLM");
    CHECK(lines[lines.size() - 2] == "ERROR|left behind: AppUninstall link");
    CHECK(lines.back() == "ERROR|uninstall failed");
}
