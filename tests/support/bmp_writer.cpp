/*
 * Builds BMP files in memory from plain pixel values. PackRows or one of the run-length encoders
 * turns values given top row first into stored pixel data; the caller puts that into a BmpFile,
 * and WriteBmp adds the headers, masks, palette and gap in front of it. PixelOffset computes where
 * the pixels start, so it must count the same parts that WriteBmp writes. Header fields are
 * written as given and are not checked against the pixel data.
 */
#include "support/bmp_writer.h"

#include <algorithm>
#include <stdexcept>

namespace {

// Low byte first, as BMP stores its numbers: 0x1234 becomes 34 12. Bits above the sixteenth are
// dropped.
void Put16(std::vector<std::uint8_t>& out, std::uint32_t v) {
    out.push_back(std::uint8_t(v));
    out.push_back(std::uint8_t(v >> 8));
}

void Put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

// Groups of equal indices (at least 3, or any repeat in RLE4) become encoded runs.
template <bool bFourBits>
std::vector<std::uint8_t> EncodeRle(const std::vector<std::uint32_t>& indices, int nWidth,
                                    int nHeight) {
    std::vector<std::uint8_t> out;
    // Rows are stored bottom up, so the last image row is encoded first.
    for (int y = nHeight - 1; y >= 0; --y) {
        const std::uint32_t* row = indices.data() + std::size_t(y) * std::size_t(nWidth);
        int x = 0;
        while (x < nWidth) {
            int nRun = 1;
            // The count must fit one byte, so 300 equal pixels become a run of 255 and a run of
            // 45.
            while (x + nRun < nWidth && nRun < 255 && row[x + nRun] == row[x]) {
                ++nRun;
            }
            // After a zero byte, the values 0, 1 and 2 are escape codes, so an absolute run needs
            // at least 3 pixels. When fewer remain in the row they go out as encoded runs, even of
            // length one: 7 9 becomes 01 07 01 09.
            if (nRun >= 3 || nWidth - x < 3) {
                int n = std::min(nRun, 255);
                out.push_back(std::uint8_t(n));
                std::uint32_t v = row[x];
                // In RLE4 the byte holds two pixels, so the index fills both halves: 5 gives 0x55.
                // Indices must be below 16 there, or the halves mix.
                out.push_back(bFourBits ? std::uint8_t((v << 4) | v) : std::uint8_t(v));
                x += n;
                continue;
            }
            // An absolute run up to the next run of three equal values.
            int nAbs = 0;
            while (x + nAbs < nWidth && nAbs < 255) {
                if (x + nAbs + 2 < nWidth && row[x + nAbs] == row[x + nAbs + 1] &&
                    row[x + nAbs] == row[x + nAbs + 2]) {
                    break;
                }
                ++nAbs;
            }
            if (nAbs < 3) {
                // The search may stop after one or two pixels, too few for an absolute run, so it
                // borrows from the run ahead. For 1 2 3 3 3 3 it stops at 2 and takes 3: 00 03 01
                // 02 03 and a padding byte, then 03 03 for the rest.
                nAbs = std::min(3, nWidth - x);
            }
            out.push_back(0);
            out.push_back(std::uint8_t(nAbs));
            std::size_t nStart = out.size();
            for (int k = 0; k < nAbs; ++k) {
                if (bFourBits) {
                    // The first pixel of each pair opens a new byte in its high half; the second
                    // fills the low half.
                    if (k % 2 == 0) {
                        out.push_back(std::uint8_t(row[x + k] << 4));
                    } else {
                        out.back() |= std::uint8_t(row[x + k]);
                    }
                } else {
                    out.push_back(std::uint8_t(row[x + k]));
                }
            }
            // Absolute data is padded to an even number of bytes, or the reader would take the
            // next code from the wrong place. Five RLE4 pixels take 3 bytes and one zero.
            if ((out.size() - nStart) % 2) {
                out.push_back(0);
            }
            x += nAbs;
        }
        // 00 00 ends each row, the last one included; 00 01 after the loop ends the bitmap.
        out.push_back(0);
        out.push_back(0);
    }
    out.push_back(0);
    out.push_back(1);
    return out;
}

}  // namespace

// Masks add 12 bytes only after a 40-byte header, since a longer one contains them. A 40-byte
// header with two palette entries and no gap gives 14 + 40 + 8 = 62.
std::size_t PixelOffset(const BmpFile& file) {
    std::size_t n = 14 + file.nHeaderSize;
    if (file.nHeaderSize == 40 && file.bMasks) {
        n += 12;
    }
    return n + 4 * file.palette.size() + file.nGap;
}

