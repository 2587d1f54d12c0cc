// The entry of every Windows test program: the tests, or with
// "--child=<name>" one of its child modes (processes.h).
#define DOCTEST_CONFIG_IMPLEMENT
#include <doctest/doctest.h>

#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "files.h"
#include "processes.h"

namespace {

// What a case left running is ended when the case ends, whether it passed
// or failed, so that no later case of the run meets it: every process that
// was not there when the case began, but for the system's own (Wine starts
// its services with a prefix's first program; their files are in the
// Windows folder). Each one ended is named on the standard error.
struct CaseEnds : doctest::IReporter {
    std::vector<DWORD> before;

    explicit CaseEnds(const doctest::ContextOptions&) {}

    void test_case_start(const doctest::TestCaseData&) override { before = ts::ProcessIds(NULL); }

    void test_case_end(const doctest::CurrentTestCaseStats&) override {
        wchar_t windows[MAX_PATH] = {};
        UINT n = GetWindowsDirectoryW(windows, MAX_PATH);
        std::wstring system = n > 0 && n < MAX_PATH ? std::wstring(windows) + L"\\" : std::wstring();
        for (DWORD id : ts::ProcessIds(NULL)) {
            if (std::find(before.begin(), before.end(), id) != before.end()) continue;
            HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ | PROCESS_TERMINATE | SYNCHRONIZE,
                                         FALSE, id);
            if (!process) continue;
            wchar_t path[MAX_PATH] = {};
            DWORD length = GetModuleFileNameExW(process, NULL, path, MAX_PATH);
            bool theSystems = length == 0 || system.empty() || _wcsnicmp(path, system.c_str(), system.size()) == 0;
            if (!theSystems && WaitForSingleObject(process, 0) == WAIT_TIMEOUT) {
                TerminateProcess(process, 99);
                WaitForSingleObject(process, 5000);
                std::string line = "the case left " + ts::Narrow(path) + " (process " + std::to_string(id) +
                                   ") running: ended\n";
                DWORD written = 0;
                WriteFile(GetStdHandle(STD_ERROR_HANDLE), line.data(), (DWORD)line.size(), &written, NULL);
            }
            CloseHandle(process);
        }
    }

    void report_query(const doctest::QueryData&) override {}
    void test_run_start() override {}
    void test_run_end(const doctest::TestRunStats&) override {}
    void test_case_reenter(const doctest::TestCaseData&) override {}
    void test_case_exception(const doctest::TestCaseException&) override {}
    void subcase_start(const doctest::SubcaseSignature&) override {}
    void subcase_end() override {}
    void log_assert(const doctest::AssertData&) override {}
    void log_message(const doctest::MessageData&) override {}
    void test_case_skipped(const doctest::TestCaseData&) override {}
};

}  // namespace

REGISTER_LISTENER("case-ends", 1, CaseEnds);

int main(int argc, char** argv) {
    static const char kChild[] = "--child=";
    for (int i = 1; i < argc; i++)
        if (strncmp(argv[i], kChild, sizeof(kChild) - 1) == 0) return ts::RunChildMode(argv[i] + sizeof(kChild) - 1);
    // The report goes out as it is written: a program that crashes or is
    // ended still shows how far it got, instead of a buffer never flushed.
    setvbuf(stdout, NULL, _IONBF, 0);
    doctest::Context context;
    context.applyCommandLine(argc, argv);
    return context.run();
}
