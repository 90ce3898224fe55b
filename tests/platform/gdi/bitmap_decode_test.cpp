// The BMP decoder behind CreateDIBitmap, read back through GetObject and GetDIBits.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/gdi/bitmap.h"
#include "platform/gdi/bitmap_memory.h"
#include "platform/gdi/dc.h"
#include "support/bmp_writer.h"
#include "support/guarded_buffer.h"
#include "support/qt_oracle.h"

namespace {

using Pixels = std::vector<std::uint32_t>;  // 0x00RRGGBB, top row first

struct Picture {
    int nWidth = 0;
    int nHeight = 0;
    int nBitsPixel = 0;
    Pixels pixels;
};

// Decodes bytes laid out as a file (headers, table, pixels), handing the decoder exactly the
// info block and the pixel data, each in a buffer that ends at an inaccessible page.
HBITMAP DecodeBytes(const std::vector<std::uint8_t>& file, std::size_t nOffset, HDC hDC,
                    std::optional<std::size_t> nInfoOverride = std::nullopt) {
    std::size_t nInfo = nInfoOverride.value_or(nOffset - 14);
    GuardedBuffer info(file.data() + 14, nInfo);
    GuardedBuffer bits(file.data() + nOffset, file.size() - nOffset);
    BITMAPINFOHEADER bmih{};
    std::memcpy(&bmih, file.data() + 14, std::min<std::size_t>(40, file.size() - 14));
    return CreateDIBitmap(hDC, &bmih, CBM_INIT, bits.data(), bits.size(), info.data(), info.size(),
                          DIB_RGB_COLORS);
}

std::optional<Picture> ReadBack(const HBITMAP& hbm) {
    BITMAP bm{};
    if (GetObject(hbm, sizeof bm, &bm) == 0) {
        return std::nullopt;
    }
    Picture picture{bm.bmWidth, bm.bmHeight, bm.bmBitsPixel, {}};
    BITMAPINFO bmi{};
    bmi.bmiHeader = BITMAPINFOHEADER{40, bm.bmWidth, bm.bmHeight, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    Pixels bottomUp(std::size_t(bm.bmWidth) * std::size_t(bm.bmHeight));
    ScreenDC hDC;
    EXPECT_EQ(GetDIBits(hDC, hbm, 0, UINT(bm.bmHeight), bottomUp.data(), &bmi, DIB_RGB_COLORS),
              bm.bmHeight);
    for (int y = 0; y < bm.bmHeight; ++y) {
        auto pRow = bottomUp.begin() + std::ptrdiff_t(bm.bmHeight - 1 - y) * bm.bmWidth;
        picture.pixels.insert(picture.pixels.end(), pRow, pRow + bm.bmWidth);
    }
    return picture;
}

std::optional<Picture> Decode(const BmpFile& bmp, HDC hDC = nullptr) {
    std::vector<std::uint8_t> file = WriteBmp(bmp);
    HBITMAP hbm = DecodeBytes(file, PixelOffset(bmp), hDC);
    return ReadBack(hbm);
}

// Qt's own reader gives the same pixels for the same file (for channels of fewer than 8 bits,
// the same channel bits).
void ExpectQtAgrees(const BmpFile& bmp, const Pixels& ours,
                    const std::array<int, 3>& bits = {8, 8, 8}) {
#ifdef MASKORA_HAVE_QT_ORACLE
    auto qt = QtExpected(WriteBmp(bmp), bits);
    ASSERT_TRUE(qt) << "Qt cannot read the fixture";
    EXPECT_EQ(*qt, ours) << "Qt reads the fixture differently";
#else
    (void)bmp;
    (void)ours;
    (void)bits;
#endif
}

// Qt leaves the pixels that run-length data skips as they were in fresh memory (not always
// black), so for run-length data it is compared only where we drew a colour.
void ExpectQtAgreesWhereDrawn(const BmpFile& bmp, const Pixels& ours) {
#ifdef MASKORA_HAVE_QT_ORACLE
    auto qt = QtExpected(WriteBmp(bmp));
    ASSERT_TRUE(qt) << "Qt cannot read the fixture";
    ASSERT_EQ(qt->size(), ours.size());
    for (std::size_t i = 0; i < ours.size(); ++i) {
        if (ours[i] != 0) {
            EXPECT_EQ((*qt)[i], ours[i]) << "Qt reads pixel " << i << " differently";
        }
    }
#else
    (void)bmp;
    (void)ours;
#endif
}

const Pixels kPalette = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF, 0x123456, 0xFFFFFF,
                         0x808080, 0xA0B0C0, 0x010203, 0xFEDCBA, 0x00FFFF, 0xFF00FF,
                         0x102030, 0x405060, 0x708090, 0xC0FFEE};

// An image of nWidth x nHeight palette indices below nColors, varied enough to show row order,
// padding and bit order.
Pixels Indices(int nWidth, int nHeight, int nColors) {
    Pixels v;
    for (int y = 0; y < nHeight; ++y) {
        for (int x = 0; x < nWidth; ++x) {
            v.push_back(std::uint32_t((x * 7 + y * 3 + x * y) % nColors));
        }
    }
    return v;
}

Pixels Lookup(const Pixels& indices, const Pixels& palette) {
    Pixels out;
    for (std::uint32_t i : indices) {
        out.push_back(i < palette.size() ? palette[i] : 0);
    }
    return out;
}

// Colours whose channels cover small, large and middle values.
Pixels Colours(int nWidth, int nHeight) {
    Pixels v;
    for (int y = 0; y < nHeight; ++y) {
        for (int x = 0; x < nWidth; ++x) {
            std::uint32_t r = std::uint32_t(x * 37 + y * 11) & 255;
            std::uint32_t g = std::uint32_t(255 - x * 5 - y * 29) & 255;
            std::uint32_t b = std::uint32_t(x * y * 13 + 7) & 255;
            v.push_back((r << 16) | (g << 8) | b);
        }
    }
    return v;
}

BmpFile Indexed(int nBitCount, int nWidth, int nHeight, const Pixels& indices) {
    BmpFile f;
    f.nWidth = nWidth;
    f.nHeight = nHeight;
    f.nBitCount = std::uint16_t(nBitCount);
    f.palette.assign(kPalette.begin(), kPalette.begin() + std::min<int>(16, 1 << nBitCount));
    f.nClrUsed = std::uint32_t(f.palette.size());
    f.pixels = PackRows(indices, nWidth, nHeight, nBitCount);
    return f;
}

// --- formats -----------------------------------------------------------------------------

struct IndexedCase {
    int nBitCount;
    int nWidth;
    int nHeight;
};

class IndexedFormats : public testing::TestWithParam<IndexedCase> {};

TEST_P(IndexedFormats, LookUpTheColourTable) {
    const IndexedCase& c = GetParam();
    int nColors = std::min(16, 1 << c.nBitCount);
    Pixels indices = Indices(c.nWidth, c.nHeight, nColors);
    BmpFile f = Indexed(c.nBitCount, c.nWidth, c.nHeight, indices);
    auto picture = Decode(f);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->nWidth, c.nWidth);
    EXPECT_EQ(picture->nHeight, c.nHeight);
    EXPECT_EQ(picture->pixels, Lookup(indices, kPalette));
    ExpectQtAgrees(f, picture->pixels);
}

