// test-locales: en_US.UTF-8 zh_CN.UTF-8
// Stopping real running programs by their file name.
#include <doctest/doctest.h>
#include <windows.h>

#include <sddl.h>
#include <tlhelp32.h>

#include <string>
#include <vector>

#include "files.h"
#include "log_capture.h"
#include "processes.h"
#include "uninstall/process_ops.h"

static const std::wstring kDir = L"C:\\scratch\\procs\\terminate";

// Copies of the product_proc fixture running under product file names, each
// in a folder of its own (the file system ignores letter case, so
// "orvanta.exe" and "Orvanta.exe" cannot share one). Whatever still runs at
// the end is stopped.
struct Programs {
    struct Item {
        std::wstring path;
        HANDLE process;
    };
    std::vector<Item> items;

    Programs() {
        ts::RemoveTree(kDir);
        ts::MakeDirs(kDir);
    }
    ~Programs() {
        for (Item& item : items) {
            TerminateProcess(item.process, 1);
            WaitForSingleObject(item.process, 5000);
            CloseHandle(item.process);
        }
        ts::RemoveTree(kDir);
    }
    // Starts a copy named name; returns its index.
    size_t Run(const std::wstring& name) {
        std::wstring path = kDir + L"\\" + std::to_wstring(items.size()) + L"\\" + name;
        REQUIRE(ts::CopyFromBin(L"product_proc.exe", path));
        HANDLE process = ts::StartRecorded(path);
        REQUIRE(process != NULL);
        items.push_back({path, process});
        return items.size() - 1;
    }
    DWORD ExitCode(size_t i) {
        DWORD code = 0;
        GetExitCodeProcess(items[i].process, &code);
        return code;
    }
};

TEST_CASE("only programs of that whole file name, in any letter case, are stopped") {
    Programs programs;
    ts::LogCapture log(kDir + L"-names.log");
    struct Case { const wchar_t* file; bool stopped; } cases[] = {
        {L"Orvanta.exe", true},     {L"orvanta.exe", true},    {L"ORVANTA.EXE", true},
        {L"MyOrvanta.exe", false},  {L"Orvanta.exe.bak.exe", false}, {L"Orvanta.exe.bak", false},
        {L"OrvantaUdp.exe", false}, {L"Orvanta.ex", false},
    };
    for (const Case& c : cases) programs.Run(c.file);

    CHECK(TerminateProcessByName(L"Orvanta.exe"));
    // Stopped ones end by themselves, with the exit code 4; the others have
    // had that long to end too, so still running means spared.
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); i++) {
        CAPTURE(ts::Narrow(cases[i].file));
        if (cases[i].stopped) {
            CHECK(ts::Ended(programs.items[i].process, 5000));
            CHECK(programs.ExitCode(i) == 4);
        }
    }
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); i++) {
        CAPTURE(ts::Narrow(cases[i].file));
        if (!cases[i].stopped) CHECK_FALSE(ts::Ended(programs.items[i].process, 0));
    }

    std::vector<ts::LogEntry> entries = log.Entries();
    REQUIRE(entries.size() == 1);
    CHECK(entries[0].level == "INFO ");
    CHECK(entries[0].tag == "install");
    CHECK(entries[0].message == "Terminate Orvanta.exe ok");
}

TEST_CASE("two instances of a program are both stopped by one call") {
    Programs programs;
    programs.Run(L"OrvantaUdp.exe");
    programs.Run(L"OrvantaUdp.exe");
    CHECK(TerminateProcessByName(L"OrvantaUdp.exe"));
    for (size_t i = 0; i < 2; i++) {
        CHECK(ts::Ended(programs.items[i].process, 5000));
        CHECK(programs.ExitCode(i) == 4);
    }
}

TEST_CASE("the calling program is skipped, the walk goes on past it") {
    Programs programs;
    ts::LogCapture log(kDir + L"-self.log");
    // A copy of the same file name as this test program; only the copy is
    // stopped.
    programs.Run(L"process_ops_test.exe");
    CHECK(TerminateProcessByName(L"process_ops_test.exe"));
    CHECK(ts::Ended(programs.items[0].process, 5000));
    CHECK(programs.ExitCode(0) == 4);
    std::vector<std::string> messages = log.Messages();
    REQUIRE(messages.size() == 1);
    CHECK(messages[0] == "Terminate process_ops_test.exe ok");
}

TEST_CASE("no match: true, nothing stopped, and the ok line is still written") {
    Programs programs;
    ts::LogCapture log(kDir + L"-none.log");
    programs.Run(L"Orvanta.exe");
    CHECK(TerminateProcessByName(L"NoSuchProgram.exe"));
    CHECK(TerminateProcessByName(L""));  // an empty name matches nothing
    CHECK_FALSE(ts::Ended(programs.items[0].process, 200));
    std::vector<ts::LogEntry> entries = log.Entries();
    REQUIRE(entries.size() == 2);
    CHECK(entries[0].message == "Terminate NoSuchProgram.exe ok");
    CHECK(entries[0].tag == "install");
    CHECK(entries[0].level == "INFO ");
    CHECK(entries[1].message == "Terminate  ok");
}

