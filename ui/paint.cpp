#include "ui/paint.h"

#include <cstring>

#include "base/holders.h"
#include "base/text_rules.h"
#include "ui/gdiplus_flat.h"
#include "ui/layout_rules.h"
#include "ui/picture_rules.h"
#include "ui/resource.h"
#include "ui/window_state.h"

static const COLORREF kTextGrey = 0x555555;
static const COLORREF kCaptionWhite = 0xFFFFFF;
static const int kLargePictureIds = IDB_LARGE_OFFSET;

// The four small button icons, loaded on the first button draw and kept.
static bool g_iconsLoaded = false;
static HICON g_icons[4];  // IDI_MIN, IDI_MIN_PRESSED, IDI_CLOSE, IDI_CLOSE_PRESSED

static HFONT CreateTextFont(int height) {
    return CreateFontW(height, 0, 0, 0, 10, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                       CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, 0, L"Microsoft YaHei");
}

// The bytes of one of the program's PNG resources in a stream over a memory
// block of their own (see OpenBackgroundStream).
static IStream* OpenPictureStream(int id) {
    HINSTANCE instance = g_windowState.instance;
    HRSRC found = FindResourceW(instance, MAKEINTRESOURCEW(id), L"PNG");
    if (!found) return NULL;
    DWORD size = SizeofResource(instance, found);
    HGLOBAL loaded = LoadResource(instance, found);
    const void* bytes = loaded ? LockResource(loaded) : NULL;
    if (!bytes || size == 0) return NULL;

    ScopedGlobal block(GlobalAlloc(GMEM_FIXED, size));
    if (!block.IsSet()) return NULL;
    void* copy = GlobalLock(block.Get());
    if (!copy) return NULL;
    memcpy(copy, bytes, size);
    IStream* stream = NULL;
    if (FAILED(CreateStreamOnHGlobal(block.Get(), FALSE, &stream)) || !stream) {
        GlobalUnlock(block.Get());
        return NULL;
    }
    // The block stays locked and goes with the stream: CloseBackgroundStream
    // unlocks and frees it once the picture drawn from it is disposed of.
    block.Detach();
    return stream;
}

IStream* OpenBackgroundStream() { return OpenPictureStream(IDB_BACKGROUND); }

void CloseBackgroundStream(IStream* stream) {
    if (!stream) return;
    HGLOBAL block = NULL;
    GetHGlobalFromStream(stream, &block);
    stream->Release();
    if (block) {
        GlobalUnlock(block);
        GlobalFree(block);
    }
}

// Owners of the paint's picture objects, released in the reverse order of
// their making: the picture, then its stream, then the graphics.
struct GraphicsPolicy {
    typedef GpGraphics* Type;
    static GpGraphics* Null() { return NULL; }
    static bool IsSet(GpGraphics* g) { return g != NULL; }
    static void Release(GpGraphics* g) { GdipDeleteGraphics(g); }
};
struct ImagePolicy {
    typedef GpImage* Type;
    static GpImage* Null() { return NULL; }
    static bool IsSet(GpImage* i) { return i != NULL; }
    static void Release(GpImage* i) { GdipDisposeImage(i); }
};
struct BackgroundStreamPolicy {
    typedef IStream* Type;
    static IStream* Null() { return NULL; }
    static bool IsSet(IStream* s) { return s != NULL; }
    static void Release(IStream* s) { CloseBackgroundStream(s); }
};

// Draws text in its own font, made for this one draw and deleted after it.
static void DrawTextInFont(HDC dc, const wchar_t* text, int fontHeight, COLORREF colour, RECT* area,
                           UINT format) {
    ScopedFont font(CreateTextFont(fontHeight));
    HGDIOBJ previous = SelectObject(dc, font.Get());
    SetTextColor(dc, colour);
    SetBkMode(dc, TRANSPARENT);
    DrawTextW(dc, text, (int)wcslen(text), area, format);
    SelectObject(dc, previous);
}

