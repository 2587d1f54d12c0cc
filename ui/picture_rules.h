// Windows-free resampling of the window's pictures: one drawn for 200 %
// shown at a scale between 100 and 200 %.
#pragma once
#include <cstdint>

const int kMaxPictureSide = 2048;

// Resamples src (sw x sh pixels 0x00RRGGBB, top row first) into dst (dw x
// dh): each pixel of dst the average of the source pixels it covers,
// weighted by area (a box filter, the high-quality way to make a picture
// smaller; at the same size an exact copy). Sides 1 to kMaxPictureSide;
// false, and nothing written, for others.
bool ResamplePicture(const uint32_t* src, int sw, int sh, uint32_t* dst, int dw, int dh);
