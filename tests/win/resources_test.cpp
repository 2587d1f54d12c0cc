// The program's resources through the APIs that use them: the background
// picture, the button faces and icons, the menu, the accelerator table and
// the manifest, each in its language. The test program carries the same
// resource script as cleanup.exe.
#include <doctest/doctest.h>

#include <windows.h>
#include <gdiplus.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "button_faces.h"
#include "ui/resource.h"

namespace {

// With NULL the call gives the handle of the process's own executable and adds no reference to it,
// so no caller has to release it.
HINSTANCE Self() {
    return GetModuleHandleW(NULL);
}

// A resource's bytes, looked up without a language as the program does.
std::string ResourceBytes(const wchar_t* type, UINT id) {
    // A resource that is not there gives an empty string, the same as one with no bytes. Callers
    // therefore test the size before they read at fixed offsets.
    HRSRC info = FindResourceW(Self(), MAKEINTRESOURCEW(id), type);
    if (!info) return std::string();
    DWORD size = SizeofResource(Self(), info);
    HGLOBAL data = LoadResource(Self(), info);
    const char* bytes = data ? static_cast<const char*>(LockResource(data)) : NULL;
    // The length comes from SizeofResource, not from a terminator: PNG data holds zero bytes that
    // would cut a C string short. The bytes are copied out; the resource itself needs no unlocking
    // or freeing.
    return bytes ? std::string(bytes, size) : std::string();
}

// Reads four bytes, most significant first, as PNG stores its numbers: 00 00 01 56 gives 342. Each
// char goes through unsigned char, or a byte of 0x80 and above could be widened with its sign and
// spoil the higher bits. The caller makes sure that at + 3 lies inside the string.
unsigned BigEndian32(const std::string& s, size_t at) {
    return (unsigned(static_cast<unsigned char>(s[at])) << 24) |
           (unsigned(static_cast<unsigned char>(s[at + 1])) << 16) |
           (unsigned(static_cast<unsigned char>(s[at + 2])) << 8) |
           unsigned(static_cast<unsigned char>(s[at + 3]));
}

// The pixels of a bitmap as 0x00RRGGBB, top row first.
std::vector<unsigned> Pixels(HBITMAP bitmap, int width, int height) {
    std::vector<unsigned> pixels(static_cast<size_t>(width) * height);
    BITMAPINFO info;
    std::memset(&info, 0, sizeof(info));
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    // A negative height asks for rows from the top down. With a positive one the first row
    // returned would be the bottom one, and every position checked by the tests would be upside
    // down.
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    // At 32 bits a row needs no padding, so width * height values hold the picture exactly. Rows
    // of 24-bit pixels are padded to a multiple of four bytes.
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    HDC screen = GetDC(NULL);
    // GetDIBits needs a bitmap that is not selected into a device context; callers pass it after
    // deselecting it.
    int rows = GetDIBits(screen, bitmap, 0, height, pixels.data(), &info, DIB_RGB_COLORS);
    ReleaseDC(NULL, screen);
    // A short read empties the result, so the callers' size check stops the test instead of
    // letting it compare zeros.
    if (rows != height) pixels.clear();
    // The fourth byte of a BI_RGB pixel carries no colour and may hold anything; it is cleared so
    // that pixels compare equal by colour alone.
    for (unsigned& p : pixels) p &= 0xFFFFFF;
    return pixels;
}

// GDI+'s bitmap of PNG bytes read from a stream over a memory block, as
// the program reads its pictures; NULL when GDI+ can't decode them. GDI+
// must be started.
Gdiplus::GpBitmap* DecodePng(const std::string& png) {
    // The stream made below works on movable memory, hence GMEM_MOVEABLE and the lock around the
    // copy.
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, png.size());
    if (!block) return NULL;
    std::memcpy(GlobalLock(block), png.data(), png.size());
    GlobalUnlock(block);
    IStream* stream = NULL;
    // TRUE hands the block to the stream, which frees it at its last release. If no stream was
    // made, the block is still this function's and is freed here.
    if (CreateStreamOnHGlobal(block, TRUE, &stream) != S_OK) {
        GlobalFree(block);
        return NULL;
    }
    Gdiplus::GpBitmap* bitmap = NULL;
    if (Gdiplus::DllExports::GdipCreateBitmapFromStream(stream, &bitmap) != Gdiplus::Ok) bitmap = NULL;
    // This gives up this function's own reference; GDI+ keeps one for as long as the bitmap needs
    // the stream. The caller disposes of the bitmap, and does so before GDI+ is shut down.
    stream->Release();
    return bitmap;
}