void DrawStatusLine(HDC dc, HWND window) {
    RECT area;
    GetClientRect(window, &area);
    area.left += Scaled(10);
    area.top = area.bottom - Scaled(38);
    // A private copy: the worker may replace the text while this paints.
    wchar_t text[kStatusTextChars];
    CopyStatusText(text, kStatusTextChars);
    UINT format = 0;
    if (g_windowState.ending != kEndingNone) {
        // The final words have moved up; the failure's second line stands
        // here, left of its one button, the log's folder shortened to fit.
        if (g_windowState.ending == kEndingRestart || g_windowState.busy) return;
        CopyText(text, kStatusTextChars, g_windowState.detailText);
        area.right -= Scaled(kBackgroundWidth - kEndingLineRight);
        format = DT_SINGLELINE | DT_PATH_ELLIPSIS | DT_NOPREFIX;
    }
    DrawTextInFont(dc, text, -Scaled(14), kTextGrey, &area, format);
}

void DrawHeadline(HDC dc, HWND window) {
    RECT area;
    GetClientRect(window, &area);
    area.left += Scaled(140);
    area.top += Scaled(85);
    wchar_t text[kStatusTextChars] = {};
    if (g_windowState.ending == kEndingNone || g_windowState.busy) {
        LoadStringW(g_windowState.instance, IDS_HEADLINE, text, 100);
        DrawTextInFont(dc, text, -Scaled(20), kTextGrey, &area, 0);
        return;
    }
    // A waiting ending's final words, where the headline stood: wrapped
    // inside the upper panel right of the emblem, centred on the headline's
    // middle.
    CopyStatusText(text, kStatusTextChars);
    area.right -= Scaled(8);
    area.bottom = Scaled(kEndingWordsBottom);
    RECT measured = area;
    ScopedFont font(CreateTextFont(-Scaled(18)));
    HGDIOBJ previous = SelectObject(dc, font.Get());
    const UINT format = DT_WORDBREAK | DT_NOPREFIX;
    DrawTextW(dc, text, -1, &measured, format | DT_CALCRECT);
    int height = measured.bottom - measured.top;
    int top = Scaled(97) - height / 2;
    area.top = top < Scaled(kEndingWordsTop) ? Scaled(kEndingWordsTop) : top;
    SetTextColor(dc, kTextGrey);
    SetBkMode(dc, TRANSPARENT);
    DrawTextW(dc, text, -1, &area, format);
    SelectObject(dc, previous);
}

HBITMAP LoadButtonFace(int faceId) {
    Scoped<BackgroundStreamPolicy> stream(OpenPictureStream(faceId));
    Scoped<ImagePolicy> image;
    if (!stream.IsSet() || GdipCreateBitmapFromStream(stream.Get(), image.Receive()) != 0) return NULL;
    HBITMAP bitmap = NULL;
    if (GdipCreateHBITMAPFromBitmap(image.Get(), &bitmap, 0xFFFFFFFF) != 0) return NULL;
    return bitmap;
}

// Picture id of the 200 % set drawn into (x, y, width, height) of dc: as it
// is at 200 %, resampled to the size at a scale between (ResamplePicture:
// the same pixels on every Windows, whatever its GDI+ does when it scales).
static void DrawLargePicture(HDC dc, int id, int x, int y, int width, int height) {
    ScopedBitmap bitmap(LoadButtonFace(id));
    BITMAP info = {};
    if (!bitmap.IsSet() || !GetObjectW(bitmap.Get(), sizeof(info), &info)) return;
    int sw = info.bmWidth;
    int sh = info.bmHeight;
    if (sw < 1 || sh < 1 || sw > kMaxPictureSide || sh > kMaxPictureSide || width < 1 || height < 1 ||
        width > kMaxPictureSide || height > kMaxPictureSide)
        return;
    ScopedGlobal block(GlobalAlloc(GMEM_FIXED, ((SIZE_T)sw * sh + (SIZE_T)width * height) * sizeof(uint32_t)));
    uint32_t* picture = (uint32_t*)block.Get();
    if (!picture) return;
    uint32_t* shown = picture + (SIZE_T)sw * sh;
    BITMAPINFO bi = {};
    bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
    bi.bmiHeader.biWidth = sw;
    bi.bmiHeader.biHeight = -sh;  // top row first
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    if (GetDIBits(dc, bitmap.Get(), 0, (UINT)sh, picture, &bi, DIB_RGB_COLORS) != sh) return;
    if (!ResamplePicture(picture, sw, sh, shown, width, height)) return;
    bi.bmiHeader.biWidth = width;
    bi.bmiHeader.biHeight = -height;
    SetDIBitsToDevice(dc, x, y, (DWORD)width, (DWORD)height, 0, 0, 0, (UINT)height, shown, &bi, DIB_RGB_COLORS);
}