// Widths that end a row inside a byte and inside the 4-byte padding.
INSTANTIATE_TEST_SUITE_P(Decode, IndexedFormats,
                         testing::Values(IndexedCase{1, 1, 1}, IndexedCase{1, 9, 3},
                                         IndexedCase{1, 33, 2}, IndexedCase{4, 1, 2},
                                         IndexedCase{4, 7, 3}, IndexedCase{4, 16, 2},
                                         IndexedCase{8, 1, 1}, IndexedCase{8, 5, 4},
                                         IndexedCase{8, 13, 3}));

TEST(Decode, TwentyFourBitsKeepEveryColour) {
    for (int nWidth : {1, 2, 3, 4, 5, 8, 11}) {
        Pixels colours = Colours(nWidth, 3);
        BmpFile f;
        f.nWidth = nWidth;
        f.nHeight = 3;
        f.pixels = PackRows(colours, nWidth, 3, 24);
        auto picture = Decode(f);
        ASSERT_TRUE(picture) << nWidth;
        EXPECT_EQ(picture->pixels, colours) << nWidth;
        ExpectQtAgrees(f, picture->pixels);
    }
}

TEST(Decode, ThirtyTwoBitsIgnoreTheFourthByte) {
    Pixels colours = Colours(5, 2);
    Pixels stored;
    for (std::uint32_t c : colours) {
        stored.push_back(c | 0xA5000000);
    }
    BmpFile f;
    f.nWidth = 5;
    f.nHeight = 2;
    f.nBitCount = 32;
    f.pixels = PackRows(stored, 5, 2, 32);
    auto picture = Decode(f);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->pixels, colours);
    ExpectQtAgrees(f, picture->pixels);
}

TEST(Decode, TopDownRowsComeOutBottomUpLikeAnyOther) {
    Pixels colours = Colours(3, 4);
    BmpFile f;
    f.nWidth = 3;
    f.nHeight = -4;
    f.pixels = PackRows(colours, 3, 4, 24, true);
    auto picture = Decode(f);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->nHeight, 4);
    EXPECT_EQ(picture->pixels, colours);
    ExpectQtAgrees(f, picture->pixels);
}

// --- channels and masks -------------------------------------------------------------------

struct MaskCase {
    const char* pName;
    int nBitCount;
    std::uint32_t nCompression;
    std::array<std::uint32_t, 3> masks;
    std::uint32_t nValue;     // one stored pixel
    std::uint32_t nExpected;  // 0x00RRGGBB
};

class Masks : public testing::TestWithParam<MaskCase> {};

TEST_P(Masks, ExpandEachChannelByRounding) {
    const MaskCase& c = GetParam();
    BmpFile f;
    f.nBitCount = std::uint16_t(c.nBitCount);
    f.nCompression = c.nCompression;
    f.bMasks = c.nCompression == BI_BITFIELDS;
    f.masks = c.masks;
    f.pixels = PackRows({c.nValue}, 1, 1, c.nBitCount);
    auto picture = Decode(f);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->pixels[0], c.nExpected)
        << std::hex << picture->pixels[0] << " for " << c.nValue;
    // Qt agrees where every channel has at most 8 bits (it cannot widen wider ones).
    std::array<std::uint32_t, 3> masks = c.masks;
    if (c.nCompression == BI_RGB) {
        masks = c.nBitCount == 16 ? std::array<std::uint32_t, 3>{0x7C00, 0x03E0, 0x001F}
                                  : std::array<std::uint32_t, 3>{0xFF0000, 0xFF00, 0xFF};
    }
    std::array<int, 3> bits{};
    for (std::size_t k = 0; k < 3; ++k) {
        bits[k] = std::popcount(masks[k]);
    }
    if (*std::max_element(bits.begin(), bits.end()) <= 8) {
        ExpectQtAgrees(f, picture->pixels, bits);
    }
}

