#include "ui/layout_rules.h"

int UsableDpi(int dpi) { return dpi < kMinDpi || dpi > kMaxDpi ? kBaseDpi : dpi; }

int ScaleForDpi(int value, int dpi) {
    dpi = UsableDpi(dpi);
    if (dpi == kBaseDpi) return value;
    // In 32 bits (no 64-bit division in the program): lengths beyond
    // kMaxScaledLength, which no screen has, are cut to it first.
    int length = value < 0 ? (value < -kMaxScaledLength ? kMaxScaledLength : -value)
                           : (value > kMaxScaledLength ? kMaxScaledLength : value);
    int scaled = (length * dpi + kBaseDpi / 2) / kBaseDpi;
    return value < 0 ? -scaled : scaled;
}

ControlRect ScaleRectForDpi(ControlRect rect, int dpi) {
    int x = ScaleForDpi(rect.x, dpi);
    int y = ScaleForDpi(rect.y, dpi);
    return ControlRect{x, y, ScaleForDpi(rect.x + rect.width, dpi) - x, ScaleForDpi(rect.y + rect.height, dpi) - y};
}

void BackgroundPartsForDpi(int dpi, ControlRect out[kPartCount]) {
    dpi = UsableDpi(dpi);
    int line = dpi / kBaseDpi > 1 ? dpi / kBaseDpi : 1;
    int w = ScaleForDpi(kBackgroundWidth, dpi);
    int h = ScaleForDpi(kBackgroundHeight, dpi);
    int separator = ScaleForDpi(kSeparatorRow, dpi);
    out[kPartFrame] = ControlRect{0, 0, w, h};
    out[kPartPanel] = ControlRect{line, line, w - 2 * line, separator - line};
    out[kPartSeparator] = ControlRect{line, separator, w - 2 * line, line};
    out[kPartBand] = ControlRect{line, separator + line, w - 2 * line, h - line - separator - line};
    out[kPartWordmark] = ScaleRectForDpi(ControlRect{19, 14, 71, 11}, dpi);
    out[kPartEmblem] = ScaleRectForDpi(ControlRect{54, 68, 73, 73}, dpi);
}

int PictureScaleForDpi(int dpi) { return UsableDpi(dpi) > kBaseDpi ? 2 : 1; }

// Sides placed by their 100 % distance from the right or bottom edge (or,
// fromStart, from the left or top), scaled.
static void Side(int edge, int near, int far, bool fromStart, int dpi, int* at, int* length) {
    int a = fromStart ? ScaleForDpi(near, dpi) : edge - ScaleForDpi(near, dpi);
    int b = fromStart ? ScaleForDpi(far, dpi) : edge - ScaleForDpi(far, dpi);
    *at = a;
    *length = b - a;
}

void LayoutButtonsForDpi(int w, int h, int dpi, ControlRect out[kButtonCount]) {
    // (distance of the left side from the right edge, of the top from the
    // bottom, or from the top for the small ones, width, height) at 100 %.
    static const int kPlaces[kButtonCount][4] = {{44, 10, 14, 14}, {24, 10, 14, 14}, {170, 43, 80, 35}, {85, 43, 80, 35}};
    for (int i = 0; i < kButtonCount; i++) {
        const int* p = kPlaces[i];
        bool small = i < 2;
        Side(w, p[0], p[0] - p[2], false, dpi, &out[i].x, &out[i].width);
        Side(h, p[1], small ? p[1] + p[3] : p[1] - p[3], small, dpi, &out[i].y, &out[i].height);
    }
}

void LayoutButtons(int w, int h, ControlRect out[kButtonCount]) { LayoutButtonsForDpi(w, h, kBaseDpi, out); }

void CentredOnScreen(int left, int top, int screenWidth, int screenHeight, int width, int height, int dpi, int* x,
                     int* y) {
    *x = left + (screenWidth - width) / 2;
    *y = top + (screenHeight - height) / 2 - ScaleForDpi(20, dpi);
}

void CentredWindowPosition(int screenWidth, int screenHeight, int width, int height, int* x, int* y) {
    CentredOnScreen(0, 0, screenWidth, screenHeight, width, height, kBaseDpi, x, y);
}

bool ProgressTickPosition(int ticksBefore, int* position) {
    if (ticksBefore < 0 || ticksBefore >= kProgressTicks) return false;
    *position = 9 * (ticksBefore + 1);
    return true;
}

void WindowSizeFromPicture(unsigned pictureWidth, unsigned pictureHeight, int* width, int* height) {
    WindowSizeForDpi(pictureWidth, pictureHeight, kBaseDpi, width, height);
}

void WindowSizeForDpi(unsigned pictureWidth, unsigned pictureHeight, int dpi, int* width, int* height) {
    if (pictureWidth == 0 || pictureHeight == 0) {
        *width = ScaleForDpi(kBackgroundWidth, dpi);
        *height = ScaleForDpi(kBackgroundHeight, dpi);
        return;
    }
    *width = ScaleForDpi((int)pictureWidth, dpi);
    *height = ScaleForDpi((int)pictureHeight, dpi);
}
