// Windows-free arithmetic of the main window: button layout, the centred
// position, the progress tick and the size used when the picture is missing.
#pragma once

struct ControlRect {
    int x;
    int y;
    int width;
    int height;
};

const int kBackgroundWidth = 342;
const int kBackgroundHeight = 224;
const int kButtonCount = 4;  // minimise, close, Uninstall, Cancel, in this order
const int kProgressTicks = 12;
// A waiting ending's final words lie between these rows, inside the upper
// panel (its separator is row 172), right of the emblem; the failure's
// second line ends at this column, left of the Close button (x 257).
const int kEndingWordsTop = 60;
const int kEndingWordsBottom = 168;
const int kEndingLineRight = 250;

// Places the four buttons for a client area of width w and height h.
void LayoutButtons(int w, int h, ControlRect out[kButtonCount]);

// Top-left corner that puts a window of the given size 20 pixels above the
// centre of the screen (divisions truncate toward zero).
void CentredWindowPosition(int screenWidth, int screenHeight, int width, int height, int* x, int* y);

// Progress position for a timer tick that finds `ticksBefore` earlier ticks:
// 9, 18, ... 108 for the first twelve; false (nothing to set) afterwards.
bool ProgressTickPosition(int ticksBefore, int* position);

// The window's size from the decoded picture; a picture that could not be
// read (a zero side) gives the picture's designed size instead.
void WindowSizeFromPicture(unsigned pictureWidth, unsigned pictureHeight, int* width, int* height);