// Values by round(v * 255 / (2^n - 1)): 5 bits 16 -> 132, 1 -> 8; 6 bits 32 -> 130, 1 -> 4;
// 2 bits 1 -> 85; 3 bits 3 -> 109; 1 bit 1 -> 255.
INSTANTIATE_TEST_SUITE_P(
    Decode, Masks,
    testing::Values(
        MaskCase{"rgb555_max", 16, BI_RGB, {}, 0x7FFF, 0xFFFFFF},
        MaskCase{"rgb555_mid", 16, BI_RGB, {}, (16 << 10) | (1 << 5) | 31, 0x8408FF},
        MaskCase{"rgb555_top_bit_ignored", 16, BI_RGB, {}, 0x8000 | (1 << 10), 0x080000},
        MaskCase{"rgb565",
                 16,
                 BI_BITFIELDS,
                 {0xF800, 0x07E0, 0x001F},
                 (1 << 11) | (32 << 5) | 16,
                 0x088284},
        MaskCase{"rgb565_g1", 16, BI_BITFIELDS, {0xF800, 0x07E0, 0x001F}, 1 << 5, 0x000400},
        MaskCase{
            "rgb231", 16, BI_BITFIELDS, {0x0030, 0x000E, 0x0001}, 0x0010 | 0x0006 | 1, 0x556DFF},
        MaskCase{"zero_blue_mask", 16, BI_BITFIELDS, {0xFF00, 0x00FF, 0}, 0x80FF, 0x80FF00},
        MaskCase{"wide_green_top8",
                 16,
                 BI_BITFIELDS,
                 {0xE000, 0x1FF8, 0x0007},
                 0x1FF8 & 0x1008,
                 0x008000},
        MaskCase{"bgr_order_32",
                 32,
                 BI_BITFIELDS,
                 {0x000000FF, 0x0000FF00, 0x00FF0000},
                 0x00112233,
                 0x332211},
        MaskCase{"masks_in_high_bytes",
                 32,
                 BI_BITFIELDS,
                 {0xFF000000, 0x00FF0000, 0x0000FF00},
                 0x11223344,
                 0x112233},
        MaskCase{"ten_bits_each",
                 32,
                 BI_BITFIELDS,
                 {0x3FF00000, 0x000FFC00, 0x000003FF},
                 (0x3FFu << 20) | (0x200u << 10) | 0x1FF,
                 0xFF807F},
        MaskCase{"seven_eighteen_seven",
                 32,
                 BI_BITFIELDS,
                 {0xFE000000, 0x01FFFF80, 0x0000007F},
                 (1u << 25) | (0x3FFFFu << 7) | 64,
                 0x02FF81}),
    [](const auto& info) { return std::string(info.param.pName); });

TEST(Decode, RefusesMasksThatAreNotOneRunOrThatOverlap) {
    for (auto masks : {std::array<std::uint32_t, 3>{0xF801, 0x07E0, 0x001E},
                       std::array<std::uint32_t, 3>{0xFC00, 0x07E0, 0x001F},
                       std::array<std::uint32_t, 3>{0x00FF, 0x00FF, 0xFF00}}) {
        BmpFile f;
        f.nBitCount = 16;
        f.nCompression = BI_BITFIELDS;
        f.bMasks = true;
        f.masks = masks;
        f.pixels = PackRows({0}, 1, 1, 16);
        EXPECT_FALSE(Decode(f)) << std::hex << masks[0] << " " << masks[1] << " " << masks[2];
    }
}

TEST(Decode, LongerHeadersCarryTheirMasksInside) {
    for (std::uint32_t nHeader : {52u, 56u, 108u, 124u}) {
        BmpFile f;
        f.nHeaderSize = nHeader;
        f.nBitCount = 16;
        f.nCompression = BI_BITFIELDS;
        f.masks = {0xF800, 0x07E0, 0x001F};
        f.pixels = PackRows({0xF800}, 1, 1, 16);
        auto picture = Decode(f);
        ASSERT_TRUE(picture) << nHeader;
        EXPECT_EQ(picture->pixels[0], 0xFF0000u) << nHeader;
        // Without BI_BITFIELDS the masks in the header are not used: 5-5-5.
        f.nCompression = BI_RGB;
        picture = Decode(f);
        ASSERT_TRUE(picture) << nHeader;
        EXPECT_EQ(picture->pixels[0], 0xF70000u) << nHeader;  // red 30 of 31, bit 15 unused
    }
}

// --- colour tables ------------------------------------------------------------------------

TEST(Decode, AnIndexPastTheTableIsBlack) {
    BmpFile f = Indexed(8, 4, 1, {0, 1, 2, 200});
    f.palette = {0x111111, 0x222222};
    f.nClrUsed = 2;
    auto picture = Decode(f);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->pixels, (Pixels{0x111111, 0x222222, 0, 0}));
    ExpectQtAgrees(f, picture->pixels);
}

TEST(Decode, OnlyTableEntriesInsideTheInfoBlockCount) {
    // The header promises 4 entries; the info block handed over holds two and a half.
    BmpFile f = Indexed(8, 4, 1, {0, 1, 2, 3});
    f.palette = {0x111111, 0x222222, 0x333333, 0x444444};
    f.nClrUsed = 4;
    std::vector<std::uint8_t> file = WriteBmp(f);
    HBITMAP hbm = DecodeBytes(file, PixelOffset(f), nullptr, 40 + 10);
    auto picture = ReadBack(hbm);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->pixels, (Pixels{0x111111, 0x222222, 0, 0}));
}

TEST(Decode, AColourTableFollowsALongerHeader) {
    for (std::uint32_t nHeader : {52u, 56u, 108u, 124u}) {
        Pixels indices = Indices(5, 2, 16);
        BmpFile f = Indexed(4, 5, 2, indices);
        f.nHeaderSize = nHeader;
        auto picture = Decode(f);
        ASSERT_TRUE(picture) << nHeader;
        EXPECT_EQ(picture->pixels, Lookup(indices, kPalette)) << nHeader;
        if (nHeader >= 108) {  // Qt reads no 52- or 56-byte header
            ExpectQtAgrees(f, picture->pixels);
        }
    }
}

// --- what is refused ----------------------------------------------------------------------

struct RefusalCase {
    const char* pName;
    BmpFile file;
};

BmpFile Rgb24(int nWidth, int nHeight) {
    BmpFile f;
    f.nWidth = nWidth;
    f.nHeight = nHeight;
    return f;
}

BmpFile With(BmpFile f, void (*change)(BmpFile&)) {
    change(f);
    return f;
}

class Refusals : public testing::TestWithParam<RefusalCase> {};

TEST_P(Refusals, GiveNoBitmap) {
    BmpFile f = GetParam().file;
    if (f.pixels.empty()) {
        f.pixels.assign(64, 0);
    }
    EXPECT_FALSE(Decode(f));
}

