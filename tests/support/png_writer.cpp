/*
 * Builds PNG files in memory. WritePng packs the samples into rows in one raw buffer, either
 * straight through or pass by pass when interlaced, deflates that buffer as a whole and frames it
 * as a single IDAT. All chunks go through AppendChunk, which adds length and checksum. Header
 * values are written as given, without checks, so a test can state unusual ones; samples must
 * still hold width x height x channels values, since rows are read by offset.
 */
#include "support/png_writer.h"

#include <zlib.h>

#include <stdexcept>

namespace {

void Put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    // Most significant byte first, as PNG stores its integers: 258 becomes 0, 0, 1, 2.
    for (int nShift : {24, 16, 8, 0}) {
        out.push_back(std::uint8_t(v >> nShift));
    }
}

int Channels(std::uint8_t nColorType) {
    switch (nColorType) {
        case 0:
        case 3:
            return 1;
        case 4:
            return 2;
        case 2:
            return 3;
        // Type 6 lands here, and so does any value that PNG does not define.
        default:
            return 4;
    }
}

// One row of samples packed at the bit depth, big-endian, preceded by filter byte 0.
void PackRow(std::vector<std::uint8_t>& out, const std::uint32_t* p, std::size_t nSamples,
             int nBitDepth) {
    out.push_back(0);
    if (nBitDepth == 16) {
        for (std::size_t i = 0; i < nSamples; ++i) {
            out.push_back(std::uint8_t(p[i] >> 8));
            out.push_back(std::uint8_t(p[i]));
        }
        return;
    }
    // Depths 1, 2, 4 and 8 divide a byte evenly, so nBits reaches exactly 8 and no sample
    // straddles two bytes. At 4 bits, samples 1, 2, 3 give 0x12 and then 0x30.
    std::uint32_t nAcc = 0;
    int nBits = 0;
    for (std::size_t i = 0; i < nSamples; ++i) {
        // The mask keeps an oversized sample from spilling into the bits of those before it.
        nAcc = (nAcc << nBitDepth) | (p[i] & ((1u << nBitDepth) - 1));
        nBits += nBitDepth;
        if (nBits == 8) {
            out.push_back(std::uint8_t(nAcc));
            nAcc = 0;
            nBits = 0;
        }
    }
    if (nBits > 0) {
        // Each row ends on a byte boundary: leftover samples move to the high bits and zeros fill
        // the rest.
        out.push_back(std::uint8_t(nAcc << (8 - nBits)));
    }
}

std::vector<std::uint8_t> Deflate(const std::vector<std::uint8_t>& raw) {
    // compressBound gives the worst-case size; compress then sets nOut to the bytes really
    // written, and the resize below trims to that.
    uLongf nOut = compressBound(uLong(raw.size()));
    std::vector<std::uint8_t> out(nOut);
    if (compress(out.data(), &nOut, raw.data(), uLong(raw.size())) != Z_OK) {
        throw std::runtime_error("compress failed");
    }
    out.resize(nOut);
    return out;
}

std::vector<std::uint8_t> Ihdr(std::uint32_t w, std::uint32_t h, std::uint8_t nDepth,
                               std::uint8_t nType, bool bInterlaced) {
    std::vector<std::uint8_t> d;
    Put32(d, w);
    Put32(d, h);
    d.push_back(nDepth);
    d.push_back(nType);
    // Compression method and filter method, for both of which PNG defines only 0.
    d.push_back(0);
    d.push_back(0);
    d.push_back(bInterlaced ? 1 : 0);
    return d;
}

const std::vector<std::uint8_t> kSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

}  // namespace

void AppendChunk(std::vector<std::uint8_t>& out, const std::string& sType,
                 const std::vector<std::uint8_t>& data) {
    Put32(out, std::uint32_t(data.size()));
    // The checksum covers type and data but not the length, so its start is noted after the length
    // is written. For IHDR the length says 13 and the checksum runs over 17 bytes.
    const std::size_t nStart = out.size();
    out.insert(out.end(), sType.begin(), sType.end());
    out.insert(out.end(), data.begin(), data.end());
    Put32(out, std::uint32_t(crc32(0, out.data() + nStart, uInt(out.size() - nStart))));
}