// The icon drawn at its own size onto a 14 x 14 surface filled with red, so
// that any pixel the icon leaves uncovered shows.
std::vector<unsigned> DrawnIcon(UINT id) {
    std::vector<unsigned> pixels;
    // Without LR_SHARED the icon is this function's own, so it is destroyed at the end. A missing
    // icon returns no pixels, which fails the caller's size check.
    HICON icon = static_cast<HICON>(LoadImageW(Self(), MAKEINTRESOURCEW(id), IMAGE_ICON, 14, 14, 0));
    if (!icon) return pixels;
    HDC screen = GetDC(NULL);
    HDC memory = CreateCompatibleDC(screen);
    // The surface is made compatible with the screen, not with the memory context: a new memory
    // context holds a 1 x 1 monochrome bitmap, and a surface made to match it would have no
    // colours.
    HBITMAP surface = CreateCompatibleBitmap(screen, 14, 14);
    HGDIOBJ old = SelectObject(memory, surface);
    RECT all = {0, 0, 14, 14};
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    FillRect(memory, &all, red);
    DeleteObject(red);
    DrawIconEx(memory, 0, 0, icon, 14, 14, 0, NULL, DI_NORMAL);
    // The surface is taken out of the context before Pixels reads it, since GetDIBits can't be
    // relied on while the bitmap is still selected.
    SelectObject(memory, old);
    DeleteDC(memory);
    ReleaseDC(NULL, screen);
    pixels = Pixels(surface, 14, 14);
    DeleteObject(surface);
    DestroyIcon(icon);
    return pixels;
}

// The languages a resource exists in, as "0409 0804".
std::string Languages(const wchar_t* type, UINT id) {
    // The enumeration calls a plain function, which can't capture the list, so the string's
    // address travels through the LONG_PTR parameter.
    struct Collect {
        static BOOL CALLBACK Add(HMODULE, LPCWSTR, LPCWSTR, WORD language, LONG_PTR param) {
            std::string* list = reinterpret_cast<std::string*>(param);
            // The longest piece is a space, four digits and the terminator: six characters.
            char text[8];
            snprintf(text, sizeof(text), list->empty() ? "%04X" : " %04X", language);
            *list += text;
            // TRUE asks for the next language; FALSE would end the list after the first.
            return TRUE;
        }
    };
    std::string languages;
    // For a resource that does not exist the callback is not called and the string stays empty.
    // The test below uses this to show that a resource is absent.
    EnumResourceLanguagesW(Self(), type, MAKEINTRESOURCEW(id), Collect::Add,
                           reinterpret_cast<LONG_PTR>(&languages));
    return languages;
}

// The length -1 converts the terminator too, so the buffer ends properly. Text that needs more
// than 256 bytes makes the conversion fail and gives an empty string.
std::string Utf8(const wchar_t* text) {
    char buffer[256];
    int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, buffer, sizeof(buffer), NULL, NULL);
    return n > 0 ? std::string(buffer) : std::string();
}

// The item is named by position because a title that opens a popup has no command number to look
// it up by. The buffer is cleared first, so a failed call gives an empty string; a text is cut at
// 63 characters.
std::string MenuText(HMENU menu, UINT position) {
    wchar_t text[64];
    std::memset(text, 0, sizeof(text));
    GetMenuStringW(menu, position, text, 64, MF_BYPOSITION);
    return Utf8(text);
}

// A resource type named by a string, unlike the numbered RT_ types. Lookups have to pass this same
// name.
const wchar_t* const kPng = L"PNG";

}  // namespace

