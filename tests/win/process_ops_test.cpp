// test-locales: en_US.UTF-8 zh_CN.UTF-8:code-page
// Stopping real running programs by their file name. The zh_CN run (code
// page 936) repeats the cases of the suite "code-page", whose names are
// Chinese.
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
        return RunAt(kDir + L"\\" + std::to_wstring(items.size()) + L"\\" + name);
    }
    // Starts a copy at path (below kDir); returns its index.
    size_t RunAt(const std::wstring& path) {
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
    // Stopped ones have ended by the time the call returns, with the exit
    // code 4: their files are free for the steps after it. Whatever it
    // stopped it waited for, so still running means spared.
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); i++) {
        CAPTURE(ts::Narrow(cases[i].file));
        if (cases[i].stopped) {
            CHECK(ts::Ended(programs.items[i].process, 0));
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
        CHECK(ts::Ended(programs.items[i].process, 0));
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
    CHECK(ts::Ended(programs.items[0].process, 0));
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
    CHECK(ts::Ended(programs.items[before].process, 0));
    CHECK_FALSE(ts::Ended(programs.items[guarded].process, 300));
    CHECK(ts::Ended(programs.items[after].process, 0));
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

TEST_CASE("the name in the log is the ANSI form, cut whole characters short of 260 bytes" * doctest::test_suite("code-page")) {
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
    CHECK(ts::Ended(programs.items[0].process, 0));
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

// ---- every program that runs from the install directory ----

static const std::wstring kInstallDir = kDir + L"\\Orvanta Program Folder";

// The file name part of a path.
static std::string FileName(const std::wstring& path) { return ts::Narrow(path.substr(path.find_last_of(L'\\') + 1)); }

// held_file.exe copied to path, keeping file open without delete sharing
// until it is ended; its process handle, once it holds the file.
static HANDLE StartHolder(const std::wstring& path, const std::wstring& file) {
    REQUIRE(ts::CopyFromBin(L"held_file.exe", path));
    std::wstring ready = path + L".ready";
    HANDLE process = ts::Start(L"\"" + path + L"\" \"" + file + L"\" 120000 \"" + ready + L"\"");
    REQUIRE(process != NULL);
    for (int i = 0; i < 400 && !ts::Exists(ready); i++) Sleep(25);
    REQUIRE(ts::Exists(ready));
    return process;
}

TEST_CASE("every program running from inside the install directory is stopped, whatever its name, and only those") {
    Programs programs;
    ts::LogCapture log(kDir + L"-folder.log");
    struct Case { const char* what; std::wstring path; bool stopped; } cases[] = {
        {"a name no list knows, in the directory", kInstallDir + L"\\Updater.exe", true},
        {"in a sub-folder", kInstallDir + L"\\bin\\tools\\Lumivane.exe", true},
        {"in a sibling whose name begins with the directory's", kInstallDir + L"2\\Sibling.exe", false},
        {"in a sibling named as the directory and more", kInstallDir + L" Tools\\Tools.exe", false},
        {"in the folder above", kDir + L"\\Above.exe", false},
        // The starter of this run, waiting in the directory: passed as spared.
        {"the waiting starter", kInstallDir + L"\\cleanup.exe", false},
    };
    for (const Case& c : cases) programs.RunAt(c.path);
    // A program elsewhere that holds a file of the directory open: the
    // restart is there for the file, the program is none of the product's.
    HANDLE holder = StartHolder(kDir + L"\\elsewhere\\Holder.exe", kInstallDir + L"\\held.dat");
    programs.items.push_back({kDir + L"\\elsewhere\\Holder.exe", holder});

    std::wstring starter = kInstallDir + L"\\cleanup.exe";
    CHECK(TerminateProcessesInFolder(kInstallDir.c_str(), starter.c_str()));
    // Each stopped program has ended by the time the call returns.
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); i++) {
        CAPTURE(std::string(cases[i].what));
        CHECK(ts::Ended(programs.items[i].process, 0) == cases[i].stopped);
        if (cases[i].stopped) CHECK(programs.ExitCode(i) == 4);
    }
    CHECK_FALSE(ts::Ended(holder, 0));

    // One line for each stopped program, by its file name, in the order of
    // the process list (that of their starts here).
    std::vector<ts::LogEntry> entries = log.Entries();
    REQUIRE(entries.size() == 2);
    for (const ts::LogEntry& e : entries) {
        CHECK(e.level == "INFO ");
        CHECK(e.tag == "install");
    }
    CHECK(entries[0].message == "Terminate Updater.exe ok");
    CHECK(entries[1].message == "Terminate Lumivane.exe ok");

    // Nothing else left inside: a second call stops nothing and logs nothing.
    CHECK(TerminateProcessesInFolder(kInstallDir.c_str(), starter.c_str()));
    CHECK(log.Entries().size() == 2);
    CHECK_FALSE(ts::Ended(programs.items[5].process, 0));
}

TEST_CASE("the install directory in any spelling of the same folder") {
    Programs programs;
    REQUIRE(ts::MakeDirs(kInstallDir));
    wchar_t shortName[MAX_PATH] = {};
    REQUIRE(GetShortPathNameW(kInstallDir.c_str(), shortName, MAX_PATH) > 0);
    REQUIRE(std::wstring(shortName) != kInstallDir);  // the long name has an 8.3 one of its own
    std::wstring lower = kInstallDir;
    CharLowerBuffW(&lower[0], (DWORD)lower.size());
    // dir: the folder as given; from: where the program is started, by that path.
    struct Case { const char* what; std::wstring dir; std::wstring from; } cases[] = {
        {"other letter case, trailing backslash", lower + L"\\", kInstallDir},
        {"its 8.3 name", shortName, kInstallDir},
        {"forward slashes, trailing dot", L"C:/scratch/procs/terminate/Orvanta Program Folder.", kInstallDir},
        {"the program started by its 8.3 path", kInstallDir, shortName},
    };
    int n = 0;
    for (const Case& c : cases) {
        CAPTURE(std::string(c.what));
        ts::LogCapture log(kDir + L"-spelling" + std::to_wstring(n++) + L".log");
        size_t inside = programs.RunAt(c.from + L"\\Updater.exe");
        CHECK(TerminateProcessesInFolder(c.dir.c_str(), NULL));
        CHECK(ts::Ended(programs.items[inside].process, 0));
        std::vector<std::string> messages = log.Messages();
        REQUIRE(messages.size() == 1);
        CHECK(messages[0] == "Terminate Updater.exe ok");
    }
}

TEST_CASE("the calling program is never stopped with its own folder") {
    ts::LogCapture log(kDir + L"-own.log");
    wchar_t own[MAX_PATH] = {};
    REQUIRE(GetModuleFileNameW(NULL, own, MAX_PATH) > 0);
    std::wstring folder(own);
    folder = folder.substr(0, folder.find_last_of(L'\\'));
    CHECK(TerminateProcessesInFolder(folder.c_str(), NULL));
    // Still here, and no line for this program.
    for (const std::string& m : log.Messages()) CHECK(m.find(FileName(own)) == std::string::npos);
}

// ---- the wait for the end ----

// Stand-ins for TerminateProcess. Windows may end a terminated process only
// later (once its pending work in the system is done); Wine ends it within
// the call, so these show what a run must do when it doesn't.
static DWORD WINAPI EndLater(LPVOID parameter) {
    HANDLE process = (HANDLE)parameter;
    Sleep(1500);
    TerminateProcess(process, 4);
    CloseHandle(process);
    return 0;
}

// Ends the process 1.5 s after the call, which returns at once.
static BOOL WINAPI TerminateLate(HANDLE process, UINT) {
    HANDLE copy = NULL;
    if (!DuplicateHandle(GetCurrentProcess(), process, GetCurrentProcess(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS))
        return FALSE;
    HANDLE thread = CreateThread(NULL, 0, EndLater, copy, 0, NULL);
    if (!thread) return FALSE;
    CloseHandle(thread);
    return TRUE;
}

// Says it has asked, and the process never ends.
static BOOL WINAPI TerminateNever(HANDLE, UINT) { return TRUE; }

struct TerminateStandIn {
    explicit TerminateStandIn(TerminateFunction f) { SetTerminateFunction(f); }
    ~TerminateStandIn() { SetTerminateFunction(NULL); }
};

TEST_CASE("a stopped program has ended when the call returns; one that does not end in 5 s counts as failed") {
    struct Case {
        const char* what;
        TerminateFunction terminate;
        bool byFolder;  // stopped as a program of its folder, else by name
        bool result;
        bool ended;
        const char* line;
        DWORD minMs, maxMs;
    } cases[] = {
        {"by name, ends 1.5 s later", TerminateLate, false, true, true, "Terminate Orvanta.exe ok", 1400, 15000},
        {"by name, never ends", TerminateNever, false, false, false, "Terminate Orvanta.exe failed", 4900, 15000},
        {"by folder, ends 1.5 s later", TerminateLate, true, true, true, "Terminate Orvanta.exe ok", 1400, 15000},
        {"by folder, never ends", TerminateNever, true, false, false, "Terminate Orvanta.exe failed", 4900, 15000},
    };
    int n = 0;
    for (const Case& c : cases) {
        CAPTURE(std::string(c.what));
        Programs programs;
        ts::LogCapture log(kDir + L"-wait" + std::to_wstring(n++) + L".log");
        size_t i = programs.Run(L"Orvanta.exe");
        std::wstring folder = programs.items[i].path.substr(0, programs.items[i].path.find_last_of(L'\\'));
        bool result;
        DWORD start = GetTickCount();
        {
            TerminateStandIn standIn(c.terminate);
            result = c.byFolder ? TerminateProcessesInFolder(folder.c_str(), NULL) : TerminateProcessByName(L"Orvanta.exe");
        }
        DWORD spent = GetTickCount() - start;
        CAPTURE(spent);
        CHECK(result == c.result);
        CHECK(ts::Ended(programs.items[i].process, 0) == c.ended);
        if (c.ended) CHECK(programs.ExitCode(i) == 4);
        CHECK(spent >= c.minMs);
        CHECK(spent < c.maxMs);
        std::vector<std::string> messages = log.Messages();
        REQUIRE(messages.size() == 1);
        CHECK(messages[0] == std::string(c.line));
    }
}