INSTANTIATE_TEST_SUITE_P(
    Decode, Refusals,
    testing::Values(
        RefusalCase{"width_0", Rgb24(0, 1)}, RefusalCase{"width_negative", Rgb24(-3, 1)},
        RefusalCase{"height_0", Rgb24(1, 0)}, RefusalCase{"width_32768", Rgb24(32768, 1)},
        RefusalCase{"height_32768", Rgb24(1, 32768)},
        RefusalCase{"height_minus_32768", Rgb24(1, -32768)},
        RefusalCase{"height_most_negative", Rgb24(1, INT32_MIN)},
        RefusalCase{"planes_2", With(Rgb24(1, 1), [](BmpFile& f) { f.nPlanes = 2; })},
        RefusalCase{"header_12", With(Rgb24(1, 1), [](BmpFile& f) { f.nHeaderSize = 12; })},
        RefusalCase{"header_64", With(Rgb24(1, 1), [](BmpFile& f) { f.nHeaderSize = 64; })},
        RefusalCase{"header_66", With(Rgb24(1, 1), [](BmpFile& f) { f.nHeaderSize = 66; })},
        RefusalCase{"bits_2", With(Rgb24(1, 1), [](BmpFile& f) { f.nBitCount = 2; })},
        RefusalCase{"bits_64", With(Rgb24(1, 1), [](BmpFile& f) { f.nBitCount = 64; })},
        RefusalCase{"bits_30000", With(Rgb24(1, 1), [](BmpFile& f) { f.nBitCount = 30000; })},
        RefusalCase{"jpeg", With(Rgb24(1, 1), [](BmpFile& f) { f.nCompression = 4; })},
        RefusalCase{"png", With(Rgb24(1, 1), [](BmpFile& f) { f.nCompression = 5; })},
        RefusalCase{"alpha_bitfields", With(Rgb24(1, 1),
                                            [](BmpFile& f) {
                                                f.nBitCount = 32;
                                                f.nCompression = 6;
                                            })},
        RefusalCase{"rle8_at_4_bits", With(Rgb24(1, 1),
                                           [](BmpFile& f) {
                                               f.nBitCount = 4;
                                               f.nCompression = BI_RLE8;
                                           })},
        RefusalCase{"rle4_at_8_bits", With(Rgb24(1, 1),
                                           [](BmpFile& f) {
                                               f.nBitCount = 8;
                                               f.nCompression = BI_RLE4;
                                           })},
        RefusalCase{"bitfields_at_24_bits", With(Rgb24(1, 1),
                                                 [](BmpFile& f) {
                                                     f.nCompression = BI_BITFIELDS;
                                                     f.bMasks = true;
                                                     f.masks = {0xFF0000, 0xFF00, 0xFF};
                                                 })},
        RefusalCase{"rle_top_down", With(Rgb24(1, -1),
                                         [](BmpFile& f) {
                                             f.nBitCount = 8;
                                             f.nCompression = BI_RLE8;
                                             f.pixels = {1, 0, 0, 1};
                                         })},
        RefusalCase{"more_than_2_28_pixels", Rgb24(16385, 16384)}),
    [](const auto& info) { return std::string(info.param.pName); });

TEST(Decode, TheLargestPictureIsAllowedAndSizesAreCheckedBeforeAnyAllocation) {
    // 2^28 pixels from a tiny run-length stream: allowed, and nothing is touched but the
    // memory the picture needs.
    BmpFile f;
    f.nWidth = 16384;
    f.nHeight = 16384;
    f.nBitCount = 8;
    f.nCompression = BI_RLE8;
    f.palette = {0xFFFFFF};
    f.pixels = {2, 0, 0, 1};
    TakeLargestPixelRequest();
    std::vector<std::uint8_t> file = WriteBmp(f);
    HBITMAP hbm = DecodeBytes(file, PixelOffset(f), nullptr);
    ASSERT_TRUE(hbm);
    EXPECT_EQ(TakeLargestPixelRequest(), std::size_t(1) << 30);
    hbm = HBITMAP();

    f.nWidth = 16385;
    file = WriteBmp(f);
    EXPECT_FALSE(DecodeBytes(file, PixelOffset(f), nullptr));
    EXPECT_EQ(TakeLargestPixelRequest(), 0u);
}

TEST(Decode, UncompressedRowsMustLieInsideTheData) {
    // 3 x 2 at 24 bits: rows of 9 bytes padded to 12; the last row's padding may be missing.
    Pixels colours = Colours(3, 2);
    BmpFile f;
    f.nWidth = 3;
    f.nHeight = 2;
    f.pixels = PackRows(colours, 3, 2, 24);
    f.pixels.resize(12 + 9);
    auto picture = Decode(f);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->pixels, colours);
    f.pixels.resize(12 + 8);
    EXPECT_FALSE(Decode(f));
    f.pixels.clear();
    EXPECT_FALSE(Decode(f));
}

TEST(Decode, RefusesAFortyByteBitfieldsHeaderWithoutItsMasks) {
    BmpFile f;
    f.nBitCount = 16;
    f.nCompression = BI_BITFIELDS;
    f.bMasks = true;
    f.masks = {0xF800, 0x07E0, 0x001F};
    f.pixels = PackRows({0}, 1, 1, 16);
    std::vector<std::uint8_t> file = WriteBmp(f);
    EXPECT_FALSE(DecodeBytes(file, PixelOffset(f), nullptr, 40 + 11));
    EXPECT_TRUE(DecodeBytes(file, PixelOffset(f), nullptr, 40 + 12));
}

// --- run-length data ----------------------------------------------------------------------

struct RleCase {
    const char* pName;
    int nBitCount;
    int nWidth;
    int nHeight;
    std::vector<std::uint8_t> stream;
    Pixels expected;  // top row first
    // Qt reads the same colours where we draw one (a stream cut inside an absolute run it
    // refuses altogether).
    bool bQtAgrees = true;
};