TEST_CASE("every resource exists in its language only") {
    const char* english = "0409";
    const char* chinese = "0804";
    const char* both = "0409 0804";
    // Strings are stored in blocks of 16, and block id / 16 + 1 holds a string. Both 103 and 109
    // give 6 + 1 = 7, so one row covers them; 151 to 158 fall in block 10, 170 and 171 in block
    // 11. A language counts for the whole block. The rows that expect an empty string require that
    // no such resource exists.
    struct Case { const wchar_t* type; UINT id; const char* languages; } cases[] = {
        {RT_STRING, IDS_APP_TITLE / 16 + 1, both},      // 103, 109
        {RT_STRING, IDS_BTN_UNINSTALL / 16 + 1, both},  // 151 to 158
        {RT_STRING, IDS_BTN_MINIMIZE / 16 + 1, both},   // 170, 171
        {kPng, IDB_BACKGROUND, chinese},
        {kPng, IDB_CANCEL, chinese},
        {kPng, IDB_CANCEL_PRESSED, chinese},
        {kPng, IDB_UNINSTALL, chinese},
        {kPng, IDB_UNINSTALL_PRESSED, chinese},
        {RT_GROUP_ICON, IDI_APP, chinese},
        {RT_GROUP_ICON, IDI_APP_SMALL, chinese},
        {RT_GROUP_ICON, IDI_MIN, chinese},
        {RT_GROUP_ICON, IDI_MIN_PRESSED, chinese},
        {RT_GROUP_ICON, IDI_CLOSE, chinese},
        {RT_GROUP_ICON, IDI_CLOSE_PRESSED, chinese},
        {RT_MENU, IDR_MAIN, chinese},
        {RT_ACCELERATOR, IDR_MAIN, chinese},
        {RT_MANIFEST, 1, english},
        {RT_MANIFEST, IDR_GDIPLUS_ASSEMBLY, english},
        {RT_VERSION, 1, "0000"},  // neutral: one resource holds both languages' blocks
        {RT_GROUP_ICON, IDR_MAIN, ""},
        {RT_BITMAP, IDB_BACKGROUND, ""},
        {RT_BITMAP, IDB_UNINSTALL, ""},
    };
    for (const Case& c : cases) {
        CAPTURE(c.id);
        // The whole list is compared, so an additional language fails as surely as a missing one,
        // and two languages must come in the order written.
        CHECK(Languages(c.type, c.id) == c.languages);
    }
}

TEST_CASE("single-language resources are found whatever the thread's language") {
    // English, Chinese and Japanese. No resource looked up here is in Japanese, so that round
    // depends on the search falling back to whatever language the resource has.
    const LCID locales[] = {0x0409, 0x0804, 0x0411};
    for (LCID locale : locales) {
        CAPTURE(locale);
        SetThreadLocale(MAKELCID(locale, SORT_DEFAULT));
        CHECK(FindResourceW(Self(), MAKEINTRESOURCEW(IDB_BACKGROUND), kPng) != NULL);
        CHECK(FindResourceW(Self(), MAKEINTRESOURCEW(IDB_UNINSTALL), kPng) != NULL);
        CHECK(FindResourceW(Self(), MAKEINTRESOURCEW(IDI_APP), RT_GROUP_ICON) != NULL);
        CHECK(FindResourceW(Self(), MAKEINTRESOURCEW(IDR_MAIN), RT_ACCELERATOR) != NULL);
        CHECK(FindResourceW(Self(), MAKEINTRESOURCEW(1), RT_MANIFEST) != NULL);
    }
    // The locale belongs to the thread and would outlast this test case, so the user's default is
    // set for those that follow.
    SetThreadLocale(GetUserDefaultLCID());
}

