// Benchmark of the log: time per line and memory growth over many lines, with
// auto-flush on as in the program. Reports figures; passes or fails nothing.
// usage (under Wine): log_bench.exe [lines]
#include <windows.h>
#include <psapi.h>

#include <cstdio>
#include <cstdlib>

#include "log/log.h"

static SIZE_T PrivateBytes() {
    PROCESS_MEMORY_COUNTERS counters;
    memset(&counters, 0, sizeof(counters));
    counters.cb = sizeof(counters);
    GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof(counters));
    return counters.PagefileUsage;
}

int main(int argc, char** argv) {
    long lines = argc > 1 ? atol(argv[1]) : 200000;
    CreateDirectoryW(L"C:\\scratch", NULL);
    FileLogger* logger = new FileLogger("C:\\scratch\\log_bench.log", false);
    TheLogMgr().AddLogger(logger);
    LogInfo("bench", "warm-up");

    SIZE_T before = PrivateBytes();
    LARGE_INTEGER frequency, start, end;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    for (long i = 0; i < lines; i++) LogInfo("Cleanup", "remove app dir %s %ld", "ok", i);
    QueryPerformanceCounter(&end);
    SIZE_T after = PrivateBytes();

    double seconds = (double)(end.QuadPart - start.QuadPart) / (double)frequency.QuadPart;
    printf("log lines:            %ld\n", lines);
    printf("time per line:        %.2f us\n", seconds * 1e6 / (double)lines);
    printf("lines per second:     %.0f\n", (double)lines / seconds);
    printf("private bytes before: %lu\n", (unsigned long)before);
    printf("private bytes after:  %lu (growth %ld bytes)\n", (unsigned long)after, (long)(after - before));
    return 0;
}
