// The window's arithmetic at a scale and the resampling of its pictures.
// ScaleForDpi agrees with a plain 64-bit reading of "rounded half away from
// zero" (lengths cut to kMaxScaledLength), never decreases as the value
// grows, and rectangles keep their scaled edges; the layout's buttons stay
// inside the window at every usable dpi. ResamplePicture writes exactly its
// output (a heap block of that size), copies a picture of the same size,
// keeps a picture of one colour that colour, and gives each channel a value
// between the smallest and largest of its input.
//
// Input: dpi (16 bits), two values (32 bits), the picture's and the output's
// sides (a byte each, 1 to 64), then the picture's pixels (3 bytes each).
//
// fuzz-runs: 100000
#include <vector>

#include "fuzz_support.h"
#include "ui/layout_rules.h"
#include "ui/picture_rules.h"

static long long Reference(long long value, int dpi) {
    if (dpi < kMinDpi || dpi > kMaxDpi || dpi == kBaseDpi) return value;
    long long length = value < 0 ? -value : value;
    if (length > kMaxScaledLength) length = kMaxScaledLength;
    long long scaled = (length * dpi + 48) / 96;
    return value < 0 ? -scaled : scaled;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in(data, size);
    int dpi = in.U16();
    int a = in.I32(), b = in.I32();
    FUZZ_CHECK(ScaleForDpi(a, dpi) == Reference(a, dpi));
    if (a <= b) FUZZ_CHECK(ScaleForDpi(a, dpi) <= ScaleForDpi(b, dpi));
    int small = a % 100000, length = b % 100000;
    if (length < 0) length = -length;
    ControlRect r = ScaleRectForDpi(ControlRect{small, small, length, length}, dpi);
    FUZZ_CHECK(r.x == ScaleForDpi(small, dpi) && r.x + r.width == ScaleForDpi(small + length, dpi));
    FUZZ_CHECK(r.width >= 0 && r.height == r.width);

    int usable = UsableDpi(dpi);
    int w = ScaleForDpi(kBackgroundWidth, usable), h = ScaleForDpi(kBackgroundHeight, usable);
    ControlRect buttons[kButtonCount];
    LayoutButtonsForDpi(w, h, usable, buttons);
    for (const ControlRect& c : buttons)
        FUZZ_CHECK(c.x >= 0 && c.y >= 0 && c.width > 0 && c.height > 0 && c.x + c.width <= w && c.y + c.height <= h);
    ControlRect parts[kPartCount];
    BackgroundPartsForDpi(dpi, parts);
    for (const ControlRect& c : parts)
        FUZZ_CHECK(c.x >= 0 && c.y >= 0 && c.width > 0 && c.height > 0 && c.x + c.width <= w && c.y + c.height <= h);

    int sw = in.Byte() % 64 + 1, sh = in.Byte() % 64 + 1, dw = in.Byte() % 64 + 1, dh = in.Byte() % 64 + 1;
    std::vector<uint32_t> src((size_t)sw * sh);
    uint32_t lo[3] = {255, 255, 255}, hi[3] = {0, 0, 0};
    bool flat = true;
    for (uint32_t& p : src) {
        p = (uint32_t)in.Byte() << 16 | (uint32_t)in.Byte() << 8 | in.Byte();
        flat = flat && p == src[0];
        for (int c = 0; c < 3; c++) {
            uint32_t v = (p >> (16 - 8 * c)) & 0xFF;
            lo[c] = v < lo[c] ? v : lo[c];
            hi[c] = v > hi[c] ? v : hi[c];
        }
    }
    uint32_t* dst = new uint32_t[(size_t)dw * dh];
    FUZZ_CHECK(ResamplePicture(src.data(), sw, sh, dst, dw, dh));
    for (int i = 0; i < dw * dh; i++) {
        FUZZ_CHECK(dst[i] <= 0xFFFFFF);
        if (flat) FUZZ_CHECK(dst[i] == src[0]);
        if (sw == dw && sh == dh) FUZZ_CHECK(dst[i] == src[i]);
        for (int c = 0; c < 3; c++) {
            uint32_t v = (dst[i] >> (16 - 8 * c)) & 0xFF;
            FUZZ_CHECK(v >= lo[c] && v <= hi[c]);
        }
    }
    delete[] dst;
    return 0;
}
