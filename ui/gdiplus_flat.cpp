#include "ui/gdiplus_flat.h"

#include <cstring>

#include "base/system_dll.h"
#include "ui/resource.h"

// GDI+'s functions by name, in the order of the table below.
static const char* const kNames[] = {"GdiplusStartup",     "GdiplusShutdown",         "GdipCreateFromHDC",
                                     "GdipDeleteGraphics", "GdipLoadImageFromStream", "GdipGetImageWidth",
                                     "GdipGetImageHeight", "GdipDrawImageRectI",      "GdipDisposeImage",
                                     "GdipCreateBitmapFromStream", "GdipCreateHBITMAPFromBitmap"};
struct Table {
    GpStatus(WINAPI* startup)(ULONG_PTR*, const GdiplusStartupInputFlat*, void*);
    void(WINAPI* shutdown)(ULONG_PTR);
    GpStatus(WINAPI* createFromHdc)(HDC, GpGraphics**);
    GpStatus(WINAPI* deleteGraphics)(GpGraphics*);
    GpStatus(WINAPI* loadImageFromStream)(IStream*, GpImage**);
    GpStatus(WINAPI* getImageWidth)(GpImage*, UINT*);
    GpStatus(WINAPI* getImageHeight)(GpImage*, UINT*);
    GpStatus(WINAPI* drawImageRectI)(GpGraphics*, GpImage*, INT, INT, INT, INT);
    GpStatus(WINAPI* disposeImage)(GpImage*);
    GpStatus(WINAPI* createBitmapFromStream)(IStream*, GpImage**);
    GpStatus(WINAPI* createHbitmapFromBitmap)(GpImage*, HBITMAP*, DWORD);
};
const int kCount = sizeof(kNames) / sizeof(kNames[0]);
static_assert(sizeof(Table) == kCount * sizeof(FARPROC), "one pointer for each name");

static Table g_table;  // all NULL until loaded, and when GDI+ could not be
static HMODULE g_module = NULL;
static bool g_tried = false;

// True when module's file lies under the system's Windows folder.
static bool InsideWindowsFolder(HMODULE module) {
    wchar_t windows[MAX_PATH];
    wchar_t file[MAX_PATH];
    UINT n = GetSystemWindowsDirectoryW(windows, MAX_PATH);
    if (n == 0 || n >= MAX_PATH - 1) return false;
    if (windows[n - 1] != L'\\') windows[n++] = L'\\';
    DWORD length = GetModuleFileNameW(module, file, MAX_PATH);
    if (length <= n || length >= MAX_PATH) return false;
    file[n] = 0;
    windows[n] = 0;
    return lstrcmpiW(file, windows) == 0;
}

// Windows XP keeps GDI+ only as a side-by-side assembly in WinSxS, not in
// the system folder. The program's resource IDR_GDIPLUS_ASSEMBLY names that
// assembly; under an activation context made from it the loader maps
// "gdiplus.dll" to the assembly's file. The context is made with the system
// folder as its assembly folder, so that no private copy is looked for
// beside the program, and it can only be made when the assembly is
// installed: without it nothing is loaded by name at all. The module found
// must still lie in the Windows folder.
HMODULE LoadGdiplusFromAssembly() {
    wchar_t self[MAX_PATH];
    wchar_t system[MAX_PATH];
    DWORD n = GetModuleFileNameW(NULL, self, MAX_PATH);
    UINT s = GetSystemDirectoryW(system, MAX_PATH);
    if (n == 0 || n >= MAX_PATH || s == 0 || s >= MAX_PATH) return NULL;
    ACTCTXW context = {};
    context.cbSize = sizeof(context);
    context.dwFlags = ACTCTX_FLAG_HMODULE_VALID | ACTCTX_FLAG_RESOURCE_NAME_VALID |
                      ACTCTX_FLAG_ASSEMBLY_DIRECTORY_VALID;
    context.lpSource = self;
    context.hModule = GetModuleHandleW(NULL);
    context.lpResourceName = MAKEINTRESOURCEW(IDR_GDIPLUS_ASSEMBLY);
    context.lpAssemblyDirectory = system;
    HANDLE made = CreateActCtxW(&context);
    if (made == INVALID_HANDLE_VALUE) return NULL;
    HMODULE module = NULL;
    ULONG_PTR cookie = 0;
    if (ActivateActCtx(made, &cookie)) {
        module = LoadLibraryW(L"gdiplus.dll");
        DeactivateActCtx(0, cookie);
    }
    ReleaseActCtx(made);
    if (module && !InsideWindowsFolder(module)) {
        FreeLibrary(module);
        module = NULL;
    }
    return module;
}

// Loads GDI+ once: the system folder's copy (every Windows from Vista on,
// and XP where it has one), else XP's assembly. The module stays loaded.
static void LoadOnce() {
    if (g_tried) return;
    g_tried = true;
    HMODULE module = LoadSystemDll(L"gdiplus.dll");
    if (!module) module = LoadGdiplusFromAssembly();
    FARPROC found[kCount];
    if (!FindFunctions(module, kNames, found, kCount)) {
        if (module) FreeLibrary(module);
        return;
    }
    memcpy(&g_table, found, sizeof(g_table));
    g_module = module;
}

HMODULE GdiplusModule() { return g_module; }

GpStatus GdiplusStartup(ULONG_PTR* token, const GdiplusStartupInputFlat* input, void* output) {
    LoadOnce();
    return g_table.startup ? g_table.startup(token, input, output) : kGdiplusNotLoaded;
}

void GdiplusShutdown(ULONG_PTR token) {
    if (g_table.shutdown) g_table.shutdown(token);
}

GpStatus GdipCreateFromHDC(HDC dc, GpGraphics** graphics) {
    return g_table.createFromHdc ? g_table.createFromHdc(dc, graphics) : kGdiplusNotLoaded;
}

GpStatus GdipDeleteGraphics(GpGraphics* graphics) {
    return g_table.deleteGraphics ? g_table.deleteGraphics(graphics) : kGdiplusNotLoaded;
}

GpStatus GdipLoadImageFromStream(IStream* stream, GpImage** image) {
    return g_table.loadImageFromStream ? g_table.loadImageFromStream(stream, image) : kGdiplusNotLoaded;
}

GpStatus GdipGetImageWidth(GpImage* image, UINT* width) {
    return g_table.getImageWidth ? g_table.getImageWidth(image, width) : kGdiplusNotLoaded;
}

GpStatus GdipGetImageHeight(GpImage* image, UINT* height) {
    return g_table.getImageHeight ? g_table.getImageHeight(image, height) : kGdiplusNotLoaded;
}

GpStatus GdipDrawImageRectI(GpGraphics* graphics, GpImage* image, INT x, INT y, INT width, INT height) {
    return g_table.drawImageRectI ? g_table.drawImageRectI(graphics, image, x, y, width, height)
                                  : kGdiplusNotLoaded;
}

GpStatus GdipDisposeImage(GpImage* image) {
    return g_table.disposeImage ? g_table.disposeImage(image) : kGdiplusNotLoaded;
}

GpStatus GdipCreateBitmapFromStream(IStream* stream, GpImage** bitmap) {
    return g_table.createBitmapFromStream ? g_table.createBitmapFromStream(stream, bitmap) : kGdiplusNotLoaded;
}

GpStatus GdipCreateHBITMAPFromBitmap(GpImage* bitmap, HBITMAP* made, DWORD background) {
    return g_table.createHbitmapFromBitmap ? g_table.createHbitmapFromBitmap(bitmap, made, background)
                                           : kGdiplusNotLoaded;
}
