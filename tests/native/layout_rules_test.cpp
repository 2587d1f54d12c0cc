/*
 * Holds the window's layout arithmetic to tables of literal results: where buttons and background
 * shapes lie, where the window stands, how large it is and how far its progress has moved. Each
 * case passes plain numbers in and compares what comes back through an array or pointers, so no
 * window or screen is needed. The earlier cases fix the 100 % layout in pixels, and the later ones
 * repeat it at a dpi, resting on one rounding rule. A changed distance or rounding therefore shows
 * up in several tables at once.
 */
#include <doctest/doctest.h>

#include "ui/layout_rules.h"

// Distances from the right edge are 44, 24, 170 and 85, and the lower pair starts 43 above the
// bottom: 342 - 44 = 298, 224 - 43 = 181. The upper pair follows only the right edge, its y
// staying 10. Nothing is clamped, so a client area of 0 by 0 gives negative places.
TEST_CASE("the four buttons follow the right and bottom edges of the client area") {
    struct Case {
        int w, h;
        ControlRect expected[kButtonCount];
    } cases[] = {
        // The background picture's own size.
        {342, 224, {{298, 10, 14, 14}, {318, 10, 14, 14}, {172, 181, 80, 35}, {257, 181, 80, 35}}},
        {400, 300, {{356, 10, 14, 14}, {376, 10, 14, 14}, {230, 257, 80, 35}, {315, 257, 80, 35}}},
        // Minimised: the sizes that come with it are 0 and 0.
        {0, 0, {{-44, 10, 14, 14}, {-24, 10, 14, 14}, {-170, -43, 80, 35}, {-85, -43, 80, 35}}},
        // The largest size WM_SIZE can carry.
        {65535, 65535,
         {{65491, 10, 14, 14}, {65511, 10, 14, 14}, {65365, 65492, 80, 35}, {65450, 65492, 80, 35}}},
    };
    for (const Case& c : cases) {
        // The rows share their CHECK lines, so the captured values tell which row failed.
        CAPTURE(c.w);
        CAPTURE(c.h);
        ControlRect out[kButtonCount];
        LayoutButtons(c.w, c.h, out);
        for (int i = 0; i < kButtonCount; i++) {
            CAPTURE(i);
            CHECK(out[i].x == c.expected[i].x);
            CHECK(out[i].y == c.expected[i].y);
            CHECK(out[i].width == c.expected[i].width);
            CHECK(out[i].height == c.expected[i].height);
        }
    }
}

// The halving comes before the 20 is taken off: (1080 - 224) / 2 - 20 = 408. The 343 x 225 row
// depends on that order, since 1 / 2 - 20 is -20 while (1 - 40) / 2 would be -19.
TEST_CASE("the window stands 20 pixels above the centre of the screen, halves cut toward zero") {
    struct Case {
        int screenWidth, screenHeight, width, height, x, y;
    } cases[] = {
        {1920, 1080, 342, 224, 789, 408},
        {1366, 768, 342, 224, 512, 252},
        {1024, 768, 342, 224, 341, 252},
        {800, 600, 342, 224, 229, 168},
        // Narrower than the picture: -23 / 2 is -11, not -12.
        {319, 768, 342, 224, -11, 252},
        // Lower than the picture: (200 - 224) / 2 - 20 = -12 - 20.
        {1024, 200, 342, 224, 341, -32},
        {342, 224, 342, 224, 0, -20},
        {343, 225, 342, 224, 0, -20},
        {0, 0, 342, 224, -171, -132},
    };
    for (const Case& c : cases) {
        CAPTURE(c.screenWidth);
        CAPTURE(c.screenHeight);
        // No row expects 12345, so an output left unwritten fails the checks.
        int x = 12345, y = 12345;
        CentredWindowPosition(c.screenWidth, c.screenHeight, c.width, c.height, &x, &y);
        CHECK(x == c.x);
        CHECK(y == c.y);
    }
}

TEST_CASE("the first twelve progress ticks step by 9 up to 108, later ticks set nothing") {
    // The argument is the number of ticks already handled, so the first call passes 0 and the
    // twelfth passes 11, giving 9 * 12 = 108.
    for (int before = 0; before < 12; before++) {
        CAPTURE(before);
        int position = -1;
        REQUIRE(ProgressTickPosition(before, &position));
        CHECK(position == 9 * (before + 1));
    }
    int position = 0;
    REQUIRE(ProgressTickPosition(0, &position));
    CHECK(position == 9);
    REQUIRE(ProgressTickPosition(11, &position));
    CHECK(position == 108);

    // 12 is the first count refused. The smallest int is written as a subtraction because
    // 2147483648 does not fit an int before the minus is applied.
    const int none[] = {12, 13, 100, 2147483647, -1, -2147483647 - 1};
    for (int before : none) {
        CAPTURE(before);
        // A refused tick must leave the caller's position as it was, not set it to 0 or 108.
        int untouched = 4242;
        CHECK_FALSE(ProgressTickPosition(before, &untouched));
        CHECK(untouched == 4242);
    }
}

