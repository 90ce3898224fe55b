// PNG pictures: the same 32-bit picture as a BMP, with the pixels below half alpha shown in a
// key colour the picture does not otherwise show, the opacity kept beside, and broken or
// oversized files refused without reading past the file or allocating for the claimed size.
#include <gtest/gtest.h>

#include <vector>

#include "image/alloc_watch.h"
#include "image/ddb.h"
#include "image/dib.h"
#include "platform/gdi/bitmap_memory.h"
#include "platform/gdi/dc.h"
#include "platform/gdi/pixel_color.h"
#include "region/region_builder.h"
#include "support/decoded_image.h"
#include "support/guarded_buffer.h"
#include "support/png_writer.h"

namespace {

// Builds small PNG files in memory, loads them and compares colours, opacity and refusals with
// values written out in each test. Rgba makes a file from 0xAARRGGBB values and Decode returns
// 0xRRGGBB pixels, top row first, with the opacity plane beside them. Tests of refusals, regions
// and drawing use DDB and DIB directly, because they need the load result or the bitmap itself.
// The screen depth and the record of the largest pixel request outlive a single load, so the tests
// that use them restore or clear them.
constexpr std::uint32_t kMagenta = 0xFF00FF;

// A w x h RGBA picture from 0xAARRGGBB values, top row first.
std::vector<std::uint8_t> Rgba(std::uint32_t w, std::uint32_t h,
                               const std::vector<std::uint32_t>& argb, bool bInterlaced = false) {
    PngFile png;
    png.nWidth = w;
    png.nHeight = h;
    png.nColorType = 6;
    png.bInterlaced = bInterlaced;
    png.samples = RgbaSamples(argb);
    return WritePng(png);
}

// The guarded copy makes a read past the last byte fault instead of passing unnoticed. A refused
// file gives an empty optional, so callers assert the result before they use it.
std::optional<DecodedImage> Decode(const std::vector<std::uint8_t>& bytes) {
    GuardedBuffer file(bytes);
    return DecodePictureBytes(file.data(), file.size());
}

TEST(PngPicture, PixelsBelowHalfAlphaShowTheKeyAndTheRestTheirOwnColour) {
    // 127 is below one half, 128 is not.
    const std::vector<std::uint32_t> argb = {0x00123456, 0x7F00FF00, 0x80102030,
                                             0xFF0000FF, 0xFE445566, 0x01FFFFFF};
    // Interlacing changes only the order in which the file stores the pixels, so both forms must
    // decode alike.
    for (bool bInterlaced : {false, true}) {
        SCOPED_TRACE(bInterlaced ? "interlaced" : "not interlaced");
        const auto ours = Decode(Rgba(3, 2, argb, bInterlaced));
        ASSERT_TRUE(ours);
        EXPECT_EQ(ours->pixels, (std::vector<std::uint32_t>{kMagenta, kMagenta, 0x102030, 0x0000FF,
                                                            0x445566, kMagenta}));
        // The plane keeps the file's own alpha even where the colour was replaced by the key: the
        // second pixel shows magenta but stays 0x7F.
        EXPECT_EQ(ours->alpha, (std::vector<std::uint8_t>{0x00, 0x7F, 0x80, 0xFF, 0xFE, 0x01}));
    }
}

TEST(PngPicture, WhenAShownPixelIsMagentaTheKeyIsTheLowestColourNoShownPixelHas) {
    // Black and 0x000001 are shown, 0x000002 is only under a transparent pixel.
    const auto ours =
        Decode(Rgba(5, 1, {0xFFFF00FF, 0xFF000000, 0x80000001, 0x00000002, 0x7FFF00FF}));
    ASSERT_TRUE(ours);
    // The last pixel is magenta itself, but its alpha 0x7F is below half, so it takes the new key
    // 0x000002. Left as it was, it would look the same as the first pixel, which is shown.
    EXPECT_EQ(ours->pixels,
              (std::vector<std::uint32_t>{kMagenta, 0x000000, 0x000001, 0x000002, 0x000002}));
}

TEST(PngPicture, WithoutTransparentPixelsMagentaStaysAndAnOpaquePictureHasNoOpacity) {
    const auto opaque = Decode(Rgba(2, 1, {0xFFFF00FF, 0xFF010203}));
    ASSERT_TRUE(opaque);
    EXPECT_EQ(opaque->pixels, (std::vector<std::uint32_t>{kMagenta, 0x010203}));
    EXPECT_TRUE(opaque->alpha.empty());
    // Alpha 0xC0 is above half, so no pixel needs a key, yet the picture is not opaque and must
    // keep its plane.
    const auto soft = Decode(Rgba(2, 1, {0xC0FF00FF, 0xFF010203}));
    ASSERT_TRUE(soft);
    EXPECT_EQ(soft->pixels, (std::vector<std::uint32_t>{kMagenta, 0x010203}));
    EXPECT_EQ(soft->alpha, (std::vector<std::uint8_t>{0xC0, 0xFF}));
}

TEST(PngPicture, SixteenBitChannelsAreRoundedAndTheirAlphaHalvesWhereEightBitsDo) {
    PngFile png;
    png.nWidth = 3;
    png.nHeight = 1;
    png.nBitDepth = 16;
    png.nColorType = 6;
    // 511 / 257 is 1.99: rounded 2, cut 1. Alpha 32767 is below half, 32768 is not.
    png.samples = {511, 0x7F7F, 65535, 32768, 0, 0, 0, 32767, 65535, 65535, 65535, 65535};
    const auto ours = Decode(WritePng(png));
    ASSERT_TRUE(ours);
    // 0x7F7F is 127 * 257, so green is exactly 0x7F, and 65535 / 257 gives 0xFF.
    EXPECT_EQ(ours->pixels, (std::vector<std::uint32_t>{0x027FFF, kMagenta, 0xFFFFFF}));
    // 32768 / 257 is 127.502 and rounds to 128, while 32767 / 257 is 127.498 and rounds to 127.
    // Testing the rounded value against 128 therefore splits the pixels where the 16-bit half
    // does.
    EXPECT_EQ(ours->alpha, (std::vector<std::uint8_t>{128, 127, 255}));
}

TEST(PngPicture, PaletteTransparencyAppliesToTheEntriesItCoversOnly) {
    // Four pixels fill half a byte, one byte, two bytes and four bytes at these depths, so
    // unpacking is covered with and without spare bits. Only indices 0 and 1 are used, as one bit
    // holds no more.
    for (int nDepth : {1, 2, 4, 8}) {
        SCOPED_TRACE(nDepth);
        PngFile png;
        png.nWidth = 4;
        png.nHeight = 1;
        png.nBitDepth = std::uint8_t(nDepth);
        png.nColorType = 3;
        png.palette = {0x112233, 0x445566};
        png.trns = {0x00};  // entry 0 transparent, entry 1 opaque
        png.samples = {0, 1, 1, 0};
        const auto ours = Decode(WritePng(png));
        ASSERT_TRUE(ours);
        EXPECT_EQ(ours->pixels,
                  (std::vector<std::uint32_t>{kMagenta, 0x445566, 0x445566, kMagenta}));
        EXPECT_EQ(ours->alpha, (std::vector<std::uint8_t>{0, 255, 255, 0}));
    }
}

TEST(PngPicture, AnUnusedMagentaPaletteEntryLeavesTheKeyMagenta) {
    PngFile png;
    png.nWidth = 2;
    png.nHeight = 1;
    png.nColorType = 3;
    // No sample names entry 2 at first: the key must depend on the colours of the pixels, not on
    // those listed in the palette.
    png.palette = {0x000000, 0x808080, kMagenta};
    png.trns = {0x00};
    png.samples = {0, 1};
    auto ours = Decode(WritePng(png));
    ASSERT_TRUE(ours);
    EXPECT_EQ(ours->pixels, (std::vector<std::uint32_t>{kMagenta, 0x808080}));
    // Used, the entry takes magenta and the transparent pixels the lowest free colour.
    png.samples = {0, 2};
    ours = Decode(WritePng(png));
    ASSERT_TRUE(ours);
    // Black is entry 0's own colour, but only a transparent pixel uses it, so it counts as free
    // and becomes the key.
    EXPECT_EQ(ours->pixels, (std::vector<std::uint32_t>{0x000000, kMagenta}));
}

TEST(PngPicture, GreyAndColourKeysOfTrnsBecomeTransparent) {
    PngFile grey;
    grey.nWidth = 2;
    grey.nHeight = 1;
    grey.nColorType = 0;
    grey.samples = {7, 9};
    // A tRNS key takes two bytes per channel, high byte first, even for 8-bit samples: {0, 7} is
    // grey 7, and the six bytes below are the colour 4, 5, 6.
    grey.trns = {0, 7};
    auto ours = Decode(WritePng(grey));
    ASSERT_TRUE(ours);
    EXPECT_EQ(ours->pixels, (std::vector<std::uint32_t>{kMagenta, 0x090909}));
    PngFile rgb;
    rgb.nWidth = 2;
    rgb.nHeight = 1;
    rgb.nColorType = 2;
    rgb.samples = {1, 2, 3, 4, 5, 6};
    rgb.trns = {0, 4, 0, 5, 0, 6};
    ours = Decode(WritePng(rgb));
    ASSERT_TRUE(ours);
    EXPECT_EQ(ours->pixels, (std::vector<std::uint32_t>{0x010203, kMagenta}));
}

TEST(PngPicture, OnAShallowScreenTheKeyIsAColourTheScreenShowsAndNoShownPixelHas) {
    // 0xF803F8 shows as magenta on a 5-6-5 screen, so magenta cannot be the key there.
    SetScreenBitsPerPixel(16);
    // In 5-6-5 both 0xF803F8 and magenta become red 31, green 0, blue 31, because the low bits of
    // each channel are dropped.
    const auto ours = Decode(Rgba(3, 1, {0xFFF803F8, 0xFF000000, 0x00123456}));
    // Set back before the first ASSERT, which would leave the test on failure and let later tests
    // run at 16 bits.
    SetScreenBitsPerPixel(32);
    ASSERT_TRUE(ours);
    EXPECT_EQ(ours->pixels[0], kMagenta);
    EXPECT_EQ(ours->pixels[1], 0x000000u);
    // The lowest 5-6-5 colour after black: blue's lowest step.
    EXPECT_EQ(ours->pixels[2], 0x000008u);
}

TEST(PngPicture, TheKeyedRegionOfATransparentPixelIsThePixelsOfHalfAlphaOrMore) {
    const auto bytes = Rgba(4, 2,
                            {0x00000000, 0xFF102030, 0x80405060, 0x7F708090, 0xFFFF00FF, 0x10FFFFFF,
                             0xFF102030, 0x00000000});
    DDB ddb;
    ASSERT_TRUE(ddb.CreateFromMemory(bytes.data(), bytes.size()));
    DIB dib;
    ASSERT_TRUE(dib.CreateFromDDB(ddb.m_hBitmap));
    // The last row in memory is the top one, so this is element (2 - 1) * 4 = 4, the top-left
    // pixel. Its alpha is 0, so its colour is the key; magenta is shown in the second row, so that
    // key is not magenta.
    const COLORREF crKey = ColorOfPixel(dib.m_pBits[std::size_t(dib.m_nHeight - 1) * 4]);
    HRGN hRgn = CreateRegionFromDIB(dib, crKey);
    ASSERT_TRUE(hRgn);
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 4; ++x) {
            // The alphas are 00, FF, 80, 7F in the top row and FF, 10, FF, 00 below, which leaves
            // columns 1 and 2, then 0 and 2.
            const bool bShown = (y == 0 && (x == 1 || x == 2)) || (y == 1 && (x == 0 || x == 2));
            EXPECT_EQ(PtInRegion(hRgn, x, y) != FALSE, bShown) << x << "," << y;
        }
    }
}

