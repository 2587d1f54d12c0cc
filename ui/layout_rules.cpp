#include "ui/layout_rules.h"

void LayoutButtons(int w, int h, ControlRect out[kButtonCount]) {
    out[0] = ControlRect{w - 44, 10, 14, 14};
    out[1] = ControlRect{w - 24, 10, 14, 14};
    out[2] = ControlRect{w - 170, h - 43, 80, 35};
    out[3] = ControlRect{w - 85, h - 43, 80, 35};
}

void CentredWindowPosition(int screenWidth, int screenHeight, int width, int height, int* x, int* y) {
    *x = (screenWidth - width) / 2;
    *y = (screenHeight - height) / 2 - 20;
}

bool ProgressTickPosition(int ticksBefore, int* position) {
    if (ticksBefore < 0 || ticksBefore >= kProgressTicks) return false;
    *position = 9 * (ticksBefore + 1);
    return true;
}

void WindowSizeFromPicture(unsigned pictureWidth, unsigned pictureHeight, int* width, int* height) {
    if (pictureWidth == 0 || pictureHeight == 0) {
        *width = kBackgroundWidth;
        *height = kBackgroundHeight;
        return;
    }
    *width = (int)pictureWidth;
    *height = (int)pictureHeight;
}