class RunLength : public testing::TestWithParam<RleCase> {};

TEST_P(RunLength, DecodesAsTheEscapesSay) {
    const RleCase& c = GetParam();
    BmpFile f;
    f.nWidth = c.nWidth;
    f.nHeight = c.nHeight;
    f.nBitCount = std::uint16_t(c.nBitCount);
    f.nCompression = c.nBitCount == 8 ? BI_RLE8 : BI_RLE4;
    f.palette = {0x000000, 0x111111, 0x222222, 0x333333, 0x444444};
    f.nClrUsed = 5;
    f.pixels = c.stream;
    auto picture = Decode(f);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->pixels, c.expected);
    if (c.nBitCount == 8 && c.bQtAgrees) {
        ExpectQtAgreesWhereDrawn(f, picture->pixels);
    }
}

constexpr std::uint32_t A = 0x111111, B = 0x222222, C = 0x333333, D = 0x444444;

INSTANTIATE_TEST_SUITE_P(
    Decode, RunLength,
    testing::Values(
        // Bottom row first; each row ends with an end of line.
        RleCase{"rows", 8, 3, 2, {3, 1, 0, 0, 2, 2, 1, 3, 0, 0, 0, 1}, {B, B, C, A, A, A}},
        // A run past the row's end is clipped; the next row is not touched.
        RleCase{"run_clipped", 8, 3, 2, {5, 1, 0, 0, 1, 2, 0, 1}, {B, 0, 0, A, A, A}},
        // The picture starts black; the end of the bitmap leaves the rest black.
        RleCase{"starts_black", 8, 3, 2, {1, 3, 0, 1, 3, 3}, {0, 0, 0, C, 0, 0}},
        // Delta: right 1 and up 1.
        RleCase{"delta", 8, 3, 2, {1, 1, 0, 2, 1, 1, 1, 2, 0, 1}, {0, 0, B, A, 0, 0}},
        // The same on rows wide enough for the decoder's groups of four pixels.
        RleCase{"delta_wide", 8, 8, 1, {1, 1, 0, 2, 3, 0, 1, 2, 0, 1}, {A, 0, 0, 0, B, 0, 0, 0}},
        RleCase{"eol_wide",
                8,
                8,
                2,
                {1, 1, 0, 0, 1, 2, 0, 1},
                {B, 0, 0, 0, 0, 0, 0, 0, A, 0, 0, 0, 0, 0, 0, 0}},
        RleCase{"absolute_then_delta_wide",
                8,
                9,
                1,
                {0, 3, 1, 2, 3, 0, 0, 2, 2, 0, 1, 4, 0, 1},
                {A, B, C, 0, 0, D, 0, 0, 0}},
        // A delta that leaves the picture ends the decoding.
        RleCase{"delta_leaves_up", 8, 3, 2, {1, 1, 0, 2, 0, 2, 1, 2, 0, 1}, {0, 0, 0, A, 0, 0}},
        RleCase{"delta_leaves_right", 8, 3, 2, {1, 1, 0, 2, 3, 0, 1, 2}, {0, 0, 0, A, 0, 0}},
        // Absolute run of 3 then its pad byte, then an encoded run.
        RleCase{"absolute_pad", 8, 4, 1, {0, 3, 1, 2, 3, 0xAA, 1, 4, 0, 1}, {A, B, C, D}},
        // An absolute run past the row's end consumes all its bytes.
        RleCase{"absolute_clipped", 8, 2, 2, {0, 3, 1, 2, 3, 0, 0, 0, 2, 4}, {D, D, A, B}},
        // A stream that ends early keeps what was decoded.
        RleCase{"early_end", 8, 3, 2, {2, 1, 0, 0, 1}, {0, 0, 0, A, A, 0}},
        RleCase{"early_end_in_absolute", 8, 4, 1, {0, 4, 1, 2}, {A, B, 0, 0}, false},
        // An end of line on the top row ends the decoding.
        RleCase{"eol_past_top", 8, 1, 1, {1, 1, 0, 0, 1, 2}, {A}},
        // RLE4: encoded runs alternate the two nibbles.
        RleCase{"rle4_runs", 4, 5, 1, {5, 0x12, 0, 1}, {A, B, A, B, A}},
        // RLE4 absolute run of 3 nibbles: 2 bytes, already even.
        RleCase{"rle4_absolute_odd", 4, 4, 1, {0, 3, 0x12, 0x30, 1, 0x40, 0, 1}, {A, B, C, D}},
        // RLE4 absolute run of 5 nibbles: 3 bytes and a pad byte.
        RleCase{"rle4_absolute_pad",
                4,
                6,
                1,
                {0, 5, 0x12, 0x34, 0x10, 0xFF, 1, 0x20},
                {A, B, C, D, A, B}}),
    [](const auto& info) { return std::string(info.param.pName); });

// --- bounds -------------------------------------------------------------------------------

