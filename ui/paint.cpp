#include "ui/paint.h"

#include <cstring>

#include "base/holders.h"
#include "base/text_rules.h"
#include "ui/gdiplus_flat.h"
#include "ui/layout_rules.h"
#include "ui/resource.h"
#include "ui/window_state.h"

static const COLORREF kTextGrey = 0x555555;
static const COLORREF kCaptionWhite = 0xFFFFFF;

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
    area.left += 10;
    area.top = area.bottom - 38;
    // A private copy: the worker may replace the text while this paints.
    wchar_t text[kStatusTextChars];
    CopyStatusText(text, kStatusTextChars);
    UINT format = 0;
    if (g_windowState.ending != kEndingNone) {
        // The final words have moved up; the failure's second line stands
        // here, left of its one button, the log's folder shortened to fit.
        if (g_windowState.ending == kEndingRestart || g_windowState.busy) return;
        CopyText(text, kStatusTextChars, g_windowState.detailText);
        area.right -= kBackgroundWidth - kEndingLineRight;
        format = DT_SINGLELINE | DT_PATH_ELLIPSIS | DT_NOPREFIX;
    }
    DrawTextInFont(dc, text, -14, kTextGrey, &area, format);
}

void DrawHeadline(HDC dc, HWND window) {
    RECT area;
    GetClientRect(window, &area);
    area.left += 140;
    area.top += 85;
    wchar_t text[kStatusTextChars] = {};
    if (g_windowState.ending == kEndingNone || g_windowState.busy) {
        LoadStringW(g_windowState.instance, IDS_HEADLINE, text, 100);
        DrawTextInFont(dc, text, -20, kTextGrey, &area, 0);
        return;
    }
    // A waiting ending's final words, where the headline stood: wrapped
    // inside the upper panel right of the emblem, centred on the headline's
    // middle.
    CopyStatusText(text, kStatusTextChars);
    area.right -= 8;
    area.bottom = kEndingWordsBottom;
    RECT measured = area;
    ScopedFont font(CreateTextFont(-18));
    HGDIOBJ previous = SelectObject(dc, font.Get());
    const UINT format = DT_WORDBREAK | DT_NOPREFIX;
    DrawTextW(dc, text, -1, &measured, format | DT_CALCRECT);
    int height = measured.bottom - measured.top;
    int top = 97 - height / 2;
    area.top = top < kEndingWordsTop ? kEndingWordsTop : top;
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

void DrawButtonFace(HWND button, int faceId) {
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
    area.top += 5;
    wchar_t text[16] = {};
    LoadStringW(g_windowState.instance, stringId, text, 16);
    // A caption wider than the face ("Restart now") gets a smaller size of
    // the same font rather than being cut.
    int height = -16;
    RECT measured = area;
    ScopedFont font(CreateTextFont(height));
    HGDIOBJ previous = SelectObject(dc, font.Get());
    DrawTextW(dc, text, -1, &measured, DT_SINGLELINE | DT_CALCRECT);
    SelectObject(dc, previous);
    if (measured.right - measured.left > area.right - area.left - 6) {
        height = -13;
        area.top += 2;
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
    switch (item->CtlID) {
        case IDC_BTN_MINIMIZE:
            DrawIconEx(item->hDC, 0, 0, pressed ? g_icons[1] : g_icons[0], 14, 14, 0, NULL, DI_NORMAL);
            break;
        case IDC_BTN_CLOSE:
            DrawIconEx(item->hDC, 0, 0, pressed ? g_icons[3] : g_icons[2], 14, 14, 0, NULL, DI_NORMAL);
            break;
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
        if (area.right - area.left > 20) InflateRect(&area, -3, -3);
        DrawFocusRect(item->hDC, &area);
    }
}

// The picture, the window's size and place taken from it, the status line
// and the headline. Every picture object is released before the paint ends.
static void PaintContent(HWND window, HDC dc) {
    Scoped<GraphicsPolicy> graphics;
    GdipCreateFromHDC(dc, graphics.Receive());
    Scoped<BackgroundStreamPolicy> stream(OpenBackgroundStream());
    Scoped<ImagePolicy> image;
    if (stream.IsSet()) GdipLoadImageFromStream(stream.Get(), image.Receive());
    UINT pictureWidth = 0;
    UINT pictureHeight = 0;
    if (image.IsSet()) {
        if (GdipGetImageWidth(image.Get(), &pictureWidth) != 0) pictureWidth = 0;
        if (GdipGetImageHeight(image.Get(), &pictureHeight) != 0) pictureHeight = 0;
    }
    int screenWidth = GetSystemMetrics(SM_CXSCREEN);
    int screenHeight = GetSystemMetrics(SM_CYSCREEN);
    if (image.IsSet() && graphics.IsSet())
        GdipDrawImageRectI(graphics.Get(), image.Get(), 0, 0, (INT)pictureWidth, (INT)pictureHeight);

    // Without a picture the window keeps the picture's designed size, so the
    // buttons stay where they belong and the window stays usable.
    int width = 0;
    int height = 0;
    WindowSizeFromPicture(pictureWidth, pictureHeight, &width, &height);
    int x = 0;
    int y = 0;
    CentredWindowPosition(screenWidth, screenHeight, width, height, &x, &y);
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