static void DrawScaledPicture(HDC dc, int id, int width, int height) {
    DrawLargePicture(dc, id + kLargePictureIds, 0, 0, width, height);
}

// The background above 100 %: its plain shapes filled, sharp at any scale,
// its wordmark and emblem from their 200 % pictures.
static void PaintLargeBackground(HDC dc) {
    static const COLORREF kColours[kPartWordmark] = {0xABABAB, 0xF9F9F9, 0xB0B0B0, 0xEBEBEB};
    static const int kPictures[kPartCount - kPartWordmark] = {IDB_WORDMARK_200, IDB_EMBLEM_200};
    ControlRect parts[kPartCount];
    BackgroundPartsForDpi(g_windowState.dpi, parts);
    for (int i = 0; i < kPartCount; i++) {
        const ControlRect& p = parts[i];
        if (i >= kPartWordmark) {
            DrawLargePicture(dc, kPictures[i - kPartWordmark], p.x, p.y, p.width, p.height);
            continue;
        }
        RECT area = {p.x, p.y, p.x + p.width, p.y + p.height};
        SetBkColor(dc, kColours[i]);
        ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &area, NULL, 0, NULL);
    }
}

void DrawButtonFace(HWND button, int faceId) {
    if (PictureScaleForDpi(g_windowState.dpi) > 1) {
        RECT area;
        GetClientRect(button, &area);
        ScopedWindowDc buttonDc(button);
        DrawScaledPicture(buttonDc.Get(), faceId, area.right, area.bottom);
        return;
    }
    ScopedBitmap bitmap(LoadButtonFace(faceId));
    if (!bitmap.IsSet()) return;
    BITMAP info = {};
    GetObjectW(bitmap.Get(), sizeof(info), &info);
    ScopedWindowDc buttonDc(button);
    ScopedMemoryDc memoryDc(CreateCompatibleDC(buttonDc.Get()));
    HGDIOBJ kept = SelectObject(memoryDc.Get(), bitmap.Get());
    StretchBlt(buttonDc.Get(), 0, 0, 80, 35, memoryDc.Get(), 0, 0, info.bmWidth, info.bmHeight, SRCCOPY);
    SelectObject(memoryDc.Get(), kept);
}

void DrawButtonCaption(HDC dc, HWND button, int stringId, COLORREF colour) {
    RECT area;
    GetClientRect(button, &area);
    area.top += Scaled(5);
    wchar_t text[16] = {};
    LoadStringW(g_windowState.instance, stringId, text, 16);
    // A caption wider than the face ("Restart now") gets a smaller size of
    // the same font rather than being cut.
    int height = -Scaled(16);
    RECT measured = area;
    ScopedFont font(CreateTextFont(height));
    HGDIOBJ previous = SelectObject(dc, font.Get());
    DrawTextW(dc, text, -1, &measured, DT_SINGLELINE | DT_CALCRECT);
    SelectObject(dc, previous);
    if (measured.right - measured.left > area.right - area.left - Scaled(6)) {
        height = -Scaled(13);
        area.top += Scaled(2);
    }
    DrawTextInFont(dc, text, height, colour, &area, DT_CENTER);
}

// The caption each big button shows in the window's state.
static int ButtonCaptionId(int controlId) {
    WindowEnding ending = g_windowState.ending;
    if (controlId == IDC_BTN_CANCEL) return ending == kEndingRestart ? IDS_BTN_LATER : IDS_BTN_CANCEL;
    if (ending == kEndingRestart) return IDS_BTN_RESTART_NOW;
    return ending == kEndingFailure ? IDS_BTN_CLOSE : IDS_BTN_UNINSTALL;
}