TEST_CASE("the background is a whole 342 x 224 RGBA PNG that GDI+ decodes") {
    std::string png = ResourceBytes(kPng, IDB_BACKGROUND);
    // 33 bytes are the 8-byte signature and the whole IHDR chunk: length 4, type 4, data 13,
    // checksum 4. The fixed offsets read below, up to 28, lie within them.
    REQUIRE(png.size() > 33);
    CHECK(png.compare(0, 8, "\x89PNG\r\n\x1a\n", 8) == 0);
    CHECK(png.compare(12, 4, "IHDR") == 0);
    // The IHDR data starts at 16, after the signature, the length and the type: width at 16,
    // height at 20, then single bytes from 24 on.
    CHECK(BigEndian32(png, 16) == 342);
    CHECK(BigEndian32(png, 20) == 224);
    CHECK(png[24] == 8);   // bits per channel
    CHECK(png[25] == 6);   // RGBA
    CHECK(png[28] == 0);   // not interlaced
    // The resource holds the file and nothing more: its chunks end with IEND
    // exactly at the resource's end.
    size_t at = 8;
    std::string last;
    // A chunk takes 12 bytes besides its data: length, type and checksum. From 8, an IHDR of 13
    // data bytes leads to 8 + 12 + 13 = 33, the next chunk. A few stray bytes after IEND would
    // leave the position short of the size and fail the check after the loop.
    while (at + 12 <= png.size()) {
        last = png.substr(at + 4, 4);
        at += 12 + BigEndian32(png, at);
    }
    CHECK(last == "IEND");
    CHECK(at == png.size());

    ULONG_PTR token = 0;
    Gdiplus::GdiplusStartupInput input;
    REQUIRE(Gdiplus::GdiplusStartup(&token, &input, NULL) == Gdiplus::Ok);
    Gdiplus::GpBitmap* bitmap = DecodePng(png);
    CHECK(bitmap != NULL);
    // CHECK carries on after a failure, so the pointer is tested again here; the shutdown below is
    // then reached even when decoding failed.
    if (bitmap) {
        UINT width = 0, height = 0;
        Gdiplus::DllExports::GdipGetImageWidth(bitmap, &width);
        Gdiplus::DllExports::GdipGetImageHeight(bitmap, &height);
        CHECK(width == 342);
        CHECK(height == 224);
        // The expected values include the alpha byte, so FF at the front also requires the pixel
        // to be opaque. An entry of 0 is a marker, not a colour: it selects the looser test for
        // blue.
        struct Pixel { int x, y; Gdiplus::ARGB argb; } pixels[] = {
            {0, 0, 0xFFABABAB},     {341, 100, 0xFFABABAB}, {200, 223, 0xFFABABAB},
            {200, 1, 0xFFF9F9F9},   {300, 171, 0xFFF9F9F9}, {1, 172, 0xFFB0B0B0},
            {340, 172, 0xFFB0B0B0}, {5, 173, 0xFFEBEBEB},   {335, 222, 0xFFEBEBEB},
            {90, 104, 0},  // inside the emblem: checked below for blue
        };
        for (const Pixel& p : pixels) {
            CAPTURE(p.x);
            CAPTURE(p.y);
            Gdiplus::ARGB argb = 0;
            Gdiplus::DllExports::GdipBitmapGetPixel(bitmap, p.x, p.y, &argb);
            if (p.argb) {
                CHECK(argb == p.argb);
            } else {
                unsigned r = (argb >> 16) & 0xFF, b = argb & 0xFF;
                // The margin is added to red and not subtracted from blue: both are unsigned, and
                // b - r would wrap to a huge number where red is the greater.
                CHECK(b > r + 64);  // the emblem's disc is blue
            }
        }
        Gdiplus::DllExports::GdipDisposeImage(bitmap);
    }
    Gdiplus::GdiplusShutdown(token);
}

TEST_CASE("the button faces are 80 x 35 RGB PNGs that GDI+ decodes to the faces' exact pixels") {
    ULONG_PTR token = 0;
    Gdiplus::GdiplusStartupInput input;
    REQUIRE(Gdiplus::GdiplusStartup(&token, &input, NULL) == Gdiplus::Ok);
    for (const ts::ButtonFace& f : ts::kButtonFaces) {
        CAPTURE(f.id);
        std::string png = ResourceBytes(kPng, f.id);
        REQUIRE(png.size() > 33);
        CHECK(png.size() < 400);
        CHECK(png.compare(0, 8, "\x89PNG\r\n\x1a\n", 8) == 0);
        CHECK(BigEndian32(png, 16) == 80);
        CHECK(BigEndian32(png, 20) == 35);
        CHECK(png[24] == 8);  // bits per channel
        CHECK(png[25] == 2);  // RGB

        Gdiplus::GpBitmap* decoded = DecodePng(png);
        CHECK(decoded != NULL);
        HBITMAP bitmap = NULL;
        if (decoded) {
            Gdiplus::DllExports::GdipCreateHBITMAPFromBitmap(decoded, &bitmap, 0xFFFFFFFF);
            Gdiplus::DllExports::GdipDisposeImage(decoded);
        }
        REQUIRE(bitmap != NULL);
        BITMAP info;
        REQUIRE(GetObjectW(bitmap, sizeof(info), &info) == sizeof(info));
        CHECK(info.bmWidth == 80);
        CHECK(info.bmHeight == 35);
        std::vector<unsigned> px = Pixels(bitmap, 80, 35);
        DeleteObject(bitmap);
        REQUIRE(px.size() == 80 * 35);
        CHECK(ts::FacePixelsHash(px) == f.hash);
        auto at = [&](int x, int y) { return px[y * 80 + x]; };
        CHECK(at(0, 0) == 0xFFFFFF);
        CHECK(at(79, 0) == 0xFFFFFF);
        CHECK(at(0, 33) == 0xFFFFFF);
        CHECK(at(79, 33) == 0xFFFFFF);
        CHECK(at(40, 0) == f.border);
        CHECK(at(40, 33) == f.border);
        CHECK(at(0, 17) == f.border);
        CHECK(at(79, 17) == f.border);
        int first = 1;  // the gradient's first row
        if (f.topLine != ts::kNoTopLine) {
            CHECK(at(40, 1) == f.topLine);
            first = 2;
        }
        CHECK(at(40, first) == f.faceTop);
        CHECK(at(40, 32) == f.faceBottom);
        CHECK(at(40, 34) == f.row34);
    }
    Gdiplus::GdiplusShutdown(token);
}

