// Writes BMP files for test fixtures, field by field as the format lays them out, so that
// every fixture is made by the test that uses it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

struct BmpFile {
    std::int32_t nWidth = 1;
    std::int32_t nHeight = 1;  // negative: top row first
    std::uint16_t nPlanes = 1;
    std::uint16_t nBitCount = 24;
    std::uint32_t nCompression = 0;
    std::uint32_t nHeaderSize = 40;  // 40, 52, 56, 108, 124 or anything a test wants to try
    std::uint32_t nClrUsed = 0;
    // Colour-table entries as 0x00RRGGBB, written blue, green, red, 0.
    std::vector<std::uint32_t> palette;
    // Red, green and blue masks: after a 40-byte header when bMasks, inside a longer one always.
    bool bMasks = false;
    std::array<std::uint32_t, 3> masks{};
    // Bytes of 0xEE between the colour table and the pixels; bfOffBits points past them.
    std::uint32_t nGap = 0;
    std::optional<std::uint32_t> nOffBits;  // overrides the bfOffBits written
    std::vector<std::uint8_t> pixels;       // the pixel data exactly as stored
};

std::vector<std::uint8_t> WriteBmp(const BmpFile& file);

// Where WriteBmp puts the pixel data (before any bfOffBits override).
std::size_t PixelOffset(const BmpFile& file);

// Packs nWidth x nHeight values given top row first into stored rows, bottom row first unless
// bTopDown, each padded to 4 bytes. Values are palette indices for 1, 4 and 8 bits, raw 16-bit
// or 32-bit words for 16 and 32 bits, and 0x00RRGGBB for 24 bits.
std::vector<std::uint8_t> PackRows(const std::vector<std::uint32_t>& values, int nWidth,
                                   int nHeight, int nBitCount, bool bTopDown = false);

// Run-length encodes palette indices (top row first) as RLE8 or RLE4: repeated values as
// encoded runs, the rest as absolute runs, an end of line after each row and an end of bitmap.
std::vector<std::uint8_t> EncodeRle8(const std::vector<std::uint32_t>& indices, int nWidth,
                                     int nHeight);
std::vector<std::uint8_t> EncodeRle4(const std::vector<std::uint32_t>& indices, int nWidth,
                                     int nHeight);
