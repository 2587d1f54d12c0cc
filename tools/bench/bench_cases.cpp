// Benchmarks under Wine that need the program's own code or a window: tree
// deletion, start to visible window, painting. tools/bench.sh runs one case
// at a time (-tc="<name>") with its parameters in the environment and reads
// the figures it prints ("figure<TAB>name<TAB>value" lines). A case judges
// only correctness problems it meets (a tree left behind, GDI objects that
// grow); the figures themselves pass or fail nothing.
#include <doctest/doctest.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ui/gdiplus_flat.h"
#include "ui/paint.h"
#include "ui/resource.h"
#include "ui/window_state.h"
#include "uninstall/file_ops.h"
#include "window.h"

namespace {

double Now() {
    static LARGE_INTEGER frequency = {};
    if (!frequency.QuadPart) QueryPerformanceFrequency(&frequency);
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return (double)now.QuadPart / (double)frequency.QuadPart;
}

void Figure(const char* name, double value) {
    printf("figure\t%s\t%.6f\n", name, value);
    fflush(stdout);
}

int EnvNumber(const char* name, int fallback) {
    const char* text = getenv(name);
    return text && *text ? atoi(text) : fallback;
}

std::wstring EnvPath(const char* name) {
    wchar_t buffer[MAX_PATH] = {};
    wchar_t wideName[64] = {};
    MultiByteToWideChar(CP_ACP, 0, name, -1, wideName, 64);
    GetEnvironmentVariableW(wideName, buffer, MAX_PATH);
    return buffer;
}

// Runs a command line and waits for its end; false when it could not start.
bool RunAndWait(std::wstring commandLine) {
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    if (!CreateProcessW(NULL, &commandLine[0], NULL, NULL, FALSE, CREATE_NO_WINDOW, NULL, NULL, &startup,
                        &process))
        return false;
    WaitForSingleObject(process.hProcess, INFINITE);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return true;
}

struct Search {
    DWORD processId;
    HWND found;
};

BOOL CALLBACK FindVisible(HWND window, LPARAM param) {
    Search* search = reinterpret_cast<Search*>(param);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner != search->processId || !IsWindowVisible(window)) return TRUE;
    search->found = window;
    return FALSE;
}

// Seconds from CreateProcess to the first visible top-level window of the
// started program; -1 when none showed within 60 s. The program is ended.
double StartToVisible(const wchar_t* program) {
    std::wstring commandLine = program;
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    double start = Now();
    if (!CreateProcessW(NULL, &commandLine[0], NULL, NULL, FALSE, 0, NULL, L"C:\\bin", &startup, &process))
        return -1;
    double seconds = -1;
    while (Now() - start < 60) {
        Search search = {process.dwProcessId, NULL};
        EnumWindows(FindVisible, reinterpret_cast<LPARAM>(&search));
        if (search.found) {
            seconds = Now() - start;
            break;
        }
        if (WaitForSingleObject(process.hProcess, 1) == WAIT_OBJECT_0) break;
    }
    TerminateProcess(process.hProcess, 0);
    WaitForSingleObject(process.hProcess, 10000);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return seconds;
}

}  // namespace

TEST_CASE("tree deletion") {
    // BENCH_TREE: the generated tree; BENCH_WAY: "own" (DeleteDirectoryTree)
    // or "cmd" (cmd /c rmdir /s /q).
    std::wstring tree = EnvPath("BENCH_TREE");
    REQUIRE(!tree.empty());
    REQUIRE(GetFileAttributesW(tree.c_str()) != INVALID_FILE_ATTRIBUTES);
    const char* way = getenv("BENCH_WAY");
    bool own = way && strcmp(way, "cmd") != 0;
    double start = Now();
    if (own) {
        CHECK(DeleteDirectoryTree(tree.c_str()) != 0);
    } else {
        CHECK(RunAndWait(L"cmd.exe /c rmdir /s /q \"" + tree + L"\""));
    }
    Figure(own ? "tree_own_s" : "tree_cmd_s", Now() - start);
    CHECK(GetFileAttributesW(tree.c_str()) == INVALID_FILE_ATTRIBUTES);
}