void DrawOwnerButton() {
    if (!g_iconsLoaded) {
        const int ids[4] = {IDI_MIN, IDI_MIN_PRESSED, IDI_CLOSE, IDI_CLOSE_PRESSED};
        for (int i = 0; i < 4; i++) g_icons[i] = LoadIconW(g_windowState.instance, MAKEINTRESOURCEW(ids[i]));
        g_iconsLoaded = true;
    }
    const DRAWITEMSTRUCT* item = g_windowState.drawItem;
    if (!item) return;
    bool pressed = (item->itemState & ODS_SELECTED) != 0;
    bool large = PictureScaleForDpi(g_windowState.dpi) > 1;
    int side = item->rcItem.right - item->rcItem.left;
    switch (item->CtlID) {
        case IDC_BTN_MINIMIZE:
        case IDC_BTN_CLOSE: {
            int icon = (item->CtlID == IDC_BTN_CLOSE ? 2 : 0) + (pressed ? 1 : 0);
            if (large) DrawScaledPicture(item->hDC, IDI_MIN + icon, side, side);
            else DrawIconEx(item->hDC, 0, 0, g_icons[icon], 14, 14, 0, NULL, DI_NORMAL);
            break;
        }
        case IDC_BTN_UNINSTALL:
            DrawButtonFace(g_windowState.uninstallButton, pressed ? IDB_UNINSTALL_PRESSED : IDB_UNINSTALL);
            DrawButtonCaption(item->hDC, g_windowState.uninstallButton, ButtonCaptionId(IDC_BTN_UNINSTALL),
                              kCaptionWhite);
            break;
        case IDC_BTN_CANCEL:
            DrawButtonFace(g_windowState.cancelButton, pressed ? IDB_CANCEL_PRESSED : IDB_CANCEL);
            DrawButtonCaption(item->hDC, g_windowState.cancelButton, ButtonCaptionId(IDC_BTN_CANCEL), kTextGrey);
            break;
        default:
            break;
    }
    // The focus shows only once the keyboard is in use, and not while the
    // window's keyboard cues hide it (ODS_NOFOCUSRECT): a mouse user never
    // sees it, whatever the system's setting.
    if (g_windowState.keyboardUsed && (item->itemState & (ODS_FOCUS | ODS_NOFOCUSRECT)) == ODS_FOCUS) {
        RECT area = item->rcItem;
        if (area.right - area.left > Scaled(20)) InflateRect(&area, -Scaled(3), -Scaled(3));
        DrawFocusRect(item->hDC, &area);
    }
}

// The picture, the window's size and place taken from it, the status line
// and the headline. Every picture object is released before the paint ends.
static void PaintContent(HWND window, HDC dc) {
    int dpi = g_windowState.dpi;
    bool large = PictureScaleForDpi(dpi) > 1;
    if (large) PaintLargeBackground(dc);
    Scoped<GraphicsPolicy> graphics;
    GdipCreateFromHDC(dc, graphics.Receive());
    Scoped<BackgroundStreamPolicy> stream(large ? NULL : OpenBackgroundStream());
    Scoped<ImagePolicy> image;
    if (stream.IsSet()) GdipLoadImageFromStream(stream.Get(), image.Receive());
    UINT pictureWidth = 0;
    UINT pictureHeight = 0;
    if (image.IsSet()) {
        if (GdipGetImageWidth(image.Get(), &pictureWidth) != 0) pictureWidth = 0;
        if (GdipGetImageHeight(image.Get(), &pictureHeight) != 0) pictureHeight = 0;
    }
    // The screen the window is on (the primary one where the system can't say).
    MONITORINFO screen = {};
    screen.cbSize = sizeof(screen);
    if (!GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTOPRIMARY), &screen))
        SetRect(&screen.rcMonitor, 0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));

    // Without a picture the window keeps the picture's designed size, so the
    // buttons stay where they belong and the window stays usable.
    int width = 0;
    int height = 0;
    WindowSizeForDpi(pictureWidth, pictureHeight, dpi, &width, &height);
    if (image.IsSet() && graphics.IsSet())
        GdipDrawImageRectI(graphics.Get(), image.Get(), 0, 0, (INT)pictureWidth, (INT)pictureHeight);
    int x = 0;
    int y = 0;
    const RECT& r = screen.rcMonitor;
    CentredOnScreen(r.left, r.top, r.right - r.left, r.bottom - r.top, width, height, dpi, &x, &y);
    MoveWindow(window, x, y, width, height, TRUE);

    DrawStatusLine(dc, window);
    DrawHeadline(dc, window);
}

void PaintMainWindow(HWND window) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(window, &ps);
    if (g_windowState.busy) {
        ShowWindow(g_windowState.uninstallButton, SW_HIDE);
        ShowWindow(g_windowState.cancelButton, SW_HIDE);
    }
    PaintContent(window, dc);
    EndPaint(window, &ps);
    ShowWindow(g_windowState.mainWindow, SW_SHOW);
}
