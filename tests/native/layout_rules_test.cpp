/*
 * Checks the window's arithmetic as plain functions of numbers, without creating a window. The
 * rules cover where the buttons go, where the window stands, how far the progress bar has come and
 * how large the window is. Results come back through pointers or an array, so the tests fill
 * single outputs with an unlikely value first, which shows up if a rule fails to write, or writes
 * when it should not.
 */
#include <doctest/doctest.h>

#include "ui/layout_rules.h"

TEST_CASE("the four buttons follow the right and bottom edges of the client area") {
    struct Case {
        int w, h;
        // Offsets from the edges are constant: x is w - 44, w - 24, w - 170 and w - 85, and the
        // lower pair has y = h - 43. At 400 x 300 that gives 356, 376, 230, 315 and 257. Small
        // sizes are not clamped, so coordinates go negative.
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

TEST_CASE("the window stands 20 pixels above the centre of the screen, halves cut toward zero") {
    struct Case {
        // For 1920 x 1080, x is (1920 - 342) / 2 = 789 and y is (1080 - 224) / 2 - 20 = 408. The
        // 20 comes off after halving.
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
        int x = 12345, y = 12345;
        CentredWindowPosition(c.screenWidth, c.screenHeight, c.width, c.height, &x, &y);
        CHECK(x == c.x);
        CHECK(y == c.y);
    }
}

TEST_CASE("the first twelve progress ticks step by 9 up to 108, later ticks set nothing") {
    for (int before = 0; before < 12; before++) {
        CAPTURE(before);
        int position = -1;
        REQUIRE(ProgressTickPosition(before, &position));
        CHECK(position == 9 * (before + 1));
    }
    // The two ends again with literal numbers, independent of the formula in the loop.
    int position = 0;
    REQUIRE(ProgressTickPosition(0, &position));
    CHECK(position == 9);
    REQUIRE(ProgressTickPosition(11, &position));
    CHECK(position == 108);

    // The range must be checked before adding one, or 2147483647 would overflow. The smallest int
    // is written as a subtraction because 2147483648 doesn't fit an int.
    const int none[] = {12, 13, 100, 2147483647, -1, -2147483647 - 1};
    for (int before : none) {
        CAPTURE(before);
        int untouched = 4242;
        CHECK_FALSE(ProgressTickPosition(before, &untouched));
        CHECK(untouched == 4242);
    }
}

// One zero side replaces both: 640 x 0 gives 342 x 224, not 640 x 224.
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