TEST(Decode, NeverReadsPastTheBytesItIsGiven) {
    // Every fixture with its data cut at every length, and its info block cut at every length:
    // each buffer ends at an inaccessible page, so a read past it would crash the test.
    std::vector<BmpFile> fixtures;
    fixtures.push_back(Indexed(1, 9, 3, Indices(9, 3, 2)));
    fixtures.push_back(Indexed(4, 7, 3, Indices(7, 3, 16)));
    fixtures.push_back(Indexed(8, 5, 3, Indices(5, 3, 16)));
    BmpFile rgb = Rgb24(5, 3);
    rgb.pixels = PackRows(Colours(5, 3), 5, 3, 24);
    fixtures.push_back(rgb);
    BmpFile rgb16 = rgb;
    rgb16.nBitCount = 16;
    rgb16.nCompression = BI_BITFIELDS;
    rgb16.bMasks = true;
    rgb16.masks = {0xF800, 0x07E0, 0x001F};
    rgb16.pixels = PackRows(Indices(5, 3, 16), 5, 3, 16);
    fixtures.push_back(rgb16);
    BmpFile rle8 = Indexed(8, 9, 4, Indices(9, 4, 16));
    rle8.nCompression = BI_RLE8;
    rle8.pixels = EncodeRle8(Indices(9, 4, 16), 9, 4);
    fixtures.push_back(rle8);
    BmpFile rle4 = Indexed(4, 9, 4, Indices(9, 4, 16));
    rle4.nCompression = BI_RLE4;
    rle4.pixels = EncodeRle4(Indices(9, 4, 16), 9, 4);
    fixtures.push_back(rle4);
    for (const BmpFile& f : fixtures) {
        std::vector<std::uint8_t> file = WriteBmp(f);
        std::size_t nOffset = PixelOffset(f);
        for (std::size_t n = nOffset; n <= file.size(); ++n) {
            std::vector<std::uint8_t> cut(file.begin(), file.begin() + std::ptrdiff_t(n));
            DecodeBytes(cut, nOffset, nullptr);
        }
        for (std::size_t nInfo = 0; nInfo <= nOffset - 14; ++nInfo) {
            DecodeBytes(file, nOffset, nullptr, nInfo);
        }
    }
    SUCCEED();
}

// --- shallow screens ----------------------------------------------------------------------

TEST(Decode, AShallowScreenKeepsTheColoursItCanShow) {
    BmpFile f;
    f.nWidth = 2;
    f.pixels = PackRows({0xFF8307, 0x0F0F0F}, 2, 1, 24);
    struct Case {
        int nDepth;
        Pixels expected;
    };
    // 5-6-5: 0x83 -> 32 of 63 -> 130, 0x07 -> 0 of 31, 0x0F -> 1 of 31 -> 8, 3 of 63 -> 12.
    // 5-5-5: 0x83 -> 16 of 31 -> 132.
    for (const Case& c : {Case{16, {0xFF8200, 0x080C08}}, Case{15, {0xFF8400, 0x080808}},
                          Case{24, {0xFF8307, 0x0F0F0F}}}) {
        DeviceContext dc;
        dc.nBitsPixel = c.nDepth;
        auto picture = Decode(f, &dc);
        ASSERT_TRUE(picture) << c.nDepth;
        EXPECT_EQ(picture->pixels, c.expected) << c.nDepth;
        EXPECT_EQ(picture->nBitsPixel, c.nDepth >= 24 ? 32 : c.nDepth);
    }
}

// The screen's masks, as the window layer reads them from the display, decide how many bits of
// each channel a device bitmap keeps, whatever order the channels stand in; masks wider than 8
// bits and a colour-mapped screen (no masks) keep every colour.
TEST(Decode, TheScreensMasksDecideTheChannelsKept) {
    BmpFile f;
    f.nWidth = 2;
    f.pixels = PackRows({0xFF8307, 0x0F0F0F}, 2, 1, 24);
    struct Case {
        const char* pName;
        int nDepth;
        DWORD dwRed, dwGreen, dwBlue;
        Pixels expected;
    };
    // 4 bits: 0x83 -> 8 of 15 -> 136. 3 bits: 0x83 -> 4 of 7 -> 146; 2 bits: 0x07 -> 0 of 3.
    const Case cases[] = {
        {"5-6-5", 16, 0xF800, 0x07E0, 0x001F, {0xFF8200, 0x080C08}},
        {"5-6-5, blue high", 16, 0x001F, 0x07E0, 0xF800, {0xFF8200, 0x080C08}},
        {"5-5-5", 15, 0x7C00, 0x03E0, 0x001F, {0xFF8400, 0x080808}},
        {"4-4-4", 12, 0x0F00, 0x00F0, 0x000F, {0xFF8800, 0x000000}},
        {"3-3-2", 8, 0xE0, 0x1C, 0x03, {0xFF9200, 0x000000}},
        {"8-8-8", 24, 0xFF0000, 0x00FF00, 0x0000FF, {0xFF8307, 0x0F0F0F}},
        {"10-10-10", 30, 0x3FF00000, 0x000FFC00, 0x000003FF, {0xFF8307, 0x0F0F0F}},
        {"a colour map", 8, 0, 0, 0, {0xFF8307, 0x0F0F0F}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pName);
        SetScreenFormat(c.nDepth, c.dwRed, c.dwGreen, c.dwBlue);
        auto picture = Decode(f);
        ScreenDC hDC;
        const int nDepth = HDC(hDC)->nBitsPixel;
        SetScreenBitsPerPixel(32);
        ASSERT_TRUE(picture);
        EXPECT_EQ(picture->pixels, c.expected);
        EXPECT_EQ(nDepth, c.nDepth) << "the screen's context reports the depth";
    }
    // Back to the common format of the depth once a depth alone is set.
    SetScreenFormat(8, 0xE0, 0x1C, 0x03);
    SetScreenBitsPerPixel(16);
    EXPECT_EQ(GetScreenChannelBits(), (ChannelBits{5, 6, 5}));
    SetScreenBitsPerPixel(32);
    EXPECT_EQ(GetScreenChannelBits(), (ChannelBits{8, 8, 8}));
}

TEST(Decode, TakesTheScreensDepthWithoutAContext) {
    BmpFile f;
    f.pixels = PackRows({0xFF8307}, 1, 1, 24);
    SetScreenBitsPerPixel(16);
    auto picture = Decode(f);
    SetScreenBitsPerPixel(32);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->pixels[0], 0xFF8200u);
    EXPECT_EQ(picture->nBitsPixel, 16);
}

