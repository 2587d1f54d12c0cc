#include "ui/picture_rules.h"

// The length the intervals [a0, a1) and [b0, b1) share.
static uint32_t Overlap(int a0, int a1, int b0, int b1) {
    int from = a0 > b0 ? a0 : b0;
    int to = a1 < b1 ? a1 : b1;
    return to > from ? (uint32_t)(to - from) : 0;
}

bool ResamplePicture(const uint32_t* src, int sw, int sh, uint32_t* dst, int dw, int dh) {
    if (sw < 1 || sh < 1 || dw < 1 || dh < 1 || sw > kMaxPictureSide || sh > kMaxPictureSide ||
        dw > kMaxPictureSide || dh > kMaxPictureSide)
        return false;
    // In units of 1 / dw of a source column (1 / dh of a row), output pixel
    // x spans [x * sw, (x + 1) * sw) and source column c [c * dw, (c + 1) * dw):
    // the weights of one output pixel add up to sw * sh, so 255 times that
    // fits 32 bits for the largest sides.
    const uint32_t total = (uint32_t)sw * (uint32_t)sh;
    for (int y = 0; y < dh; y++) {
        int y0 = y * sh;
        int y1 = y0 + sh;
        for (int x = 0; x < dw; x++) {
            int x0 = x * sw;
            int x1 = x0 + sw;
            uint32_t sum[3] = {0, 0, 0};
            for (int sy = y0 / dh; sy * dh < y1; sy++) {
                uint32_t wy = Overlap(sy * dh, sy * dh + dh, y0, y1);
                for (int sx = x0 / dw; sx * dw < x1; sx++) {
                    uint32_t w = wy * Overlap(sx * dw, sx * dw + dw, x0, x1);
                    uint32_t p = src[sy * sw + sx];
                    for (int c = 0; c < 3; c++) sum[c] += w * ((p >> (16 - 8 * c)) & 0xFF);
                }
            }
            uint32_t out = 0;
            for (int c = 0; c < 3; c++) out |= ((sum[c] + total / 2) / total) << (16 - 8 * c);
            dst[y * dw + x] = out;
        }
    }
    return true;
}