std::vector<std::uint8_t> WritePng(const PngFile& file) {
    const int nChannels = Channels(file.nColorType);
    const std::size_t nRowSamples = std::size_t(file.nWidth) * nChannels;
    std::vector<std::uint8_t> raw;
    if (!file.bInterlaced) {
        for (std::uint32_t y = 0; y < file.nHeight; ++y) {
            PackRow(raw, file.samples.data() + y * nRowSamples, nRowSamples, file.nBitDepth);
        }
    } else {
        // Adam7: each pass a reduced picture of its own rows and columns.
        static const int kX0[7] = {0, 4, 0, 2, 0, 1, 0}, kDx[7] = {8, 8, 4, 4, 2, 2, 1};
        static const int kY0[7] = {0, 0, 4, 0, 2, 0, 1}, kDy[7] = {8, 8, 8, 4, 4, 2, 2};
        for (int p = 0; p < 7; ++p) {
            std::vector<std::uint32_t> row;
            // Pass p takes every kDy-th row from kY0 and every kDx-th column from kX0. In a 5 x 5
            // picture, pass 2 takes row 4 with columns 0 and 4.
            for (std::uint32_t y = kY0[p]; y < file.nHeight; y += kDy[p]) {
                row.clear();
                for (std::uint32_t x = kX0[p]; x < file.nWidth; x += kDx[p]) {
                    for (int c = 0; c < nChannels; ++c) {
                        row.push_back(file.samples[y * nRowSamples + x * nChannels + c]);
                    }
                }
                // A pass without columns must add nothing, yet PackRow would still write a filter
                // byte. At width 3, pass 1 starts at column 4 and is skipped here.
                if (!row.empty()) {
                    PackRow(raw, row.data(), row.size(), file.nBitDepth);
                }
            }
        }
    }
    std::vector<std::uint8_t> out = kSignature;
    AppendChunk(out, "IHDR",
                Ihdr(file.nWidth, file.nHeight, file.nBitDepth, file.nColorType, file.bInterlaced));
    if (!file.palette.empty()) {
        std::vector<std::uint8_t> plte;
        for (std::uint32_t c : file.palette) {
            plte.push_back(std::uint8_t(c >> 16));
            plte.push_back(std::uint8_t(c >> 8));
            plte.push_back(std::uint8_t(c));
        }
        AppendChunk(out, "PLTE", plte);
    }
    // PNG wants tRNS after PLTE and before IDAT, so the order of these blocks matters.
    if (!file.trns.empty()) {
        AppendChunk(out, "tRNS", file.trns);
    }
    AppendChunk(out, "IDAT", Deflate(raw));
    AppendChunk(out, "IEND", {});
    return out;
}

std::vector<std::uint8_t> WritePngHeaderOnly(std::uint32_t nWidth, std::uint32_t nHeight,
                                             std::uint8_t nBitDepth, std::uint8_t nColorType) {
    std::vector<std::uint8_t> out = kSignature;
    AppendChunk(out, "IHDR", Ihdr(nWidth, nHeight, nBitDepth, nColorType, false));
    // The stream holds four bytes whatever size the header states, so even a huge picture costs no
    // memory here.
    AppendChunk(out, "IDAT", Deflate({0, 0, 0, 0}));
    AppendChunk(out, "IEND", {});
    return out;
}

std::vector<std::uint32_t> RgbaSamples(const std::vector<std::uint32_t>& argb) {
    std::vector<std::uint32_t> samples;
    for (std::uint32_t v : argb) {
        // PNG stores alpha last, while the input has it in the top byte: 0x80FF0000 becomes 255,
        // 0, 0, 128.
        samples.push_back((v >> 16) & 255);
        samples.push_back((v >> 8) & 255);
        samples.push_back(v & 255);
        samples.push_back(v >> 24);
    }
    return samples;
}