TEST(Decode, NeedsCbmInitAndAgreeingHeaders) {
    BmpFile f;
    f.pixels = PackRows({0x123456}, 1, 1, 24);
    std::vector<std::uint8_t> file = WriteBmp(f);
    BITMAPINFOHEADER bmih{};
    std::memcpy(&bmih, file.data() + 14, 40);
    const std::uint8_t* pBits = file.data() + 54;
    EXPECT_TRUE(
        CreateDIBitmap(nullptr, &bmih, CBM_INIT, pBits, 4, file.data() + 14, 40, DIB_RGB_COLORS));
    EXPECT_FALSE(CreateDIBitmap(nullptr, &bmih, 0, pBits, 4, file.data() + 14, 40, DIB_RGB_COLORS));
    EXPECT_FALSE(
        CreateDIBitmap(nullptr, nullptr, CBM_INIT, pBits, 4, file.data() + 14, 40, DIB_RGB_COLORS));
    bmih.biWidth = 2;
    EXPECT_FALSE(
        CreateDIBitmap(nullptr, &bmih, CBM_INIT, pBits, 4, file.data() + 14, 40, DIB_RGB_COLORS));
}

}  // namespace

namespace {

// Large device bitmaps reuse the memory of freed ones; run-length data must still start black.
TEST(Decode, RunLengthDataStartsBlackInReusedMemory) {
    const int nSide = 600;  // well over a MiB of pixels: memory of the kind kept for reuse
    for (int nRound = 0; nRound < 3; ++nRound) {
        BmpFile white;
        white.nWidth = nSide;
        white.nHeight = nSide;
        white.pixels.assign(std::size_t(nSide) * nSide * 3, 0xFF);
        ASSERT_TRUE(Decode(white));
        BmpFile rle;
        rle.nWidth = nSide;
        rle.nHeight = nSide;
        rle.nBitCount = 8;
        rle.nCompression = BI_RLE8;
        rle.palette = {0xFFFFFF};
        rle.pixels = {1, 0, 0, 1};  // one white pixel, then the end of the bitmap
        auto picture = Decode(rle);
        ASSERT_TRUE(picture);
        Pixels expected(std::size_t(nSide) * nSide, 0);
        expected[std::size_t(nSide - 1) * nSide] = 0xFFFFFF;  // bottom-left
        EXPECT_EQ(picture->pixels, expected) << nRound;
    }
}

}  // namespace

namespace {

// RLE8 and RLE4 as the rules say them, a pixel at a time: the oracle for the decoders' block
// writes. In RLE4 an encoded run alternates its byte's two nibbles, and an absolute run takes
// nibbles high first; either kind of absolute run is padded to whole 16-bit words.
Pixels ReferenceRle(const std::vector<std::uint8_t>& s, int nWidth, int nHeight,
                    const std::vector<std::uint32_t>& table, int nPixelBits) {
    auto colour = [&](unsigned v) { return v < table.size() ? table[v] : 0u; };
    // Pixel k of a run whose bytes start at p (encoded: the one byte repeated).
    auto index = [&](const std::uint8_t* p, int k, bool bEncoded) {
        if (nPixelBits == 8) {
            return unsigned(bEncoded ? p[0] : p[k]);
        }
        std::uint8_t b = bEncoded ? p[0] : p[k / 2];
        return k % 2 == 0 ? unsigned(b >> 4) : unsigned(b & 15);
    };
    Pixels bottomUp(std::size_t(nWidth) * std::size_t(nHeight), 0);
    auto put = [&](int x, int y, std::uint32_t c) {
        bottomUp[std::size_t(y) * std::size_t(nWidth) + std::size_t(x)] = c;
    };
    int x = 0, y = 0;
    std::size_t i = 0;
    bool bDone = false;
    while (!bDone && i + 2 <= s.size()) {
        int nCount = s[i], nValue = s[i + 1];
        i += 2;
        if (nCount > 0) {
            for (int k = 0; k < nCount && x < nWidth; ++k) {
                put(x++, y, colour(index(&s[i - 1], k, true)));
            }
        } else if (nValue == 0) {
            x = 0;
            bDone = ++y >= nHeight;
        } else if (nValue == 1) {
            bDone = true;
        } else if (nValue == 2) {
            if (i + 2 > s.size()) {
                break;
            }
            int nx = x + s[i], ny = y + s[i + 1];
            i += 2;
            bDone = nx > nWidth || ny >= nHeight;
            x = nx;
            y = ny;
        } else {
            for (int k = 0; k < nValue; ++k) {
                std::size_t nByte = i + std::size_t(nPixelBits == 8 ? k : k / 2);
                if (nByte >= s.size()) {
                    bDone = true;
                    break;
                }
                if (x < nWidth) {
                    put(x++, y, colour(index(&s[i], k, false)));
                }
            }
            std::size_t nBytes =
                nPixelBits == 8 ? std::size_t(nValue) : std::size_t(nValue + 1) / 2;
            i += nBytes + (nBytes & 1);
        }
    }
    Pixels topDown;
    for (int r = nHeight - 1; r >= 0; --r) {
        auto pRow = bottomUp.begin() + std::ptrdiff_t(r) * nWidth;
        topDown.insert(topDown.end(), pRow, pRow + nWidth);
    }
    return topDown;
}

// 200 colours: indices past them give black.
std::vector<std::uint32_t> DistinctTable() {
    std::vector<std::uint32_t> table;
    for (std::uint32_t k = 0; k < 200; ++k) {
        table.push_back(0x010000 * (k + 1) + 0x000100 * (255 - k) + 0x37);
    }
    return table;
}

// Decodes RLE8 or RLE4 data (nPixelBits 8 or 4) with the colour table on memory that an earlier,
// white picture of the same size left dirty, and on fresh memory, against the reference.
void ExpectRleAsReference(const std::vector<std::uint8_t>& stream, int nWidth, int nHeight,
                          int nPixelBits, const std::vector<std::uint32_t>& table) {
    BmpFile f;
    f.nWidth = nWidth;
    f.nHeight = nHeight;
    f.nBitCount = std::uint16_t(nPixelBits);
    f.nCompression = nPixelBits == 8 ? BI_RLE8 : BI_RLE4;
    f.palette = table;
    f.nClrUsed = std::uint32_t(f.palette.size());
    f.pixels = stream;
    Pixels expected = ReferenceRle(stream, nWidth, nHeight, f.palette, nPixelBits);
    for (bool bDirty : {false, true}) {
        ReleaseCachedPixelMemory();
        if (bDirty) {
            BmpFile white;
            white.nWidth = nWidth;
            white.nHeight = nHeight;
            white.pixels.assign(std::size_t(nWidth * 3 + 3) / 4 * 4 * std::size_t(nHeight), 0xFF);
            ASSERT_TRUE(Decode(white));
        }
        auto picture = Decode(f);
        ASSERT_TRUE(picture);
        ASSERT_EQ(picture->pixels, expected) << (bDirty ? "reused memory" : "fresh memory");
    }
}

void ExpectRle8AsReference(const std::vector<std::uint8_t>& stream, int nWidth, int nHeight) {
    ExpectRleAsReference(stream, nWidth, nHeight, 8, DistinctTable());
}

// Every run length from 1 to 300 (longer than 255: two runs) at every start from 0 to 35 in a
// row of 320, encoded and absolute, each followed by a short run and the end of the line, so
// that the pixels a block write puts past a run are written over, or clipped at the row's end.
TEST(Decode, Rle8RunsOfEveryLengthAtEveryStartAgreeWithTheReference) {
    const int nWidth = 320, nStarts = 36, nLengths = 300;
    std::vector<std::uint8_t> s;
    int nRows = 0;
    for (bool bAbsolute : {false, true}) {
        for (int nLength = 1; nLength <= nLengths; ++nLength) {
            for (int nStart = 0; nStart < nStarts; ++nStart) {
                if (nStart > 0) {
                    s.insert(s.end(), {std::uint8_t(nStart), std::uint8_t(nLength % 200)});
                }
                for (int nLeft = nLength; nLeft > 0;) {
                    int n = std::min(nLeft, 255);
                    if (bAbsolute && n >= 3) {
                        s.insert(s.end(), {0, std::uint8_t(n)});
                        for (int k = 0; k < n; ++k) {
                            s.push_back(std::uint8_t((nStart * 7 + k * 13) % 256));
                        }
                        if (n % 2) {
                            s.push_back(0xEE);
                        }
                    } else {
                        s.insert(s.end(), {std::uint8_t(n), std::uint8_t((nLength + n) % 256)});
                    }
                    nLeft -= n;
                }
                s.insert(s.end(), {2, 199, 0, 0});
                ++nRows;
            }
        }
    }
    s.insert(s.end(), {0, 1});
    ExpectRle8AsReference(s, nWidth, nRows);
}

// A run-length stream of random tokens (encoded and absolute runs of any length, ends of line,
// deltas, the end of the bitmap, stray bytes) for a picture of about the case's size, cut at a
// random length half the time. nPixelBits: 8 or 4, the size of an absolute run's pixels.
struct RandomRleCase {
    int nWidth = 0;
    int nHeight = 0;
    std::vector<std::uint8_t> stream;
};

class RandomRleStreams {
public:
    explicit RandomRleStreams(std::uint32_t nSeed) : m_nSeed(nSeed) {}