TEST_CASE("the small button icons load, and the pressed glyphs sit one pixel lower right") {
    // The box of each glyph, with both ends included: 2 to 11 and 7 to 8 is 10 pixels wide and 2
    // high. Each pressed box is the one above it with 1 added to all four numbers.
    struct Icon { UINT id; int x0, y0, x1, y1; } icons[] = {
        {IDI_MIN, 2, 7, 11, 8},
        {IDI_MIN_PRESSED, 3, 8, 12, 9},
        {IDI_CLOSE, 3, 3, 11, 10},
        {IDI_CLOSE_PRESSED, 4, 4, 12, 11},
    };
    for (const Icon& icon : icons) {
        CAPTURE(icon.id);
        HICON loaded = LoadIconW(Self(), MAKEINTRESOURCEW(icon.id));
        CHECK(loaded != NULL);  // shared: never destroyed

        std::vector<unsigned> px = DrawnIcon(icon.id);
        REQUIRE(px.size() == 14 * 14);
        // The glyph's box: every pixel darker than the light line and the panel.
        int x0 = 14, y0 = 14, x1 = -1, y1 = -1;
        // The box starts inside out, 14 to -1, so the first dark pixel sets all four sides. If no
        // pixel is dark it stays that way and the checks after the loop fail.
        for (int y = 0; y < 14; y++) {
            for (int x = 0; x < 14; x++) {
                unsigned p = px[y * 14 + x];
                CHECK(p != 0xFF0000);  // every pixel is opaque
                // The lowest byte, blue, stands for the brightness. The panel's F9 stays out; the
                // red of an uncovered pixel has a blue byte of 0 and would count as glyph, besides
                // failing the check above.
                if ((p & 0xFF) < 0xC0) {
                    x0 = x < x0 ? x : x0;
                    y0 = y < y0 ? y : y0;
                    x1 = x > x1 ? x : x1;
                    y1 = y > y1 ? y : y1;
                }
            }
        }
        CHECK(x0 == icon.x0);
        CHECK(y0 == icon.y0);
        CHECK(x1 == icon.x1);
        CHECK(y1 == icon.y1);
        CHECK(px[0] == 0xF9F9F9);
        CHECK(px[13 * 14 + 13] == 0xF9F9F9);
    }
}

