// What a run leaves behind, against a staged product with no window: a DLL
// another program keeps loaded in the install directory (the held_file
// fixture, which the run does not stop) is renamed and scheduled for removal
// at restart with its folders and the install directory; a file held open
// without delete sharing, on a path another user may change (a stand-in for
// the trust question: every path of a prefix is the running account's),
// stays; the maker's folders and keys
// go when the product's items were all they held, and stay when another
// product of the maker keeps something there; an item of the product that
// stays and is not scheduled makes the run report failure.
#include <doctest/doctest.h>
#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "files.h"
#include "log_capture.h"
#include "processes.h"
#include "held_file.h"
#include "registry.h"
#include "sequence_run.h"
#include "staging.h"
#include "staging_checks.h"
#include "trust_stand_in.h"
#include "ui/uninstall_worker.h"
#include "uninstall/sequence.h"

static const wchar_t kScratch[] = L"C:\\scratch\\leftovers";
static const wchar_t kMakerInstallDir[] = L"C:\\Program Files\\Tavrin\\Orvanta";
static const wchar_t kUninstallEntry[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Lumivane";

struct Run {
    UninstallOutcome outcome;
    std::vector<std::string> lines;  // level|message of the sequence's own lines
    std::vector<std::wstring> pending;
};

static Run RunSequence(const wchar_t* logName) {
    ts::SequenceRun run = ts::RunSequence(std::wstring(kScratch) + L"\\" + logName + L".log");
    return {run.outcome, ts::LinesOf(run.log, "Cleanup"), ts::PendingRemovals()};
}

TEST_CASE("a DLL kept loaded in the install directory goes at restart with its folders; the maker's items go when empty") {
    struct Case { const char* what; bool held; bool bystanders; } cases[] = {
        {"loaded DLL, maker's folders and keys shared", true, true},
        {"loaded DLL, maker's folders and keys otherwise empty", true, false},
        {"nothing held, maker's folders and keys otherwise empty", false, false},
    };
    for (const Case& c : cases) {
        INFO("case: ", c.what);
        ts::StagingGuard guard;
        ts::ProductStaging options;
        options.installDir = kMakerInstallDir;
        options.makerBystanders = c.bystanders;
        ts::RequireStaged(options);
        std::wstring dir = kMakerInstallDir;
        std::wstring held = dir + L"\\data\\logs\\menu.dll";
        std::unique_ptr<ts::HeldFile> holder(c.held ? new ts::HeldFile(held) : nullptr);
        Run run = RunSequence(L"held");
        // The program that holds the file is not one of the product's: it runs on.
        if (holder) CHECK(holder->Running());
        holder.reset();
        INFO("lines: ", ts::Join(run.lines));

        CHECK(run.outcome == (c.held ? kUninstallAtRestart : kUninstallSucceeded));
        CHECK(run.lines.back() == "INFO |uninstall ok");
        // Only the renamed DLL and the folders on its way are still there.
        std::vector<ts::StagedItem> items = ts::ProductItems();
        for (const ts::StagedItem& item : items) {
            CAPTURE(ts::Narrow(item.label));
            CHECK(item.present == (c.held && item.label.find(L"install directory") == 0));
        }
        if (c.held) {
            CHECK_FALSE(ts::Exists(held));  // renamed: a reinstall may put a new one there
            CHECK_FALSE(ts::Exists(dir + L"\\readme.txt"));
            CHECK_FALSE(ts::Exists(dir + L"\\data\\cache"));
            CHECK_FALSE(ts::Exists(dir + L"\\Wlanbox_1"));
        }
        std::wstring missing;
        INFO("canaries gone: ", ts::Narrow(missing));
        CHECK(ts::CanariesSurvive(&missing));

        // The pending list: the DLL under its new name, its folders, the
        // install directory, and the maker's folder when nothing else is in it.
        std::vector<std::string> pending;
        for (const std::wstring& p : run.pending) pending.push_back(ts::Narrow(p));
        INFO("pending: ", ts::Join(pending));
        std::vector<std::wstring> expected;
        if (c.held) {
            std::wstring logs = dir + L"\\data\\logs\\";
            std::wstring first = run.pending.empty() ? L"" : run.pending[0];
            std::wstring name = first.compare(0, logs.size(), logs) == 0 ? first.substr(logs.size()) : L"";
            CHECK(name.compare(0, 9, L"~cleanup-") == 0);
            CHECK(ts::Exists(logs + name));
            CHECK(ts::CountOf(run.lines, "INFO |remove at restart: " + ts::Narrow(held) + ", renamed " +
                                           ts::Narrow(name)) == 1);
            expected = {logs + name, dir + L"\\data\\logs", dir + L"\\data", dir};
            if (!c.bystanders) expected.push_back(L"C:\\Program Files\\Tavrin");
            for (size_t i = 1; i < expected.size(); i++)
                CHECK(ts::CountOf(run.lines, "INFO |remove at restart: " + ts::Narrow(expected[i])) == 1);
        }
        CHECK(run.pending == expected);
        CHECK(ts::CountOf(run.lines, "INFO |remove app dir failed") == (c.held ? 1 : 0));
        CHECK(ts::CountOf(run.lines, "INFO |remove app dir completes at restart") == (c.held ? 1 : 0));
        CHECK(ts::CountOf(run.lines, "INFO |remove app dir ok") == (c.held ? 0 : 1));

        // The maker's folders and keys: all stay when shared; when not, the
        // keys and the application-data folder go now, and the folder of the
        // install directory goes now or, with the held file, at restart.
        std::vector<ts::StagedItem> maker = ts::MakerItems();
        for (const ts::StagedItem& item : maker) {
            CAPTURE(ts::Narrow(item.label));
            bool stays = c.bystanders || (c.held && item.label.find(L"folder holding") == 0);
            CHECK(item.present == stays);
        }
        int removedLines = ts::CountOf(run.lines, "INFO |remove empty maker key HKLM\\Software\\Tavrin") +
                           ts::CountOf(run.lines, "INFO |remove empty maker key HKCU\\Software\\Tavrin");
        CHECK(removedLines == (c.bystanders ? 0 : 2));
    }
}

TEST_CASE("an item of the product that stays and goes at no restart makes the run fail") {
    enum Stay { kEntryWithSubkey, kAppDataHeld, kInstallDirHeld };
    struct Case { const char* what; Stay stay; const char* leftBehind; bool installDirGoes; } cases[] = {
        {"the uninstall entry has a subkey", kEntryWithSubkey, "ERROR|left behind: AppUninstall link", true},
        {"a file of the application data is held open", kAppDataHeld, "ERROR|left behind: temp data", true},
        // It can't be renamed, and another user could make its folders lead
        // elsewhere by the restart (so the stand-in judges them): it is not
        // scheduled.
        // The install record and the uninstall entry stay with it, and so
        // does the entry's program: a later run can finish.
        {"a file of the install directory is held open without delete sharing", kInstallDirHeld,
         "ERROR|left behind: AppUninstall link", false},
    };
    for (const Case& c : cases) {
        INFO("case: ", c.what);
        ts::StagingGuard guard;
        ts::RequireStaged(ts::ProductStaging());
        std::unique_ptr<ts::HeldFile> holder;
        if (c.stay == kEntryWithSubkey)
            REQUIRE(ts::SetString(HKEY_LOCAL_MACHINE, (std::wstring(kUninstallEntry) + L"\\Extra").c_str(), L"x", L"1"));
        else if (c.stay == kAppDataHeld)
            holder.reset(new ts::HeldFile(ts::StagedProductPaths().appDataFolder + L"\\settings.ini"));
        else
            holder.reset(new ts::HeldFile(ts::StagedProductPaths().installDir + L"\\data\\logs\\today.log"));
        const std::wstring entryProgram = ts::StagedProductPaths().installDir + L"\\cleanup.exe";
        REQUIRE(ts::WriteBytes(entryProgram, "the program the uninstall entry starts"));
        Run run;
        {
            ts::TrustStandIn standIn(c.stay == kInstallDirHeld ? ts::NothingTrusted : NULL);
            run = RunSequence(L"stays");
        }
        holder.reset();
        INFO("lines: ", ts::Join(run.lines));
        CHECK(run.outcome == kUninstallFailed);
        REQUIRE(run.lines.size() >= 2);
        CHECK(run.lines.back() == "ERROR|uninstall failed");
        CHECK(run.lines[run.lines.size() - 2] == c.leftBehind);
        CHECK(ts::CountOf(run.lines, "INFO |uninstall ok") == 0);
        CHECK(ts::CountOf(run.lines, "INFO |remove app dir ok") == (c.installDirGoes ? 1 : 0));
        if (!c.installDirGoes)
            CHECK(ts::CountOf(run.lines, "ERROR|cannot remove at restart: " +
                                           ts::Narrow(ts::StagedProductPaths().installDir) +
                                           "\\data\\logs\\today.log, users can change a folder on its path") == 1);
        CHECK(run.pending.empty());
        CHECK(ts::CanariesSurvive(nullptr));
        if (c.stay == kInstallDirHeld) {
            CHECK(ts::CountOf(run.lines, "ERROR|left behind: install dir") == 1);
            CHECK(ts::CountOf(run.lines, "ERROR|left behind: product key HKLM") == 1);
            CHECK(ts::CountOf(run.lines, "ERROR|keep the install record and AppUninstall link: "
                                       "the install dir is still there") == 1);
            CHECK(ts::CountOf(run.lines, "ERROR|remove AppUninstall link failed") == 1);
            CHECK(ts::Exists(entryProgram));
            // Once the file is free, a second run removes what is left.
            Run again = RunSequence(L"again");
            INFO("second run: ", ts::Join(again.lines));
            CHECK(again.outcome == kUninstallSucceeded);
            CHECK(again.lines.back() == "INFO |uninstall ok");
            CHECK(ts::ItemLabels(ts::ProductItems(), true).empty());
            CHECK(ts::CanariesSurvive(nullptr));
        }
        ts::DeleteTree(HKEY_LOCAL_MACHINE, kUninstallEntry);
    }
}
