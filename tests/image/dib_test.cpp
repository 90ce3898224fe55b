// DIB: the 32-bit image in a DIB section.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "image/ddb.h"
#include "image/dib.h"
#include "support/bmp_writer.h"
#include "support/decoded_image.h"

namespace {

// Takes a DIB through its states: empty, filled by Create or CreateFromDDB, emptied by Destroy or
// by a Create that fails, and drawn to a surface. Source bitmaps come from DeviceBitmap, which
// sends colours through the BMP writer and DDB::CreateFromMemory, so the tests that use it depend
// on the loader too. Colours go in top row first, while m_pBits holds the bottom row first.
// IsEmpty is the shared measure of the empty state.
bool IsEmpty(const DIB& dib) {
    BITMAPINFO zero{};
    return !dib.m_hBitmap && dib.m_pBits == nullptr && dib.m_nWidth == 0 && dib.m_nHeight == 0 &&
           std::memcmp(&dib.m_bmi, &zero, sizeof zero) == 0;
}

// Colours are 0xRRGGBB, as a 24-bit file has no fourth byte. The check is an EXPECT because a
// fatal ASSERT needs a function returning void; after a failed load the caller's own ASSERT has to
// stop the test.
HBITMAP DeviceBitmap(const std::vector<std::uint32_t>& colours, int nWidth, int nHeight) {
    BmpFile f;
    f.nWidth = nWidth;
    f.nHeight = nHeight;
    f.pixels = PackRows(colours, nWidth, nHeight, 24);
    std::vector<std::uint8_t> file = WriteBmp(f);
    DDB ddb;
    EXPECT_TRUE(ddb.CreateFromMemory(file.data(), file.size()));
    return std::move(ddb.m_hBitmap);
}

TEST(Dib, StartsEmpty) {
    DIB dib;
    EXPECT_TRUE(IsEmpty(dib));
}

TEST(Dib, CreateMakesABottomUpThirtyTwoBitSection) {
    DIB dib;
    ASSERT_TRUE(dib.Create(5, 3));
    EXPECT_TRUE(dib.m_hBitmap);
    EXPECT_NE(dib.m_pBits, nullptr);
    EXPECT_EQ(dib.m_nWidth, 5);
    EXPECT_EQ(dib.m_nHeight, 3);
    const BITMAPINFOHEADER& h = dib.m_bmi.bmiHeader;
    // The image size is 5 pixels * 4 bytes * 3 rows = 60, with no row padding at 32 bits. The
    // positive height is what marks the rows as bottom-up.
    BITMAPINFOHEADER expected{40, 5, 3, 1, 32, BI_RGB, 60, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(&h, &expected, sizeof h), 0);
    // The four bytes are added as int, so the sum is 0 only when each of them is 0.
    EXPECT_EQ(dib.m_bmi.bmiColors[0].rgbBlue + dib.m_bmi.bmiColors[0].rgbGreen +
                  dib.m_bmi.bmiColors[0].rgbRed + dib.m_bmi.bmiColors[0].rgbReserved,
              0);
    EXPECT_TRUE(dib.Destroy());
    EXPECT_TRUE(IsEmpty(dib));
    EXPECT_TRUE(dib.Destroy());
}

TEST(Dib, ACreateThatFailsLeavesItEmpty) {
    // 40000 x 1 needs only 160000 bytes, so it must fail for its width; 20000 x 20000 has shorter
    // sides but would need 1600000000 bytes. A negative height is refused, not taken as a top-down
    // image.
    for (auto [nWidth, nHeight] : {std::pair{0, 0}, std::pair{-4, 2}, std::pair{2, -4},
                                   std::pair{40000, 1}, std::pair{20000, 20000}}) {
        DIB dib;
        // Starts from a valid image, since a DIB that was empty already could not show that the
        // failing call drops the old one.
        ASSERT_TRUE(dib.Create(2, 2));
        EXPECT_FALSE(dib.Create(nWidth, nHeight)) << nWidth << "x" << nHeight;
        EXPECT_TRUE(IsEmpty(dib)) << nWidth << "x" << nHeight;
    }
}

TEST(Dib, TheTopLeftPixelOfAThreeByTwoImageIsElementThree) {
    const std::uint32_t tl = 0x112233, tm = 0x445566, tr = 0x778899, bl = 0xAABBCC, bm = 0xDDEEFF,
                        br = 0x010203;
    HBITMAP hbm = DeviceBitmap({tl, tm, tr, bl, bm, br}, 3, 2);
    DIB dib;
    ASSERT_TRUE(dib.CreateFromDDB(hbm));
    ASSERT_EQ(dib.m_nWidth, 3);
    ASSERT_EQ(dib.m_nHeight, 2);
    // Pixel (x, y), counted from the top, is element (height - 1 - y) * width + x, so the top-left
    // one is (2 - 1 - 0) * 3 + 0 = 3.
    EXPECT_EQ(dib.m_pBits[0], bl);
    EXPECT_EQ(dib.m_pBits[1], bm);
    EXPECT_EQ(dib.m_pBits[2], br);
    EXPECT_EQ(dib.m_pBits[3], tl);
    EXPECT_EQ(dib.m_pBits[4], tm);
    EXPECT_EQ(dib.m_pBits[5], tr);
    // The bytes in memory: blue, green, red, 0.
    const auto* pBytes = reinterpret_cast<const std::uint8_t*>(dib.m_pBits + 3);
    EXPECT_EQ(pBytes[0], 0x33);
    EXPECT_EQ(pBytes[1], 0x22);
    EXPECT_EQ(pBytes[2], 0x11);
    EXPECT_EQ(pBytes[3], 0);
}

TEST(Dib, ACreateFromDdbThatFailsAtGetObjectLeavesTheOldImage) {
    HBITMAP hbm = DeviceBitmap({1, 2, 3, 4}, 2, 2);
    DIB dib;
    ASSERT_TRUE(dib.CreateFromDDB(hbm));
    std::uint32_t* pBits = dib.m_pBits;
    BITMAPINFO bmi = dib.m_bmi;
    // Unlike a failing Create, this must give up before the old section is touched: the same
    // pointer, header and pixels have to remain.
    EXPECT_FALSE(dib.CreateFromDDB(HBITMAP()));
    EXPECT_EQ(dib.m_pBits, pBits);
    EXPECT_EQ(dib.m_nWidth, 2);
    EXPECT_EQ(dib.m_nHeight, 2);
    EXPECT_EQ(std::memcmp(&dib.m_bmi, &bmi, sizeof bmi), 0);
    EXPECT_EQ(FromDib(dib).pixels, (std::vector<std::uint32_t>{1, 2, 3, 4}));
}

TEST(Dib, ACreateFromDdbReplacesTheOldImage) {
    HBITMAP first = DeviceBitmap({1, 2, 3, 4}, 2, 2);
    HBITMAP second = DeviceBitmap({5, 6, 7}, 3, 1);
    DIB dib;
    ASSERT_TRUE(dib.CreateFromDDB(first));
    ASSERT_TRUE(dib.CreateFromDDB(second));
    EXPECT_EQ(dib.m_nWidth, 3);
    EXPECT_EQ(dib.m_nHeight, 1);
    EXPECT_EQ(FromDib(dib).pixels, (std::vector<std::uint32_t>{5, 6, 7}));
}

TEST(Dib, CopyFromDdbOnAnEmptyDibDoesNothing) {
    HBITMAP hbm = DeviceBitmap({1}, 1, 1);
    DIB dib;
    dib.CopyFromDDB(hbm);
    EXPECT_TRUE(IsEmpty(dib));
}

TEST(Dib, DrawPutsTheImageWithItsTopLeftCornerAtThePoint) {
    HBITMAP hbm = DeviceBitmap({1, 2, 3, 4, 5, 6}, 3, 2);
    DIB dib;
    ASSERT_TRUE(dib.CreateFromDDB(hbm));
    // 0xEE marks the pixels that Draw must leave alone.
    std::vector<std::uint32_t> surface(5 * 4, 0xEE);
    DeviceContext dc = MakeMemoryDC(surface.data(), 5, 4, 5);
    EXPECT_EQ(dib.Draw(&dc, 1, 2), 2);
    std::vector<std::uint32_t> expected(5 * 4, 0xEE);
    // Surface index is y * 5 + x. The image covers columns 1 to 3 of rows 2 and 3, so columns 0
    // and 4 show any write beside it.
    expected[2 * 5 + 1] = 1;
    expected[2 * 5 + 2] = 2;
    expected[2 * 5 + 3] = 3;
    expected[3 * 5 + 1] = 4;
    expected[3 * 5 + 2] = 5;
    expected[3 * 5 + 3] = 6;
    EXPECT_EQ(surface, expected);
}

// Large sections and device bitmaps reuse the memory of freed ones: a load shows only its own
// picture, also where run-length data leaves pixels out.
TEST(Dib, ALoadInReusedMemoryShowsOnlyItsOwnPicture) {
    const int nSide = 600;  // well over a MiB of pixels: memory of the kind kept for reuse
    // Later rounds can receive memory that earlier ones freed, which a single round might not.
    for (int nRound = 0; nRound < 3; ++nRound) {
        BmpFile white;
        white.nWidth = nSide;
        white.nHeight = nSide;
        // A row of 600 * 3 = 1800 bytes is already a multiple of 4 and needs no padding. White is
        // used because any leftover of it differs from the expected 0.
        white.pixels.assign(std::size_t(nSide) * nSide * 3, 0xFF);
        ASSERT_TRUE(DecodeBmpBytes(WriteBmp(white)));
        BmpFile rle;
        rle.nWidth = nSide;
        rle.nHeight = nSide;
        rle.nBitCount = 8;
        rle.nCompression = BI_RLE8;
        rle.palette = {0x00FF00};
        rle.nClrUsed = 1;
        rle.pixels = {1, 0, 0, 1};  // one green pixel, then the end of the bitmap
        auto image = DecodeBmpBytes(WriteBmp(rle));
        ASSERT_TRUE(image);
        std::vector<std::uint32_t> expected(std::size_t(nSide) * nSide, 0);
        // Run-length data starts at the bottom row, which is row 599 here. The other 359999 pixels
        // are not named by the file and must read 0.
        expected[std::size_t(nSide - 1) * nSide] = 0x00FF00;  // bottom-left
        EXPECT_EQ(image->pixels, expected) << nRound;
    }
}

}  // namespace