// 32-bit bitmaps first (Windows XP reads no PNG icons), then the 256 x 256
// PNG of Windows Vista and later.
TEST_CASE("the application icon groups hold the four images") {
    struct Entry { int width, bits; } expected[] = {
        {48, 32}, {32, 32}, {16, 32}, {256, 32},
    };
    const UINT groups[] = {IDI_APP, IDI_APP_SMALL};
    for (UINT group : groups) {
        CAPTURE(group);
        std::string dir = ResourceBytes(RT_GROUP_ICON, group);
        // The directory is a 6-byte header and 14 bytes for each image, 62 in all. Entries in an
        // .ico file take 16 bytes: there a 4-byte file offset stands where the resource has a
        // 2-byte icon number.
        REQUIRE(dir.size() == 6 + 4 * 14);
        WORD count;
        // The count is the header's third 16-bit number. It is copied out because the string's
        // bytes need not be aligned for a WORD.
        std::memcpy(&count, dir.data() + 4, 2);
        CHECK(count == 4);
        for (int i = 0; i < 4; i++) {
            CAPTURE(i);
            const char* e = dir.data() + 6 + 14 * i;
            int width = static_cast<unsigned char>(e[0]);
            WORD bits, id;
            // Within an entry the bits per pixel are at 6 and the number of the RT_ICON resource
            // is at 12; that number leads to the image itself below.
            std::memcpy(&bits, e + 6, 2);
            std::memcpy(&id, e + 12, 2);
            // The width has a single byte, which can't hold 256; such an image is stored with
            // width 0.
            CHECK((width ? width : 256) == expected[i].width);
            CHECK(bits == expected[i].bits);
            std::string image = ResourceBytes(RT_ICON, id);
            REQUIRE(image.size() > 8);
            if (expected[i].width == 256) {
                CHECK(image.compare(0, 8, "\x89PNG\r\n\x1a\n", 8) == 0);
            } else {
                BITMAPINFOHEADER header;
                std::memcpy(&header, image.data(), sizeof(header));
                CHECK(header.biWidth == expected[i].width);
                // An icon's bitmap header counts the colour rows and the mask rows together, so
                // the 48-pixel image says 96.
                CHECK(header.biHeight == 2 * expected[i].width);
                CHECK(header.biBitCount == expected[i].bits);
            }
        }
    }
    // The two groups name the very same images.
    CHECK(ResourceBytes(RT_GROUP_ICON, IDI_APP_SMALL) == ResourceBytes(RT_GROUP_ICON, IDI_APP));
    CHECK(LoadIconW(Self(), MAKEINTRESOURCEW(IDI_APP)) != NULL);
    const int sizes[] = {16, 32, 48, 256};
    for (int size : sizes) {
        CAPTURE(size);
        HICON icon = static_cast<HICON>(
            LoadImageW(Self(), MAKEINTRESOURCEW(IDI_APP), IMAGE_ICON, size, size, 0));
        // LoadImageW scales another image when none has the size asked for, so this shows that
        // each size can be loaded, not which image served it.
        CHECK(icon != NULL);
        if (icon) DestroyIcon(icon);
    }
}

TEST_CASE("the accelerator table: Alt with the characters ? and /, both command 104") {
    HACCEL table = LoadAcceleratorsW(Self(), MAKEINTRESOURCEW(IDR_MAIN));
    REQUIRE(table != NULL);
    ACCEL entries[4];
    // Without a buffer the call returns the number of entries and copies nothing. The exact count
    // rules out a third shortcut.
    REQUIRE(CopyAcceleratorTableW(table, NULL, 0) == 2);
    REQUIRE(CopyAcceleratorTableW(table, entries, 4) == 2);
    const WORD keys[] = {'?', '/'};
    for (int i = 0; i < 2; i++) {
        CAPTURE(i);
        CHECK(entries[i].fVirt == FALT);  // a character code: no FVIRTKEY
        CHECK(entries[i].key == keys[i]);
        CHECK(entries[i].cmd == IDM_ABOUT);
    }
    DestroyAcceleratorTable(table);
}

TEST_CASE("the menu: File with Exit, Help with About") {
    HMENU menu = LoadMenuW(Self(), MAKEINTRESOURCEW(IDR_MAIN));
    REQUIRE(menu != NULL);
    REQUIRE(GetMenuItemCount(menu) == 2);
    // MenuText returns UTF-8, so these literals must be compiled as UTF-8 to match. The & that
    // marks the access key is part of the text compared.
    struct Popup { const char* title; const char* item; UINT command; } popups[] = {
        {"文件(&F)", "退出(&X)", IDM_EXIT},
        {"帮助(&H)", "关于(&A) ...", IDM_ABOUT},
    };
    for (UINT i = 0; i < 2; i++) {
        CAPTURE(i);
        HMENU popup = GetSubMenu(menu, i);
        REQUIRE(popup != NULL);
        CHECK(MenuText(menu, i) == popups[i].title);
        CHECK(GetMenuItemCount(popup) == 1);
        CHECK(MenuText(popup, 0) == popups[i].item);
        CHECK(GetMenuItemID(popup, 0) == popups[i].command);
    }
    // The popups belong to the menu and go with it; they are not destroyed separately.
    DestroyMenu(menu);
}

