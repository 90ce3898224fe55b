// Writes PNG files for test fixtures chunk by chunk (checksums and the zlib stream made here),
// so that every fixture is made by the test that uses it, broken ones included.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct PngFile {
    std::uint32_t nWidth = 1;
    std::uint32_t nHeight = 1;
    std::uint8_t nBitDepth = 8;
    std::uint8_t nColorType = 6;  // 0 grey, 2 RGB, 3 palette, 4 grey + alpha, 6 RGBA
    bool bInterlaced = false;
    // Samples top row first, one value per channel in the file's order (red, green, blue,
    // alpha; a palette index; grey), each at most 2^nBitDepth - 1. Packed and filtered (filter
    // 0) by the writer.
    std::vector<std::uint32_t> samples;
    std::vector<std::uint32_t> palette;  // PLTE entries as 0x00RRGGBB; none when empty
    std::vector<std::uint8_t> trns;      // the tRNS chunk's bytes as stored; none when empty
};

// Chunk type and data, written with its length and checksum.
void AppendChunk(std::vector<std::uint8_t>& out, const std::string& sType,
                 const std::vector<std::uint8_t>& data);

// The whole file: signature, IHDR, PLTE, tRNS, one IDAT, IEND.
std::vector<std::uint8_t> WritePng(const PngFile& file);

// A file of only a signature and an IHDR chunk stating the size, then an IDAT of a few bytes
// and IEND: what a hostile header looks like.
std::vector<std::uint8_t> WritePngHeaderOnly(std::uint32_t nWidth, std::uint32_t nHeight,
                                             std::uint8_t nBitDepth, std::uint8_t nColorType);

// RGBA 8-bit samples of nWidth x nHeight pixels from 0xAARRGGBB values, top row first.
std::vector<std::uint32_t> RgbaSamples(const std::vector<std::uint32_t>& argb);