// Position of a process in the system's process list, -1 when absent.
static int PlaceInList(DWORD processId) {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    REQUIRE(snapshot != INVALID_HANDLE_VALUE);
    PROCESSENTRY32W entry = {};
    entry.dwSize = sizeof(entry);
    int place = -1;
    int i = 0;
    for (BOOL have = Process32FirstW(snapshot, &entry); have; have = Process32NextW(snapshot, &entry), i++)
        if (entry.th32ProcessID == processId) place = i;
    CloseHandle(snapshot);
    return place;
}

TEST_CASE("a match that cannot be opened: the others are still stopped; false and the failed line") {
    Programs programs;
    ts::LogCapture log(kDir + L"-denied.log");
    // Started first, so it comes before the protected one in the list.
    size_t before = programs.Run(L"Orvanta.exe");

    // A copy whose security grants everyone nothing but SYNCHRONIZE: opening
    // it to terminate is refused. Its creator keeps a handle with full rights.
    std::wstring path = kDir + L"\\guarded\\Orvanta.exe";
    REQUIRE(ts::CopyFromBin(L"product_proc.exe", path));
    PSECURITY_DESCRIPTOR descriptor = NULL;
    REQUIRE(ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:(A;;0x00100000;;;WD)", SDDL_REVISION_1,
                                                                 &descriptor, NULL));
    SECURITY_ATTRIBUTES attributes = {};
    attributes.nLength = sizeof(attributes);
    attributes.lpSecurityDescriptor = descriptor;
    DWORD guardedId = 0;
    HANDLE guardedProcess = ts::Start(L"\"" + path + L"\"", nullptr, &guardedId, &attributes);
    LocalFree(descriptor);
    REQUIRE(guardedProcess != NULL);
    programs.items.push_back({path, guardedProcess});
    size_t guarded = programs.items.size() - 1;
    HANDLE probe = OpenProcess(PROCESS_TERMINATE, FALSE, guardedId);
    CHECK(probe == NULL);
    if (probe) CloseHandle(probe);

    // Started last, so it comes after the protected one: still reached.
    size_t after = programs.Run(L"Orvanta.exe");
    REQUIRE(PlaceInList(GetProcessId(programs.items[before].process)) < PlaceInList(guardedId));
    REQUIRE(PlaceInList(guardedId) < PlaceInList(GetProcessId(programs.items[after].process)));

    CHECK_FALSE(TerminateProcessByName(L"Orvanta.exe"));
    CHECK(ts::Ended(programs.items[before].process, 5000));
    CHECK_FALSE(ts::Ended(programs.items[guarded].process, 300));
    CHECK(ts::Ended(programs.items[after].process, 5000));
    std::vector<ts::LogEntry> entries = log.Entries();
    REQUIRE(entries.size() == 1);
    CHECK(entries[0].level == "INFO ");
    CHECK(entries[0].tag == "install");
    CHECK(entries[0].message == "Terminate Orvanta.exe failed");

    // Once the guarded one has gone, a fresh call reports success.
    TerminateProcess(programs.items[guarded].process, 1);
    REQUIRE(ts::Ended(programs.items[guarded].process, 5000));
    CHECK(TerminateProcessByName(L"Orvanta.exe"));
}

TEST_CASE("the name in the log is the ANSI form, cut whole characters short of 260 bytes") {
    Programs programs;
    ts::LogCapture log(kDir + L"-long.log");
    // A Chinese program name: in a Chinese system code page it logs as
    // double-byte text, elsewhere as question marks.
    std::wstring chinese = L"\x5965\x4e07\x5854";
    std::wstring chineseExe = chinese + L".exe";
    programs.Run(chineseExe);
    std::wstring longName(300, L'x');
    std::wstring longChinese;
    for (int i = 0; i < 100; i++) longChinese += chinese;

    CHECK(TerminateProcessByName(chineseExe.c_str()));
    CHECK(ts::Ended(programs.items[0].process, 5000));
    CHECK(TerminateProcessByName(longName.c_str()));
    CHECK(TerminateProcessByName(longChinese.c_str()));

    // The longest leading part whose ANSI form fits in 259 bytes.
    auto cut = [](const std::wstring& name) {
        size_t keep = name.size();
        while (ts::Narrow(name.substr(0, keep)).size() > 259) keep--;
        return ts::Narrow(name.substr(0, keep));
    };
    std::vector<std::string> messages = log.Messages();
    REQUIRE(messages.size() == 3);
    CHECK(messages[0] == "Terminate " + ts::Narrow(chineseExe) + " ok");
    CHECK(messages[1] == "Terminate " + std::string(259, 'x') + " ok");
    CHECK(messages[2] == "Terminate " + cut(longChinese) + " ok");
    if (GetACP() == 936) CHECK(cut(longChinese).size() == 258);  // 129 whole characters
}
