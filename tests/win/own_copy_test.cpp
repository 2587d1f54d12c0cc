// The relocated copy's removal: once its window has closed, the copy that
// runs from the maker's folder leaves its file, and the folder when it holds
// nothing else, for the next restart.
#include <doctest/doctest.h>

#include <string>
#include <vector>

#include <windows.h>

#include "files.h"
#include "log_capture.h"
#include "processes.h"
#include "program_start.h"
#include "registry.h"

TEST_CASE_FIXTURE(ts::StartupFixture, "the relocated copy never relocates again") {
    // An install directory that is a leading part of the application-data
    // folder contains the copy's own path too.
    std::wstring copy = appData + L"\\Tavrin\\cleanup.exe";
    REQUIRE(ts::MakeDirs(appData + L"\\Tavrin"));
    REQUIRE(CopyFileW(ts::BinPath(L"cleanup.exe").c_str(), copy.c_str(), FALSE));
    REQUIRE(record.Set(appData.substr(0, 8)));
    ts::ClearPendingOperations();
    ts::ProgramRun run = ts::RunUntilWindow(copy, 60000);
    CHECK(run.exitCode == 0);
    std::vector<std::string> m = ts::LogMessages();
    REQUIRE(!m.empty());
    CHECK(m[0] == "uninstall start");
    for (const std::string& s : m) CHECK(s.find("copy as") == std::string::npos);
    // Once its window has closed, the copy leaves its file, and the maker's
    // folder that holds nothing else, for the next restart.
    // The copy goes under a unique name of its own, which a file put there
    // as cleanup.exe before the restart can't share.
    std::vector<std::wstring> pending = ts::PendingRemovals();
    ts::ClearPendingOperations();
    std::wstring folder = appData + L"\\Tavrin\\";
    REQUIRE(pending.size() == 2);
    std::wstring name = pending[0].compare(0, folder.size(), folder) == 0 ? pending[0].substr(folder.size()) : L"";
    CHECK(name.compare(0, 9, L"~cleanup-") == 0);
    CHECK(pending[1] == appData + L"\\Tavrin");
    CHECK_FALSE(ts::Exists(copy));
    REQUIRE(m.size() >= 2);
    CHECK(m[m.size() - 2] == "remove at restart: " + ts::Narrow(copy) + ", renamed " + ts::Narrow(name));
    CHECK(m.back() == "remove at restart: " + ts::Narrow(appData + L"\\Tavrin"));
    if (!name.empty()) DeleteFileW((folder + name).c_str());
    REQUIRE(CopyFileW(ts::BinPath(L"cleanup.exe").c_str(), copy.c_str(), FALSE));

    // With something else in the maker's folder, only the copy is scheduled.
    REQUIRE(ts::WriteBytes(appData + L"\\Tavrin\\other.txt", "keep"));
    run = ts::RunUntilWindow(copy, 60000);
    pending = ts::PendingRemovals();
    ts::ClearPendingOperations();
    REQUIRE(pending.size() == 1);
    CHECK(pending[0].compare(0, folder.size() + 9, folder + L"~cleanup-") == 0);
    DeleteFileW((appData + L"\\Tavrin\\other.txt").c_str());
    DeleteFileW(pending[0].c_str());
}
