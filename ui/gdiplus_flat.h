// The few functions of GDI+'s flat interface that the window uses. GDI+ is
// not imported: these call the system's GDI+, loaded by its full path on the
// first GdiplusStartup (see gdiplus_flat.cpp). When it can't be loaded each
// of them does nothing and returns kGdiplusNotLoaded, as GDI+ itself fails
// when it was never started: the window then paints without its picture.
#pragma once
#include <objidl.h>
#include <windows.h>

typedef int GpStatus;  // 0 is Ok
struct GpGraphics;
struct GpImage;

const GpStatus kGdiplusNotLoaded = 18;  // GDI+'s GdiplusNotInitialized

struct GdiplusStartupInputFlat {
    UINT32 GdiplusVersion;
    void* DebugEventCallback;
    BOOL SuppressBackgroundThread;
    BOOL SuppressExternalCodecs;
};

GpStatus GdiplusStartup(ULONG_PTR* token, const GdiplusStartupInputFlat* input, void* output);
void GdiplusShutdown(ULONG_PTR token);
GpStatus GdipCreateFromHDC(HDC dc, GpGraphics** graphics);
GpStatus GdipDeleteGraphics(GpGraphics* graphics);
GpStatus GdipLoadImageFromStream(IStream* stream, GpImage** image);
GpStatus GdipGetImageWidth(GpImage* image, UINT* width);
GpStatus GdipGetImageHeight(GpImage* image, UINT* height);
GpStatus GdipDrawImageRectI(GpGraphics* graphics, GpImage* image, INT x, INT y, INT width, INT height);
GpStatus GdipDisposeImage(GpImage* image);
// The picture as a bitmap GDI+ holds in memory, and a copy of it as a GDI
// bitmap of the caller's (32 bits, alpha composed over background).
GpStatus GdipCreateBitmapFromStream(IStream* stream, GpImage** bitmap);
GpStatus GdipCreateHBITMAPFromBitmap(GpImage* bitmap, HBITMAP* made, DWORD background);

// The module GdiplusStartup loaded, NULL when none was.
HMODULE GdiplusModule();

// GDI+ as Windows XP has it: its side-by-side assembly, loaded under an
// activation context that names it; NULL when the assembly is not installed
// or the module found lies outside the Windows folder. The loaded module is
// the caller's. GdiplusStartup turns to it when the system folder has no GDI+.
HMODULE LoadGdiplusFromAssembly();