TEST(PngPicture, AHeaderBeyondThePictureLimitsIsRefusedBeforeAnythingLargeIsAllocated) {
    struct Case {
        std::uint32_t w, h;
    };
    // The first two cases have one side too long. 16385 x 16385 has shorter sides but 268468225
    // pixels, while the 32767 x 8192 used further down, with 268427264, is still taken. 0x7FFFFFFF
    // is the largest side a PNG header may state.
    for (const Case c : {Case{32768, 1}, Case{1, 32768}, Case{16385, 16385}, Case{0x7FFFFFFF, 2}}) {
        SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h));
        const auto bytes = WritePngHeaderOnly(c.w, c.h, 16, 6);
        // Clears the record of earlier loads, so that the check below sees this load alone.
        TakeLargestPixelRequest();
        AllocWatch watch;
        DDB ddb;
        const BitmapLoadResult result = ddb.CreateFromMemoryChecked(bytes.data(), bytes.size());
        EXPECT_EQ(result.refusal, BitmapRefusal::PngTooLarge);
        EXPECT_FALSE(ddb.m_hBitmap);
        // The size from the header is reported even though the picture is refused.
        EXPECT_EQ(ddb.m_nWidth, LONG(c.w));
        EXPECT_EQ(ddb.m_nHeight, LONG(c.h));
        EXPECT_EQ(TakeLargestPixelRequest(), 0u);
        // A single row of 32768 pixels with four 16-bit channels would already take 262144 bytes.
        EXPECT_LT(watch.Largest(), 4096u);
    }
    // At the limits the header is taken, but a few bytes of image data cannot inflate to its
    // rows: that is said, also before anything large is allocated.
    const auto bytes = WritePngHeaderOnly(32767, 8192, 8, 0);
    TakeLargestPixelRequest();
    DDB ddb;
    const BitmapLoadResult result = ddb.CreateFromMemoryChecked(bytes.data(), bytes.size());
    EXPECT_EQ(result.refusal, BitmapRefusal::PngNotDecoded);
    EXPECT_NE(result.sDetail.find("too little image data"), std::string::npos) << result.sDetail;
    EXPECT_EQ(TakeLargestPixelRequest(), 0u);
}