TEST_CASE("start to visible window") {
    // Alternates the two programs so that both meet the same conditions.
    int runs = EnvNumber("BENCH_RUNS", 5);
    for (int i = 0; i < runs; i++) {
        double program = StartToVisible(L"C:\\bin\\cleanup.exe");
        double reference = StartToVisible(L"C:\\bin\\minimal_window.exe");
        CHECK(program > 0);
        CHECK(reference > 0);
        Figure("start_cleanup_s", program);
        Figure("start_minimal_s", reference);
    }
}

TEST_CASE("painting") {
    int repaints = EnvNumber("BENCH_REPAINTS", 1000);
    ts::MainWindow main;
    REQUIRE(main.created);
    // A few paints first, so that what is made once (the icon cache, GDI+'s
    // own state) is not counted as growth.
    for (int i = 0; i < 10; i++) {
        InvalidateRect(main.window, NULL, TRUE);
        UpdateWindow(main.window);
    }
    long gdiBefore = ts::GdiObjectCount();
    SIZE_T privateBefore = ts::ProcessMemory().pagefileUsage;
    std::vector<double> times;
    times.reserve(repaints);
    for (int i = 0; i < repaints; i++) {
        double start = Now();
        // The whole window and its buttons, drawn before UpdateWindow returns.
        RedrawWindow(main.window, NULL, NULL, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
        times.push_back(Now() - start);
        if (i == repaints / 2 - 1) Figure("paint_private_half", (double)ts::ProcessMemory().pagefileUsage);
    }
    long gdiAfter = ts::GdiObjectCount();
    SIZE_T privateAfter = ts::ProcessMemory().pagefileUsage;
    // Where growth comes from: the pieces of a paint, each alone as often.
    struct Part {
        const char* figure;
        void (*run)(HWND window);
    } parts[] = {
        {"part_decode_growth", [](HWND) {
             IStream* stream = OpenBackgroundStream();
             GpImage* image = NULL;
             if (stream) GdipLoadImageFromStream(stream, &image);
             if (image) GdipDisposeImage(image);
             if (stream) CloseBackgroundStream(stream);
         }},
        {"part_picture_growth", [](HWND window) {
             HDC dc = GetDC(window);
             GpGraphics* graphics = NULL;
             GdipCreateFromHDC(dc, &graphics);
             IStream* stream = OpenBackgroundStream();
             GpImage* image = NULL;
             if (stream) GdipLoadImageFromStream(stream, &image);
             if (graphics && image) GdipDrawImageRectI(graphics, image, 0, 0, 342, 224);
             if (image) GdipDisposeImage(image);
             if (stream) CloseBackgroundStream(stream);
             if (graphics) GdipDeleteGraphics(graphics);
             ReleaseDC(window, dc);
         }},
        {"part_texts_growth", [](HWND window) {
             HDC dc = GetDC(window);
             DrawStatusLine(dc, window);
             DrawHeadline(dc, window);
             ReleaseDC(window, dc);
         }},
        {"part_place_growth", [](HWND window) {
             // As each paint places and shows the window (to where it is).
             RECT r;
             GetWindowRect(window, &r);
             MoveWindow(window, r.left, r.top, r.right - r.left, r.bottom - r.top, TRUE);
             ShowWindow(window, SW_SHOW);
         }},
        {"part_faces_growth", [](HWND) {
             DrawButtonFace(g_windowState.uninstallButton, IDB_UNINSTALL);
             DrawButtonFace(g_windowState.cancelButton, IDB_CANCEL);
         }},
    };
    for (const Part& part : parts) {
        part.run(main.window);
        SIZE_T before = ts::ProcessMemory().pagefileUsage;
        for (int i = 0; i < repaints; i++) part.run(main.window);
        Figure(part.figure, (double)ts::ProcessMemory().pagefileUsage - (double)before);
    }
    for (double t : times) Figure("paint_s", t);
    Figure("paint_gdi_before", (double)gdiBefore);
    Figure("paint_gdi_after", (double)gdiAfter);
    Figure("paint_private_before", (double)privateBefore);
    Figure("paint_private_after", (double)privateAfter);
    CHECK(gdiAfter == gdiBefore);
}
