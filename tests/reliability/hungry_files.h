// Files that are small on disk and need far more memory than a limited process has.
#pragma once

#include <cstdint>
#include <vector>

#include "support/bmp_writer.h"
#include "support/region_record.h"

// An RLE8 picture of nWidth x nHeight: 256 colours, eight rows of runs, the end of the bitmap.
// Everything above the eighth row stays black, as a stream that ends early leaves it.
inline std::vector<std::uint8_t> HungryBmp(int nWidth = 32767, int nHeight = 8192) {
    BmpFile f;
    f.nWidth = nWidth;
    f.nHeight = nHeight;
    f.nBitCount = 8;
    f.nCompression = 1;  // RLE8
    for (std::uint32_t i = 0; i < 256; ++i) {
        f.palette.push_back((i << 16) | ((255 - i) << 8) | (i * 7 & 255));
    }
    for (int nRow = 0; nRow < 8; ++nRow) {
        for (int k = 0; k < 128; ++k) {
            f.pixels.push_back(255);
            f.pixels.push_back(std::uint8_t(nRow * 16 + k));
        }
        f.pixels.insert(f.pixels.end(), {0, 0});  // end of line
    }
    f.pixels.insert(f.pixels.end(), {0, 1});  // end of bitmap
    return WriteBmp(f);
}

// A region file of 640 KB whose region needs 6.4 GB: 20000 one-pixel columns crossed by 20000
// one-pixel rows make 20000 x 20000 crossings, and the banded form needs a rectangle for
// every column in every band.
inline std::vector<std::uint8_t> HungryRgn() {
    constexpr LONG k = 20000;
    std::vector<RECT> rects;
    for (LONG i = 0; i < k; ++i) {
        rects.push_back(RECT{2 * i, 0, 2 * i + 1, 2 * k});
        rects.push_back(RECT{0, 2 * i, 2 * k, 2 * i + 1});
    }
    std::vector<unsigned char> record = MakeRecord(rects);
    return std::vector<std::uint8_t>(record.begin(), record.end());
}