TEST(PngPicture, AFileCutAnywhereIsRefusedWithoutReadingPastItsEnd) {
    std::vector<std::uint32_t> argb;
    for (int i = 0; i < 64; ++i) {
        // Alpha is 4 * i, from 0 to 252 without a carry, so the picture has pixels on both sides
        // of half alpha.
        argb.push_back(std::uint32_t(i) * 0x04030201u);
    }
    const auto whole = Rgba(8, 8, argb);
    // The whole file must decode first, or the refusals below would prove nothing about the cuts.
    ASSERT_TRUE(Decode(whole));
    // Cut before the end of the IDAT chunk: every such cut is refused (IEND alone may go).
    for (std::size_t n = 0; n + 12 < whole.size(); ++n) {
        const std::vector<std::uint8_t> cut(whole.begin(), whole.begin() + std::ptrdiff_t(n));
        GuardedBuffer file(cut);
        DDB ddb;
        const BitmapLoadResult result = ddb.CreateFromMemoryChecked(file.data(), file.size());
        EXPECT_FALSE(result.Ok()) << "cut at " << n;
        EXPECT_FALSE(ddb.m_hBitmap);
    }
}

TEST(PngPicture, ADamagedChecksumOrAnUnknownCriticalChunkIsRefused) {
    const auto whole = Rgba(2, 2, {0xFF000000, 0xFFFFFFFF, 0x00000000, 0x80808080});
    auto damaged = whole;
    damaged[damaged.size() - 13] ^= 1;  // the IDAT checksum's last byte
    DDB ddb;
    BitmapLoadResult result = ddb.CreateFromMemoryChecked(damaged.data(), damaged.size());
    EXPECT_EQ(result.refusal, BitmapRefusal::PngNotDecoded);
    EXPECT_NE(result.sDetail.find("CRC"), std::string::npos) << result.sDetail;

    std::vector<std::uint8_t> critical(whole.begin(), whole.begin() + 33);  // signature, IHDR
    // A capital first letter marks a chunk as critical, so a decoder that does not know it may not
    // skip it.
    AppendChunk(critical, "ABCD", {1, 2, 3});
    critical.insert(critical.end(), whole.begin() + 33, whole.end());
    DDB ddb2;
    result = ddb2.CreateFromMemoryChecked(critical.data(), critical.size());
    EXPECT_EQ(result.refusal, BitmapRefusal::PngNotDecoded);
    EXPECT_FALSE(result.sDetail.empty());
}

