#include <doctest/doctest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "ui/picture_rules.h"

static std::vector<uint32_t> Resampled(const std::vector<uint32_t>& src, int sw, int sh, int dw, int dh) {
    std::vector<uint32_t> dst((size_t)dw * dh, 0xDEADBEEFu);
    REQUIRE(ResamplePicture(src.data(), sw, sh, dst.data(), dw, dh));
    return dst;
}

TEST_CASE("each pixel is the area-weighted average of what it covers, rounded half up, per channel") {
    struct Case {
        int sw, sh, dw, dh;
        std::vector<uint32_t> src, expected;
    } cases[] = {
        // 200 % to 150 %: 4 columns to 3, the middle one half of each neighbour.
        {4, 1, 3, 1, {0x000000, 0x000000, 0xFFFFFF, 0xFFFFFF}, {0x000000, 0x808080, 0xFFFFFF}},
        {4, 1, 3, 1, {0x102030, 0x102030, 0x102030, 0x405060}, {0x102030, 0x102030, 0x344454}},
        // Two by two to one: (0 + 255 * 3 + 2) / 4.
        {2, 2, 1, 1, {0x000000, 0xFF0000, 0xFF0000, 0xFF0000}, {0xBF0000}},
        // 200 % to 125 %: 8 rows to 5, each output row 1.6 source rows.
        {1, 8, 1, 5, {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}, {0x00, 0x00, 0x80, 0xFF, 0xFF}},
        // Channels stay apart: no carry from blue into green.
        {2, 1, 1, 1, {0x0000FF, 0x0000FE}, {0x0000FF}},
        // Larger: each source pixel spread over the output ones it meets.
        {2, 1, 3, 1, {0x000000, 0xFFFFFF}, {0x000000, 0x808080, 0xFFFFFF}},
    };
    int row = 0;
    for (const Case& c : cases) {
        row++;
        CAPTURE(row);
        CHECK(Resampled(c.src, c.sw, c.sh, c.dw, c.dh) == c.expected);
    }
}

TEST_CASE("the same size is an exact copy; one colour stays that colour at any size") {
    std::vector<uint32_t> pattern;
    for (int i = 0; i < 160 * 70; i++) pattern.push_back((uint32_t)(i * 2654435761u) & 0xFFFFFF);
    CHECK(Resampled(pattern, 160, 70, 160, 70) == pattern);
    std::vector<uint32_t> flat(160 * 70, 0x5E8F4D);
    const int sizes[][2] = {{120, 53}, {100, 44}, {159, 69}, {81, 36}, {1, 1}, {200, 90}};
    for (const auto& s : sizes) {
        CAPTURE(s[0]);
        CHECK(Resampled(flat, 160, 70, s[0], s[1]) == std::vector<uint32_t>((size_t)s[0] * s[1], 0x5E8F4D));
    }
}

TEST_CASE("the largest sides add up without overflow; sides out of range write nothing") {
    std::vector<uint32_t> white((size_t)kMaxPictureSide * kMaxPictureSide, 0xFFFFFF);
    CHECK(Resampled(white, kMaxPictureSide, kMaxPictureSide, 1, 1) == std::vector<uint32_t>{0xFFFFFF});
    std::vector<uint32_t> src(4, 0x123456);
    const int bad[][4] = {{0, 1, 1, 1}, {1, 0, 1, 1}, {1, 1, 0, 1}, {1, 1, 1, 0}, {-2, 2, 1, 1},
                          {2, 2, -1, 1}, {kMaxPictureSide + 1, 1, 1, 1}, {1, 1, 1, kMaxPictureSide + 1}};
    for (const auto& b : bad) {
        CAPTURE(b[0]);
        CAPTURE(b[3]);
        uint32_t dst[4] = {7, 7, 7, 7};
        CHECK_FALSE(ResamplePicture(src.data(), b[0], b[1], dst, b[2], b[3]));
        CHECK((dst[0] == 7 && dst[1] == 7 && dst[2] == 7 && dst[3] == 7));
    }
}