    RandomRleCase Next(int nCase, int nPixelBits) {
        RandomRleCase c;
        c.nWidth = 1 + int(Below(nCase % 3 == 0 ? 700 : 90));
        c.nHeight = 1 + int(Below(nCase % 3 == 0 ? 500 : 8));
        std::vector<std::uint8_t>& s = c.stream;
        int nTokens = int(Below(nCase % 3 == 0 ? 4000 : 60));
        for (int t = 0; t < nTokens; ++t) {
            std::uint32_t nKind = Below(100);
            if (nKind < 45) {
                s.push_back(std::uint8_t(1 + Below(nKind < 5 ? 255 : 40)));
                s.push_back(std::uint8_t(Below(256)));
            } else if (nKind < 75) {
                std::uint32_t n = 3 + Below(nKind < 50 ? 253 : 30);
                s.insert(s.end(), {0, std::uint8_t(n)});
                std::uint32_t nBytes = nPixelBits == 8 ? n : (n + 1) / 2;
                for (std::uint32_t k = 0; k < nBytes + (nBytes & 1); ++k) {
                    s.push_back(std::uint8_t(Below(256)));
                }
            } else if (nKind < 88) {
                s.insert(s.end(), {0, 0});
            } else if (nKind < 97) {
                s.insert(s.end(), {0, 2, std::uint8_t(Below(40)), std::uint8_t(Below(3))});
            } else if (nKind < 98) {
                s.insert(s.end(), {0, 1});
            } else {
                s.push_back(std::uint8_t(Below(256)));
            }
        }
        if (!s.empty() && Below(2) == 0) {
            s.resize(Below(std::uint32_t(s.size())));
        }
        return c;
    }

private:
    std::uint32_t Below(std::uint32_t nBound) {
        m_nSeed = m_nSeed * 1664525 + 1013904223;
        return (m_nSeed >> 8) % nBound;
    }

    std::uint32_t m_nSeed;
};

// Random streams of every token on small pictures, cut at random lengths.
TEST(Decode, Rle8RandomStreamsAgreeWithTheReference) {
    RandomRleStreams streams(2026);
    for (int nCase = 0; nCase < 300; ++nCase) {
        RandomRleCase c = streams.Next(nCase, 8);
        SCOPED_TRACE(nCase);
        ExpectRle8AsReference(c.stream, c.nWidth, c.nHeight);
    }
}

// Random RLE4 streams of every token on small and large pictures, cut at random lengths, on
// fresh memory and on memory that an earlier white picture left dirty: the decoder writes
// forward only and must leave every pixel it skips black.
TEST(Decode, Rle4RandomStreamsAgreeWithTheReference) {
    RandomRleStreams streams(4242);
    // 12 colours: indices 12 to 15 give black.
    std::vector<std::uint32_t> table = DistinctTable();
    table.resize(12);
    for (int nCase = 0; nCase < 200; ++nCase) {
        RandomRleCase c = streams.Next(nCase, 4);
        SCOPED_TRACE(nCase);
        ExpectRleAsReference(c.stream, c.nWidth, c.nHeight, 4, table);
    }
}

}  // namespace