// One zero side discards both: 640 x 0 gives 342 x 224, not 640 x 224.
TEST_CASE("the window takes the picture's size; a picture with a zero side gives 342 x 224") {
    struct Case {
        unsigned pictureWidth, pictureHeight;
        int width, height;
    } cases[] = {
        {342, 224, 342, 224},
        {500, 300, 500, 300},
        {1, 1, 1, 1},
        {0, 0, 342, 224},
        {0, 224, 342, 224},
        {342, 0, 342, 224},
        {640, 0, 342, 224},
    };
    for (const Case& c : cases) {
        CAPTURE(c.pictureWidth);
        CAPTURE(c.pictureHeight);
        int width = -1, height = -1;
        WindowSizeFromPicture(c.pictureWidth, c.pictureHeight, &width, &height);
        CHECK(width == c.width);
        CHECK(height == c.height);
    }
}

static bool Same(const ControlRect& a, const ControlRect& b) {
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

// The magnitude is rounded and the sign put back: 342 at 120 is 427.5, so 428, and -2 is -2.5, so
// -3. Both limits, 48 and 960, still scale. Magnitudes above 2000000 are cut to that before
// scaling, but at 96 the value passes through whole.
TEST_CASE("lengths at a scale are rounded half away from zero; a dpi out of range counts as 96") {
    struct Case {
        int value, dpi, scaled;
    } cases[] = {
        {342, 96, 342}, {342, 120, 428}, {224, 120, 280}, {342, 144, 513}, {224, 144, 336},
        {342, 192, 684}, {224, 192, 448}, {342, 168, 599},  // 598.5
        {1, 120, 1}, {2, 120, 3}, {1, 144, 2}, {0, 144, 0},  // 1.25, 2.5, 1.5
        {-2, 120, -3}, {-3, 120, -4}, {-44, 144, -66},
        // The largest client sizes at the largest dpi do not overflow.
        {65535, 960, 655350}, {2147483647, 96, 2147483647}, {-2147483647 - 1, 96, -2147483647 - 1},
        {2000000, 960, 20000000}, {2147483647, 960, 20000000}, {-2147483647 - 1, 120, -2500000},
        {342, 0, 342}, {342, 47, 342}, {342, 48, 171}, {342, 960, 3420}, {342, 961, 342}, {342, -144, 342},
    };
    for (const Case& c : cases) {
        CAPTURE(c.value);
        CAPTURE(c.dpi);
        CHECK(ScaleForDpi(c.value, c.dpi) == c.scaled);
    }
    // Rectangles keep their scaled edges: neighbours at 100 % still meet.
    CHECK(Same(ScaleRectForDpi(ControlRect{10, 186, 150, 18}, 144), ControlRect{15, 279, 225, 27}));
    // The size is the difference of the scaled edges, not the scaled size: edges 1 and 2 become
    // 1.5, so 2, and 3, leaving a width of 1 where scaling the width alone would give 2.
    CHECK(Same(ScaleRectForDpi(ControlRect{1, 1, 1, 1}, 144), ControlRect{2, 2, 1, 1}));
    CHECK(Same(ScaleRectForDpi(ControlRect{0, 218, 481, 9}, 120), ControlRect{0, 273, 601, 11}));
    // Pairs of dpi and picture scale: anything above 96 takes 2, and 288 does not go beyond it.
    // 5000 is out of range and counts as 96.
    const int pictures[][2] = {{96, 1}, {97, 2}, {120, 2}, {192, 2}, {288, 2}, {72, 1}, {0, 1}, {5000, 1}};
    for (const auto& p : pictures) {
        CAPTURE(p[0]);
        CHECK(PictureScaleForDpi(p[0]) == p[1]);
    }
}

// Both edges of a button are scaled as distances from the window's edge. At 120 the first button's
// 44 and 30 become 55 and 38, so it starts at 428 - 55 = 373 and is 17 wide, not the 18 that 14
// alone would round to.
TEST_CASE("at a scale the buttons keep their 100 % distances from the edges, scaled") {
    struct Case {
        int w, h, dpi;
        ControlRect expected[kButtonCount];
    } cases[] = {
        {342, 224, 96, {{298, 10, 14, 14}, {318, 10, 14, 14}, {172, 181, 80, 35}, {257, 181, 80, 35}}},
        {428, 280, 120, {{373, 13, 17, 17}, {398, 13, 17, 17}, {215, 226, 100, 44}, {322, 226, 100, 44}}},
        {513, 336, 144, {{447, 15, 21, 21}, {477, 15, 21, 21}, {258, 271, 120, 53}, {385, 271, 120, 53}}},
        {684, 448, 192, {{596, 20, 28, 28}, {636, 20, 28, 28}, {344, 362, 160, 70}, {514, 362, 160, 70}}},
        // A dpi out of range lays out as at 96.
        {342, 224, 0, {{298, 10, 14, 14}, {318, 10, 14, 14}, {172, 181, 80, 35}, {257, 181, 80, 35}}},
    };
    for (const Case& c : cases) {
        CAPTURE(c.dpi);
        ControlRect out[kButtonCount];
        LayoutButtonsForDpi(c.w, c.h, c.dpi, out);
        for (int i = 0; i < kButtonCount; i++) {
            CAPTURE(i);
            CHECK(Same(out[i], c.expected[i]));
        }
    }
}

// The screen's origin is added and the 20 is scaled: for the screen above at 144, y is -1080 +
// (1080 - 336) / 2 - 30 = -738.
TEST_CASE("the window is centred on the screen it is on, 20 pixels at its scale above the middle") {
    struct Case {
        int left, top, screenWidth, screenHeight, width, height, dpi, x, y;
    } cases[] = {
        {0, 0, 1024, 768, 342, 224, 96, 341, 252},
        {0, 0, 1024, 768, 428, 280, 120, 298, 219},
        {0, 0, 1024, 768, 513, 336, 144, 255, 186},
        {0, 0, 1920, 1080, 684, 448, 192, 618, 276},
        // A second screen right of the first, and one above it.
        {1920, 0, 2560, 1440, 684, 448, 192, 2858, 456},
        {0, -1080, 1920, 1080, 513, 336, 144, 703, -738},
        // Smaller than the window: -171 / 2 is -85.
        {0, 0, 342, 224, 513, 336, 144, -85, -86},
    };
    for (const Case& c : cases) {
        CAPTURE(c.left);
        CAPTURE(c.dpi);
        int x = 12345, y = 12345;
        CentredOnScreen(c.left, c.top, c.screenWidth, c.screenHeight, c.width, c.height, c.dpi, &x, &y);
        CHECK(x == c.x);
        CHECK(y == c.y);
    }
}

// Line thickness is the scale cut to whole pixels: 1 at 144, 2 at 192, 3 at 288. Scaling the
// separator's own edges at 144 would give 258 to 260, two pixels, so the band starts one line
// below the separator instead, at 259. The last two boxes do keep their scaled edges.
TEST_CASE("above 100 % the background's plain shapes are whole-pixel lines and the pictures' scaled boxes") {
    struct Case {
        int dpi;
        ControlRect parts[kPartCount];
    } cases[] = {
        // At 96 each rectangle is where the 100 % picture has it.
        {96,
         {{0, 0, 342, 224}, {1, 1, 340, 171}, {1, 172, 340, 1}, {1, 173, 340, 50}, {19, 14, 71, 11},
          {54, 68, 73, 73}}},
        {120,
         {{0, 0, 428, 280}, {1, 1, 426, 214}, {1, 215, 426, 1}, {1, 216, 426, 63}, {24, 18, 89, 13},
          {68, 85, 91, 91}}},
        {144,
         {{0, 0, 513, 336}, {1, 1, 511, 257}, {1, 258, 511, 1}, {1, 259, 511, 76}, {29, 21, 106, 17},
          {81, 102, 110, 110}}},
        {192,
         {{0, 0, 684, 448}, {2, 2, 680, 342}, {2, 344, 680, 2}, {2, 346, 680, 100}, {38, 28, 142, 22},
          {108, 136, 146, 146}}},
        {288,
         {{0, 0, 1026, 672}, {3, 3, 1020, 513}, {3, 516, 1020, 3}, {3, 519, 1020, 150}, {57, 42, 213, 33},
          {162, 204, 219, 219}}},
    };
    for (const Case& c : cases) {
        CAPTURE(c.dpi);
        ControlRect parts[kPartCount];
        BackgroundPartsForDpi(c.dpi, parts);
        for (int i = 0; i < kPartCount; i++) {
            CAPTURE(i);
            CHECK(Same(parts[i], c.parts[i]));
        }
        // Frame lines, panel, separator and band tile the window.
        const ControlRect& band = parts[kPartBand];
        // The panel's x equals the frame line's thickness, which closes the sum at the bottom: at
        // 120, 216 + 63 + 1 = 280.
        CHECK(band.y + band.height + parts[kPartPanel].x == parts[kPartFrame].height);
        CHECK(parts[kPartSeparator].y == parts[kPartPanel].y + parts[kPartPanel].height);
        CHECK(band.y == parts[kPartSeparator].y + parts[kPartSeparator].height);
    }
    // The fallback for an empty picture is chosen first and then scaled, so 0 x 0 at 144 gives 513
    // x 336.
    int width = 0, height = 0;
    WindowSizeForDpi(0, 0, 144, &width, &height);
    // The inner parentheses make one bool of the condition, as doctest's CHECK cannot take apart
    // an expression joined by &&.
    CHECK((width == 513 && height == 336));
    WindowSizeForDpi(342, 224, 96, &width, &height);
    CHECK((width == 342 && height == 224));
    WindowSizeForDpi(0, 0, 120, &width, &height);
    CHECK((width == 428 && height == 280));
}
