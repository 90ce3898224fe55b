// Decoding agrees with an independent reader: Qt's own BMP reader, on every uncompressed and
// RLE8 fixture written here.
#include <gtest/gtest.h>

#if !__has_include(<QImage>)
// Built without QtGui: the independent reader is missing.
TEST(QtAgreement, NeedsQtGui) {
    // Reported as skipped, not passed, so a run without Qt doesn't look as if the readers had been
    // compared.
    GTEST_SKIP() << "built without QtGui, which this test reads with";
}
#else

#include <QByteArray>
#include <QImage>
#include <array>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/gdi/bitmap.h"
#include "support/bmp_writer.h"
#include "support/decoded_image.h"
#include "support/qt_oracle.h"

namespace {

using Pixels = std::vector<std::uint32_t>;

// One file to write and compare. Fixtures() builds these by aggregate initialisation, so an entry
// that leaves out the last member keeps 8 bits for each channel.
struct Fixture {
    std::string sName;
    BmpFile file;
    // Bits of red, green and blue when fewer than 8. Qt widens such a channel its own way
    // (Qt 6.4 multiplies a 5-bit value by 8, so 31 becomes 248), we by rounding (31 becomes
    // 255): the two must then agree on the channel's own bits, and ours must be their rounding.
    std::array<int, 3> channelBits = {8, 8, 8};
};

// Deterministic values spread over the whole range.
std::uint32_t Noise(std::uint32_t i) {
    // Each step can be undone (a shifted xor, or a multiplication by an odd number modulo 2^32),
    // so different inputs give different results. Zero stays zero.
    i ^= i >> 16;
    i *= 0x7FEB352D;
    i ^= i >> 15;
    i *= 0x846CA68B;
    i ^= i >> 16;
    return i;
}

// The mask keeps each value within the pixel size: 15 for 4 bits, 0x7FFF for 5-5-5. The seed gives
// each format its own values, the same on every run.
Pixels Values(int nWidth, int nHeight, std::uint32_t nMask, std::uint32_t nSeed) {
    Pixels v;
    for (int i = 0; i < nWidth * nHeight; ++i) {
        v.push_back(Noise(std::uint32_t(i) * 2654435761u + nSeed) & nMask);
    }
    return v;
}

// Indices in runs, so that run-length encoding has runs and absolute stretches to write.
Pixels RunnyIndices(int nWidth, int nHeight, std::uint32_t nColors) {
    Pixels v;
    std::uint32_t n = 0;
    while (v.size() < std::size_t(nWidth) * std::size_t(nHeight)) {
        std::uint32_t nRun = 1 + Noise(n) % 9;
        std::uint32_t nIndex = Noise(n + 1000) % nColors;
        for (std::uint32_t k = 0; k < nRun; ++k) {
            // Every fourth pixel takes the next index, so a run of 9 becomes 3 equal, 1 other, 3
            // equal, 1 other, 1. The remainder wraps the last index to 0, inside the table.
            v.push_back(k % 4 == 3 ? (nIndex + 1) % nColors : nIndex);
        }
        ++n;
    }
    // The last run may overshoot the picture by up to 8 pixels.
    v.resize(std::size_t(nWidth) * std::size_t(nHeight));
    return v;
}

Pixels Palette(std::size_t n) {
    Pixels p;
    for (std::size_t i = 0; i < n; ++i) {
        p.push_back(Noise(std::uint32_t(i) + 77) & 0xFFFFFF);
    }
    return p;
}

std::vector<Fixture> Fixtures() {
    std::vector<Fixture> out;
    // At 1 bit, width 8 fills its byte exactly while 3, 13 and 31 end inside one. At 24 bits,
    // width 8 needs no row padding and the others do.
    for (int nWidth : {1, 3, 8, 13, 31}) {
        for (bool bTopDown : {false, true}) {
            int nHeight = 5;
            std::string sSuffix = "_w" + std::to_string(nWidth) + (bTopDown ? "_topdown" : "");
            // A negative height in the header marks rows stored from the top; the pixel helpers
            // still take the positive one.
            int nSigned = bTopDown ? -nHeight : nHeight;
            for (int nBits : {1, 4, 8}) {
                BmpFile f;
                f.nWidth = nWidth;
                f.nHeight = nSigned;
                f.nBitCount = std::uint16_t(nBits);
                // A full table of 2, 16 or 256 entries, so every masked value has a colour.
                f.palette = Palette(std::size_t(1) << nBits);
                f.pixels = PackRows(Values(nWidth, nHeight, (1u << nBits) - 1, nBits), nWidth,
                                    nHeight, nBits, bTopDown);
                out.push_back({"pal" + std::to_string(nBits) + sSuffix, f});
            }
            BmpFile rgb24;
            rgb24.nWidth = nWidth;
            rgb24.nHeight = nSigned;
            rgb24.pixels =
                PackRows(Values(nWidth, nHeight, 0xFFFFFF, 24), nWidth, nHeight, 24, bTopDown);
            out.push_back({"rgb24" + sSuffix, rgb24});

            BmpFile rgb32 = rgb24;
            rgb32.nBitCount = 32;
            // The fourth byte is noise too, so a decoder that let it into the colour would fail.
            rgb32.pixels =
                PackRows(Values(nWidth, nHeight, 0xFFFFFFFF, 32), nWidth, nHeight, 32, bTopDown);
            out.push_back({"rgb32" + sSuffix, rgb32});

            BmpFile rgb32bf = rgb32;
            rgb32bf.nCompression = BI_BITFIELDS;
            rgb32bf.bMasks = true;
            // Red is the lowest byte, blue the highest, and bits 8 to 15 belong to no channel:
            // 0x11223344 reads as 0x442211.
            rgb32bf.masks = {0x000000FF, 0x00FF0000, 0xFF000000};
            out.push_back({"rgb32_bitfields" + sSuffix, rgb32bf});

            // Copied from rgb24, not from rgb32bf, so that no masks or compression come along.
            BmpFile rgb16 = rgb24;
            rgb16.nBitCount = 16;
            rgb16.pixels =
                PackRows(Values(nWidth, nHeight, 0x7FFF, 16), nWidth, nHeight, 16, bTopDown);
            out.push_back({"rgb16_555" + sSuffix, rgb16, {5, 5, 5}});

            BmpFile rgb565 = rgb16;
            rgb565.nCompression = BI_BITFIELDS;
            rgb565.bMasks = true;
            rgb565.masks = {0xF800, 0x07E0, 0x001F};
            rgb565.pixels =
                PackRows(Values(nWidth, nHeight, 0xFFFF, 565), nWidth, nHeight, 16, bTopDown);
            out.push_back({"rgb16_565" + sSuffix, rgb565, {5, 6, 5}});
        }
        // Outside the row order loop, because the decoder refuses top-down run-length data.
        BmpFile rle8;
        rle8.nWidth = nWidth;
        rle8.nHeight = 6;
        rle8.nBitCount = 8;
        rle8.nCompression = BI_RLE8;
        rle8.palette = Palette(40);
        rle8.nClrUsed = 40;
        rle8.pixels = EncodeRle8(RunnyIndices(nWidth, 6, 40), nWidth, 6);
        out.push_back({"rle8_w" + std::to_string(nWidth), rle8});
    }
    // Short colour tables and a gap before the pixels.
    BmpFile pal8short;
    pal8short.nWidth = 7;
    pal8short.nHeight = 3;
    pal8short.nBitCount = 8;
    pal8short.palette = Palette(5);
    pal8short.nClrUsed = 5;
    // Mask 3 gives indices 0 to 3, all inside the 5-entry table.
    pal8short.pixels = PackRows(Values(7, 3, 3, 5), 7, 3, 8);
    out.push_back({"pal8_clr5", pal8short});
    BmpFile gap = pal8short;
    gap.nGap = 100;
    out.push_back({"pal8_gap", gap});
    BmpFile v5 = pal8short;
    v5.nHeaderSize = 124;
    out.push_back({"pal8_v5", v5});
    BmpFile rgb24pal;
    rgb24pal.nWidth = 6;
    rgb24pal.nHeight = 2;
    // At 24 bits the table gives no pixel its colour; it only moves the pixels 1024 bytes further
    // on.
    rgb24pal.palette = Palette(256);
    rgb24pal.nClrUsed = 256;
    rgb24pal.pixels = PackRows(Values(6, 2, 0xFFFFFF, 9), 6, 2, 24);
    out.push_back({"rgb24_clr256", rgb24pal});
    return out;
}

TEST(QtAgreement, EveryUncompressedAndRle8FixtureDecodesAsQtReadsIt) {
    std::vector<Fixture> fixtures = Fixtures();
    // Guards against a loop over too few files. There are 89 now: 17 for each of 5 widths, and 4
    // single ones.
    ASSERT_GT(fixtures.size(), 50u);
    for (const Fixture& fixture : fixtures) {
        SCOPED_TRACE(fixture.sName);
        std::vector<std::uint8_t> bytes = WriteBmp(fixture.file);
        QImage qt = QImage::fromData(
            QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())),
            "BMP");
        ASSERT_FALSE(qt.isNull()) << "Qt cannot read the fixture";
        // Indexed and 16-bit images would otherwise keep their own layout, and the cast of each
        // row to QRgb below needs 32-bit pixels.
        qt = qt.convertToFormat(QImage::Format_RGB32);
        auto ours = DecodeBmpBytes(bytes);
        ASSERT_TRUE(ours);
        ASSERT_EQ(ours->nWidth, qt.width());
        ASSERT_EQ(ours->nHeight, qt.height());
        for (int y = 0; y < qt.height(); ++y) {
            const auto* pRow = reinterpret_cast<const QRgb*>(qt.constScanLine(y));
            for (int x = 0; x < qt.width(); ++x) {
                // Format_RGB32 holds 0xFF in the top byte, which is dropped to leave 0x00RRGGBB.
                std::uint32_t nQt = pRow[x] & 0xFFFFFF;
                ASSERT_EQ(ours->At(x, y), FromQtChannels(nQt, fixture.channelBits))
                    << "at " << x << "," << y << std::hex << " Qt " << nQt;
            }
        }
    }
}

}  // namespace

#endif
