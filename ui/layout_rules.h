// Windows-free arithmetic of the main window: button layout, the centred
// position, the progress tick and the size used when the picture is missing,
// each at the screen's scale (dots per inch / 96).
#pragma once

struct ControlRect {
    int x;
    int y;
    int width;
    int height;
};

const int kBackgroundWidth = 342;
const int kBackgroundHeight = 224;
const int kSeparatorRow = 172;
const int kButtonCount = 4;  // minimise, close, Uninstall, Cancel, in this order
const int kProgressTicks = 12;
// A waiting ending's final words lie between these rows, inside the upper
// panel (its separator is row 172), right of the emblem; the failure's
// second line ends at this column, left of the Close button (x 257).
const int kEndingWordsTop = 60;
const int kEndingWordsBottom = 168;
const int kEndingLineRight = 250;

// The 100 % scale, and the range of dots per inch the window is drawn for:
// a reading outside it (none, or nonsense) counts as 96.
const int kBaseDpi = 96;
const int kMinDpi = 48;
const int kMaxDpi = 960;
int UsableDpi(int dpi);

// A place or length of the 100 % layout at dpi, rounded half away from zero
// (342 at 120 dpi is 428). The sides of a scaled rectangle are its scaled
// edges, so rectangles that meet at 100 % still meet.
// Beyond +-kMaxScaledLength a length is cut to it (at 96 dpi it stays as it is).
const int kMaxScaledLength = 2000000;
int ScaleForDpi(int value, int dpi);
ControlRect ScaleRectForDpi(ControlRect rect, int dpi);

// The background above 100 %, as the program makes it: the frame's colour
// over the whole window, then the upper panel, the separator and the lower
// band, their lines whole pixels (dpi / 96, at least 1) thick, then the
// wordmark's and the emblem's pictures in their boxes. In this order.
enum BackgroundPart { kPartFrame, kPartPanel, kPartSeparator, kPartBand, kPartWordmark, kPartEmblem, kPartCount };
void BackgroundPartsForDpi(int dpi, ControlRect out[kPartCount]);

// The pictures drawn for a dpi: the 100 % set (1) up to 96, the 200 % set
// (2) above, drawn scaled down between 96 and 192.
int PictureScaleForDpi(int dpi);

// Places the four buttons for a client area of width w and height h, at
// dpi, from the right and bottom edges.
void LayoutButtons(int w, int h, ControlRect out[kButtonCount]);
void LayoutButtonsForDpi(int w, int h, int dpi, ControlRect out[kButtonCount]);

// Top-left corner that puts a window of the given size 20 pixels above the
// centre of the screen (divisions truncate toward zero); the second form on
// a screen whose top-left corner is (left, top), the 20 pixels at dpi.
void CentredWindowPosition(int screenWidth, int screenHeight, int width, int height, int* x, int* y);
void CentredOnScreen(int left, int top, int screenWidth, int screenHeight, int width, int height, int dpi, int* x,
                     int* y);

// Progress position for a timer tick that finds `ticksBefore` earlier ticks:
// 9, 18, ... 108 for the first twelve; false (nothing to set) afterwards.
bool ProgressTickPosition(int ticksBefore, int* position);

// The window's size from the decoded picture; a picture that could not be
// read (a zero side), or none (above 100 %, where the program makes the
// background), gives the picture's designed size instead, at dpi.
void WindowSizeFromPicture(unsigned pictureWidth, unsigned pictureHeight, int* width, int* height);
void WindowSizeForDpi(unsigned pictureWidth, unsigned pictureHeight, int dpi, int* width, int* height);
