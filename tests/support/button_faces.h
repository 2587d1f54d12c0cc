// The four button faces as tools/gen_assets.py draws them into ui/res (80 x
// 35 pixels each): their colours at their places and a hash of all their
// pixels, one row a face. resources_test checks them in the PNGs GDI+
// decodes, main_window_test in the bitmaps the program draws, and
// tests/assets/check_assets.py in the committed files, reading the rows
// from this file's text: keep each row on one line, in the form below
// (hexadecimal in capitals, kNoTopLine where a face has no line under its
// top border).
// Test code only; nothing here ships.
#pragma once

#include <cstddef>

#include "ui/resource.h"

namespace ts {

// A face without a line under its top border: its gradient starts on row 1.
constexpr unsigned kNoTopLine = 0xFFFFFFFFu;

struct ButtonFace {
    unsigned id;          // the face's PNG resource
    unsigned border;      // rows 0 and 33 and columns 0 and 79, but for the white corners
    unsigned topLine;     // row 1 when it is a line under the top border; else kNoTopLine
    unsigned faceTop;     // the gradient's first row: 1, or 2 under a line
    unsigned faceBottom;  // the gradient's last row, 32
    unsigned row34;       // the light line under the face
    unsigned hash;        // FacePixelsHash of every pixel, as the faces were when they were 24-bit bitmaps
};

constexpr ButtonFace kButtonFaces[] = {
    // id                    border    top line    face top  bottom    row 34    hash
    {IDB_CANCEL,            0xC6C6C6, kNoTopLine, 0xFEFEFE, 0xE1E1E1, 0xE5E5E5, 0xA9320C87},
    {IDB_CANCEL_PRESSED,    0xC6C6C6, 0xFFFFFF,   0xE5E5E5, 0xFEFEFE, 0xE5E5E5, 0x45DDC25B},
    {IDB_UNINSTALL,         0x5E8F4D, 0x92CB7D,   0x6EB951, 0x51A532, 0xF5F5F5, 0xB30804AF},
    {IDB_UNINSTALL_PRESSED, 0x3F7D28, 0x98C686,   0x519E33, 0x6DB851, 0xF5F5F5, 0x32373E23},
};

// FNV-1a over each pixel's red, green and blue bytes, in the order given
// (top row first): pixels as 0x00RRGGBB.
template <typename Pixels>
unsigned FacePixelsHash(const Pixels& pixels) {
    unsigned hash = 0x811C9DC5u;
    for (auto p : pixels) {
        const unsigned char bytes[3] = {static_cast<unsigned char>(p >> 16), static_cast<unsigned char>(p >> 8),
                                        static_cast<unsigned char>(p)};
        for (unsigned char b : bytes) hash = (hash ^ b) * 0x01000193u;
    }
    return hash;
}

}  // namespace ts