TEST_CASE("the manifest asks for administrator rights, names Windows Vista to 11 and declares the scale awareness") {
    std::string manifest = ResourceBytes(RT_MANIFEST, 1);
    REQUIRE(!manifest.empty());
    CHECK(manifest.find("<requestedExecutionLevel level=\"requireAdministrator\" "
                        "uiAccess=\"false\"/>") != std::string::npos);
    CHECK(manifest.find("urn:schemas-microsoft-com:asm.v3") != std::string::npos);
    CHECK(manifest.find("<compatibility xmlns=\"urn:schemas-microsoft-com:compatibility.v1\">") !=
          std::string::npos);
    const char* systems[] = {
        "{e2011457-1546-43c5-a5fe-008deee3d3f0}",  // Vista
        "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",  // 7
        "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",  // 8
        "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",  // 8.1
        "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}",  // 10 and 11
    };
    size_t count = 0;
    for (size_t at = manifest.find("<supportedOS "); at != std::string::npos;
         at = manifest.find("<supportedOS ", at + 1))
        count++;
    CHECK(count == 5);
    for (const char* id : systems) {
        CAPTURE(id);
        CHECK(manifest.find(std::string("<supportedOS Id=\"") + id + "\"/>") != std::string::npos);
    }
    // Aware of the display's scale, each in the form its Windows reads:
    // per monitor (v2 where Windows 10 offers it, else v1 on 8.1 and later),
    // system-wide on Vista and 7; Windows XP reads none of it.
    CHECK(manifest.find("<application xmlns=\"urn:schemas-microsoft-com:asm.v3\">") != std::string::npos);
    // (Each in its settings namespace, known by the namespace's dated path.)
    CHECK(manifest.find("/SMI/2005/WindowsSettings\">true/pm</dpiAware>") != std::string::npos);
    CHECK(manifest.find("/SMI/2016/WindowsSettings\">PerMonitorV2, PerMonitor</dpiAwareness>") !=
          std::string::npos);
    // No common-controls 6 (the progress bar keeps its own colours) and no
    // other settings: nothing Windows XP could refuse or act on.
    const char* absent[] = {"dependency", "Common-Controls", "maxversiontested", "assemblyIdentity", "gdiScaling",
                            "longPathAware"};
    for (const char* word : absent) {
        CAPTURE(word);
        CHECK(manifest.find(word) == std::string::npos);
    }
}

// The manifest's supported systems end the version lie of Windows 8.1 and
// later, which tell a program that declares neither 8.1 nor 10 that it runs
// on Windows 8 (6.2): GetVersionExW, the program's one version question
// (base/system_info.cpp), now gives what the kernel says (RtlGetVersion,
// which no manifest changes). This program carries the same manifest.
TEST_CASE("with Windows 8.1 and 10 declared, GetVersionExW gives the system's own version") {
    typedef LONG(WINAPI * RtlGetVersionFn)(OSVERSIONINFOW*);
    // ntdll.dll is loaded in every Windows process, so its handle can be asked for without loading
    // it or releasing it later.
    RtlGetVersionFn rtlGetVersion =
        (RtlGetVersionFn)(void*)GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "RtlGetVersion");
    REQUIRE(rtlGetVersion != NULL);
    OSVERSIONINFOW kernel = {};
    // The size tells the call which form of the structure it was given, and has to be set before
    // the call; GetVersionExW below fails without it.
    kernel.dwOSVersionInfoSize = sizeof(kernel);
    REQUIRE(rtlGetVersion(&kernel) == 0);
    OSVERSIONINFOW asked = {};
    asked.dwOSVersionInfoSize = sizeof(asked);
    REQUIRE(GetVersionExW(&asked));
    CAPTURE(kernel.dwMajorVersion);
    CAPTURE(kernel.dwMinorVersion);
    CHECK(asked.dwMajorVersion == kernel.dwMajorVersion);
    CHECK(asked.dwMinorVersion == kernel.dwMinorVersion);
    CHECK(asked.dwBuildNumber == kernel.dwBuildNumber);
    // On Windows 8 or older both calls would agree even without the declarations, and the
    // comparisons above would prove nothing. Version 10 makes sure that they do.
    CHECK(kernel.dwMajorVersion == 10);  // the test prefix is Wine's default, Windows 10
}