TEST(PngPicture, DrawGivesTheOpacityToASurfaceThatKeepsItAndOnlyColoursToOneThatDoesNot) {
    const auto bytes = Rgba(2, 1, {0x40FF0000, 0xFF00FF00});
    DDB ddb;
    ASSERT_TRUE(ddb.CreateFromMemory(bytes.data(), bytes.size()));
    DIB dib;
    ASSERT_TRUE(dib.CreateFromDDB(ddb.m_hBitmap));
    ASSERT_NE(dib.m_pAlpha, nullptr);

    std::uint32_t pixels[4] = {};
    // The 9s show which entries Draw leaves alone.
    BYTE alpha[4] = {9, 9, 9, 9};
    DeviceContext dc = MakeMemoryDC(pixels, 4, 1, 4);
    // The surface keeps opacity only through this plane; dcOpaque below is given none.
    dc.pAlpha = alpha;
    dc.nAlphaStride = 4;
    dib.Draw(&dc, 1, 0);
    // The pixel of alpha 0x40 arrives as the plain key colour, not blended with the 0 beneath it;
    // its opacity goes to the plane.
    EXPECT_EQ(pixels[1], kMagenta);
    EXPECT_EQ(pixels[2], 0x00FF00u);
    EXPECT_EQ((std::vector<BYTE>(alpha, alpha + 4)), (std::vector<BYTE>{9, 0x40, 0xFF, 9}));

    std::uint32_t opaque[2] = {};
    DeviceContext dcOpaque = MakeMemoryDC(opaque, 2, 1, 2);
    dib.Draw(&dcOpaque, 0, 0);
    EXPECT_EQ(opaque[0], kMagenta);
    EXPECT_EQ(opaque[1], 0x00FF00u);

    // A BMP, or any opaque drawing, makes the pixels it covers opaque.
    DIB plain;
    ASSERT_TRUE(plain.Create(1, 1));
    plain.m_pBits[0] = 0x123456;
    // Entry 1 still holds 0x40 from the first Draw, so this call must come after it to show that a
    // DIB without opacity writes 0xFF and does not skip the plane.
    plain.Draw(&dc, 1, 0);
    EXPECT_EQ(alpha[1], 0xFF);
}

}  // namespace
