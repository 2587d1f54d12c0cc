#include "ui/paint.h"

#include <cstring>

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

IStream* OpenBackgroundStream() {
    HINSTANCE instance = g_windowState.instance;
    HRSRC found = FindResourceW(instance, MAKEINTRESOURCEW(IDB_BACKGROUND), L"PNG");
    if (!found) return NULL;
    DWORD size = SizeofResource(instance, found);
    HGLOBAL loaded = LoadResource(instance, found);
    const void* bytes = loaded ? LockResource(loaded) : NULL;
    if (!bytes || size == 0) return NULL;

    HGLOBAL block = GlobalAlloc(GMEM_FIXED, size);
    if (!block) return NULL;
    void* copy = GlobalLock(block);
    if (!copy) {
        GlobalFree(block);
        return NULL;
    }
    memcpy(copy, bytes, size);
    IStream* stream = NULL;
    if (FAILED(CreateStreamOnHGlobal(block, FALSE, &stream)) || !stream) {
        GlobalUnlock(block);
        GlobalFree(block);
        return NULL;
    }
    // The block stays locked; the paint unlocks and frees it after the
    // picture drawn from it has been disposed of.
    return stream;
}

// Draws text in its own font, made for this one draw and deleted after it.
static void DrawTextInFont(HDC dc, const wchar_t* text, int fontHeight, COLORREF colour, RECT* area,
                           UINT format) {
    HFONT font = CreateTextFont(fontHeight);
    HGDIOBJ previous = SelectObject(dc, font);
    SetTextColor(dc, colour);
    SetBkMode(dc, TRANSPARENT);
    DrawTextW(dc, text, (int)wcslen(text), area, format);
    SelectObject(dc, previous);
    DeleteObject(font);
}

void DrawStatusLine(HDC dc, HWND window) {
    RECT area;
    GetClientRect(window, &area);
    area.left += 10;
    area.top = area.bottom - 38;
    // A private copy: the worker may replace the text while this paints.
    wchar_t text[kStatusTextChars];
    CopyStatusText(text, kStatusTextChars);
    DrawTextInFont(dc, text, -14, kTextGrey, &area, 0);
}

void DrawHeadline(HDC dc, HWND window) {
    RECT area;
    GetClientRect(window, &area);
    area.left += 140;
    area.top += 85;
    wchar_t text[156];
    memset(text, 0, sizeof(text));
    LoadStringW(g_windowState.instance, IDS_HEADLINE, text, 100);
    DrawTextInFont(dc, text, -20, kTextGrey, &area, 0);
}

void DrawButtonFace(HWND button, int bitmapId) {
    HBITMAP bitmap = LoadBitmapW(g_windowState.instance, MAKEINTRESOURCEW(bitmapId));
    if (!bitmap) return;
    BITMAP info;
    memset(&info, 0, sizeof(info));
    GetObjectW(bitmap, sizeof(info), &info);
    HDC buttonDc = GetDC(button);
    HDC memoryDc = CreateCompatibleDC(buttonDc);
    HGDIOBJ kept = SelectObject(memoryDc, bitmap);
    StretchBlt(buttonDc, 0, 0, 80, 35, memoryDc, 0, 0, info.bmWidth, info.bmHeight, SRCCOPY);
    SelectObject(memoryDc, kept);
    DeleteDC(memoryDc);
    ReleaseDC(button, buttonDc);
    DeleteObject(bitmap);
}

void DrawButtonCaption(HDC dc, HWND button, int stringId, COLORREF colour) {
    RECT area;
    GetClientRect(button, &area);
    area.top += 5;
    wchar_t text[16];
    memset(text, 0, sizeof(text));
    LoadStringW(g_windowState.instance, stringId, text, 16);
    DrawTextInFont(dc, text, -16, colour, &area, DT_CENTER);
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
            DrawButtonCaption(item->hDC, g_windowState.uninstallButton, IDS_BTN_UNINSTALL, kCaptionWhite);
            break;
        case IDC_BTN_CANCEL:
            DrawButtonFace(g_windowState.cancelButton, pressed ? IDB_CANCEL_PRESSED : IDB_CANCEL);
            DrawButtonCaption(item->hDC, g_windowState.cancelButton, IDS_BTN_CANCEL, kTextGrey);
            break;
        default:
            break;
    }
}

void PaintMainWindow(HWND window) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(window, &ps);
    if (g_windowState.busy) {
        ShowWindow(g_windowState.uninstallButton, SW_HIDE);
        ShowWindow(g_windowState.cancelButton, SW_HIDE);
    }
    GpGraphics* graphics = NULL;
    GdipCreateFromHDC(dc, &graphics);
    IStream* stream = OpenBackgroundStream();
    GpImage* image = NULL;
    if (stream) GdipLoadImageFromStream(stream, &image);
    UINT pictureWidth = 0;
    UINT pictureHeight = 0;
    if (image) {
        if (GdipGetImageWidth(image, &pictureWidth) != 0) pictureWidth = 0;
        if (GdipGetImageHeight(image, &pictureHeight) != 0) pictureHeight = 0;
    }
    int screenWidth = GetSystemMetrics(SM_CXSCREEN);
    int screenHeight = GetSystemMetrics(SM_CYSCREEN);
    if (image && graphics) GdipDrawImageRectI(graphics, image, 0, 0, (INT)pictureWidth, (INT)pictureHeight);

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

    if (image) GdipDisposeImage(image);
    if (stream) {
        HGLOBAL block = NULL;
        GetHGlobalFromStream(stream, &block);
        stream->Release();
        if (block) {
            GlobalUnlock(block);
            GlobalFree(block);
        }
    }
    if (graphics) GdipDeleteGraphics(graphics);
    EndPaint(window, &ps);
    ShowWindow(g_windowState.mainWindow, SW_SHOW);
}