std::vector<std::uint8_t> WriteBmp(const BmpFile& file) {
    std::vector<std::uint8_t> out;
    std::size_t nOffset = PixelOffset(file);
    out.push_back('B');
    out.push_back('M');
    Put32(out, std::uint32_t(nOffset + file.pixels.size()));
    Put32(out, 0);
    // An explicit nOffBits changes only this field; the pixels stay where PixelOffset puts them.
    Put32(out, file.nOffBits.value_or(std::uint32_t(nOffset)));
    Put32(out, file.nHeaderSize);
    Put32(out, std::uint32_t(file.nWidth));
    Put32(out, std::uint32_t(file.nHeight));
    Put16(out, file.nPlanes);
    Put16(out, file.nBitCount);
    Put32(out, file.nCompression);
    Put32(out, std::uint32_t(file.pixels.size()));
    Put32(out, 2835);
    Put32(out, 2835);
    Put32(out, file.nClrUsed);
    Put32(out, 0);
    // The masks come right after the first 40 header bytes in both layouts: inside a longer
    // header, or behind a 40-byte one.
    if (file.nHeaderSize > 40 || file.bMasks) {
        for (std::uint32_t m : file.masks) {
            Put32(out, m);
        }
    }
    // The rest of a longer header: alpha mask, colour space and so on, all zero.
    while (out.size() < 14 + std::size_t(file.nHeaderSize)) {
        out.push_back(0);
    }
    // Palette entries are 0x00RRGGBB but stored blue first with a zero fourth byte: 0xFF8000
    // becomes 00 80 FF 00.
    for (std::uint32_t c : file.palette) {
        out.push_back(std::uint8_t(c));
        out.push_back(std::uint8_t(c >> 8));
        out.push_back(std::uint8_t(c >> 16));
        out.push_back(0);
    }
    out.insert(out.end(), file.nGap, 0xEE);
    out.insert(out.end(), file.pixels.begin(), file.pixels.end());
    return out;
}

std::vector<std::uint8_t> PackRows(const std::vector<std::uint32_t>& values, int nWidth,
                                   int nHeight, int nBitCount, bool bTopDown) {
    if (values.size() != std::size_t(nWidth) * std::size_t(nHeight)) {
        throw std::invalid_argument("PackRows: wrong number of values");
    }
    // Rows are rounded up to whole 4-byte units: 5 pixels of 24 bits are 120 bits, (120 + 31) / 32
    // = 4 units, 16 bytes.
    std::size_t nStride = (std::size_t(nWidth) * nBitCount + 31) / 32 * 4;
    // The zero fill is needed: the 1-bit and 4-bit cases OR into these bytes, and row padding is
    // never written.
    std::vector<std::uint8_t> out(nStride * std::size_t(nHeight), 0);
    for (int r = 0; r < nHeight; ++r) {
        int y = bTopDown ? r : nHeight - 1 - r;  // stored row r shows image row y
        const std::uint32_t* row = values.data() + std::size_t(y) * std::size_t(nWidth);
        std::uint8_t* p = out.data() + std::size_t(r) * nStride;
        for (int x = 0; x < nWidth; ++x) {
            std::uint32_t v = row[x];
            switch (nBitCount) {
                case 1:
                    // The leftmost pixel is the highest bit: x = 10 lands in byte 1, bit 5.
                    p[x / 8] |= std::uint8_t((v & 1) << (7 - x % 8));
                    break;
                case 4:
                    p[x / 2] |= std::uint8_t((v & 15) << (x % 2 ? 0 : 4));
                    break;
                case 8:
                    p[x] = std::uint8_t(v);
                    break;
                case 16:
                    p[2 * x] = std::uint8_t(v);
                    p[2 * x + 1] = std::uint8_t(v >> 8);
                    break;
                case 24:
                    p[3 * x] = std::uint8_t(v);
                    p[3 * x + 1] = std::uint8_t(v >> 8);
                    p[3 * x + 2] = std::uint8_t(v >> 16);
                    break;
                case 32:
                    for (int k = 0; k < 4; ++k) {
                        p[4 * x + k] = std::uint8_t(v >> (8 * k));
                    }
                    break;
                default:
                    throw std::invalid_argument("PackRows: bit count");
            }
        }
    }
    return out;
}

std::vector<std::uint8_t> EncodeRle8(const std::vector<std::uint32_t>& indices, int nWidth,
                                     int nHeight) {
    return EncodeRle<false>(indices, nWidth, nHeight);
}

std::vector<std::uint8_t> EncodeRle4(const std::vector<std::uint32_t>& indices, int nWidth,
                                     int nHeight) {
    return EncodeRle<true>(indices, nWidth, nHeight);
}
