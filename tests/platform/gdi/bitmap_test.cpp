// DIB sections, GetDIBits, SetDIBitsToDevice, GetObject and palettes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/gdi/bitmap.h"
#include "platform/gdi/bitmap_memory.h"
#include "platform/gdi/dc.h"

namespace {

// A positive height means a bottom-up image: the first row in memory is the picture's lowest. At
// 32 bits a pixel, rows need no padding, so a row is exactly nWidth * 4 bytes.
BITMAPINFO Info32(LONG nWidth, LONG nHeight) {
    BITMAPINFO bmi{};
    bmi.bmiHeader = BITMAPINFOHEADER{40, nWidth, nHeight, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    return bmi;
}

// A section whose pixel at memory row r, column x is 0x00RRCC00 | (r << 8 | x) made unique.
HBITMAP Section(LONG nWidth, LONG nHeight, std::uint32_t** ppBits) {
    BITMAPINFO bmi = Info32(nWidth, nHeight);
    void* pBits = nullptr;
    HBITMAP hbm = CreateDIBSection(nullptr, &bmi, DIB_RGB_COLORS, &pBits, nullptr, 0);
    *ppBits = static_cast<std::uint32_t*>(pBits);
    if (hbm) {
        // Row 2, column 1 gets 0x100201. Values stay distinct while a row has at most 256 pixels,
        // so a misplaced pixel shows up in a comparison.
        for (LONG r = 0; r < nHeight; ++r) {
            for (LONG x = 0; x < nWidth; ++x) {
                (*ppBits)[r * nWidth + x] = std::uint32_t(0x100000 + r * 256 + x);
            }
        }
    }
    // The pixels belong to the section, so a caller keeps the handle for as long as it uses
    // *ppBits.
    return hbm;
}

TEST(DibSection, IsPixelMemoryOfTheGivenSize) {
    BITMAPINFO bmi = Info32(3, 2);
    void* pBits = reinterpret_cast<void*>(1);
    HBITMAP hbm = CreateDIBSection(nullptr, &bmi, DIB_RGB_COLORS, &pBits, nullptr, 0);
    ASSERT_TRUE(hbm);
    ASSERT_NE(pBits, nullptr);
    std::fill_n(static_cast<std::uint32_t*>(pBits), 6, 0x123456u);
    BITMAP bm{};
    EXPECT_EQ(GetObject(hbm, sizeof bm, &bm), int(sizeof bm));
    EXPECT_EQ(bm.bmWidth, 3);
    EXPECT_EQ(bm.bmHeight, 2);
    // 3 pixels of 4 bytes each, with no padding.
    EXPECT_EQ(bm.bmWidthBytes, 12);
    EXPECT_EQ(bm.bmBitsPixel, 32);
    EXPECT_EQ(bm.bmPlanes, 1);
    EXPECT_EQ(bm.bmBits, pBits);
}

TEST(DibSection, RefusesWhatItCannotMake) {
    struct Case {
        BITMAPINFO bmi;
        void* hSection;
    };
    BITMAPINFO b24 = Info32(2, 2);
    b24.bmiHeader.biBitCount = 24;
    BITMAPINFO rle = Info32(2, 2);
    rle.bmiHeader.biCompression = BI_RLE8;
    int nSection = 0;
    // Each case spoils one thing in an otherwise good request. In 16385 x 16384 both sides are
    // below the refused 32768, so it is the product, 268451840 pixels, that is too large.
    for (const Case& c :
         {Case{Info32(0, 1), nullptr}, Case{Info32(1, 0), nullptr}, Case{Info32(1, -1), nullptr},
          Case{Info32(32768, 1), nullptr}, Case{Info32(16385, 16384), nullptr}, Case{b24, nullptr},
          Case{rle, nullptr}, Case{Info32(1, 1), &nSection}}) {
        // Starts non-null, so the null seen afterwards must have been stored by the failing call.
        void* pBits = reinterpret_cast<void*>(1);
        EXPECT_FALSE(CreateDIBSection(nullptr, &c.bmi, DIB_RGB_COLORS, &pBits, c.hSection, 0));
        EXPECT_EQ(pBits, nullptr);
    }
}

TEST(GetObject, FailsForANullHandleOrASmallBuffer) {
    BITMAP bm{};
    EXPECT_EQ(GetObject(HBITMAP(), sizeof bm, &bm), 0);
    std::uint32_t* pBits;
    HBITMAP hbm = Section(2, 2, &pBits);
    // One byte short is refused outright rather than filled in part.
    EXPECT_EQ(GetObject(hbm, sizeof bm - 1, &bm), 0);
    EXPECT_EQ(GetObject(hbm, sizeof bm, nullptr), 0);
}

TEST(GetDIBits, CopiesTheScanLinesAskedFor) {
    std::uint32_t* pSource;
    HBITMAP hbm = Section(3, 4, &pSource);
    BITMAPINFO bmi = Info32(3, 4);
    std::vector<std::uint32_t> out(12, 0xDEAD);
    ScreenDC hDC;
    EXPECT_EQ(GetDIBits(hDC, hbm, 0, 4, out.data(), &bmi, DIB_RGB_COLORS), 4);
    // Source and target are both bottom-up, so all 12 pixels (48 bytes) match in memory order
    // without flipping.
    EXPECT_EQ(std::memcmp(out.data(), pSource, 48), 0);
    // Lines 1 and 2 land at the start of the buffer; a count past the top is cut.
    std::fill(out.begin(), out.end(), 0xDEAD);
    EXPECT_EQ(GetDIBits(hDC, hbm, 1, 2, out.data(), &bmi, DIB_RGB_COLORS), 2);
    EXPECT_EQ(std::memcmp(out.data(), pSource + 3, 24), 0);
    EXPECT_EQ(out[6], 0xDEADu);
    EXPECT_EQ(GetDIBits(hDC, hbm, 3, 9, out.data(), &bmi, DIB_RGB_COLORS), 1);
    EXPECT_EQ(GetDIBits(hDC, hbm, 4, 1, out.data(), &bmi, DIB_RGB_COLORS), 0);
    BITMAPINFO wrongWidth = Info32(2, 4);
    // A width other than the bitmap's is refused, not cropped or scaled.
    EXPECT_EQ(GetDIBits(hDC, hbm, 0, 4, out.data(), &wrongWidth, DIB_RGB_COLORS), 0);
    EXPECT_EQ(GetDIBits(hDC, HBITMAP(), 0, 4, out.data(), &bmi, DIB_RGB_COLORS), 0);
}

// --- drawing ------------------------------------------------------------------------------

struct Surface {
    // The stride is counted in pixels, not bytes, and may exceed the width.
    LONG nWidth, nHeight, nStride;
    std::vector<std::uint32_t> pixels;
    DeviceContext dc;

    Surface(LONG w, LONG h, LONG stride)
        : nWidth(w), nHeight(h), nStride(stride), pixels(std::size_t(stride) * h, 0xEEEEEE) {
        // The context draws straight into the vector's memory, so pixels must not be resized
        // afterwards, and a copied Surface would still draw into the first one's pixels.
        dc = MakeMemoryDC(pixels.data(), w, h, stride);
    }
    // Row 0 is the top of the surface; the caller keeps x and y in range.
    std::uint32_t At(LONG x, LONG y) const { return pixels[std::size_t(y * nStride + x)]; }
};

// The source pixel shown at image point (x, y) of a w x h section made by Section().
std::uint32_t SourceAt(LONG nHeight, LONG x, LONG y) {
    // Flips y, since image rows count from the top and memory rows from the bottom: with height 4,
    // point (1, 1) is memory row 2, giving 0x100201.
    return std::uint32_t(0x100000 + (nHeight - 1 - y) * 256 + x);
}

TEST(SetDIBitsToDevice, DrawsTheWholeImageUnscaled) {
    std::uint32_t* pBits;
    HBITMAP hbm = Section(3, 2, &pBits);
    BITMAPINFO bmi = Info32(3, 2);
    // The stride is one more than the width, so every row ends in a pixel outside the surface. The
    // loop below runs to 7 to see that it stays untouched.
    Surface s(6, 5, 7);
    EXPECT_EQ(SetDIBitsToDevice(&s.dc, 2, 1, 3, 2, 0, 0, 0, 2, pBits, &bmi, DIB_RGB_COLORS), 2);
    for (LONG y = 0; y < 5; ++y) {
        for (LONG x = 0; x < 7; ++x) {
            bool bInside = x >= 2 && x < 5 && y >= 1 && y < 3;
            EXPECT_EQ(s.pixels[std::size_t(y * 7 + x)],
                      bInside ? SourceAt(2, x - 2, y - 1) : 0xEEEEEEu)
                << x << "," << y;
        }
    }
}

TEST(SetDIBitsToDevice, ClipsToTheSurfaceTheClipAndTheOrigin) {
    std::uint32_t* pBits;
    HBITMAP hbm = Section(4, 4, &pBits);
    BITMAPINFO bmi = Info32(4, 4);
    struct Case {
        const char* pName;
        POINT ptOrigin;
        RECT rcClip;
        int x, y;
    };
    // In the first case surface pixel (0, 0) shows image point (2, 1), which is 0x100202. In the
    // last, pixel (0, 1) is logical (10, 21), so image point (1, 0), which is 0x100301.
    for (const Case& c : {Case{"left_top_outside", {0, 0}, {0, 0, 3, 3}, -2, -1},
                          Case{"right_bottom_outside", {0, 0}, {0, 0, 3, 3}, 1, 2},
                          Case{"clip_rect", {0, 0}, {1, 1, 2, 3}, 0, 0},
                          Case{"origin", {10, 20}, {10, 20, 13, 23}, 9, 21}}) {
        Surface s(3, 3, 3);
        s.dc.ptOrigin = c.ptOrigin;
        // The clip is in logical coordinates, like the destination, so the origin case shifts it
        // by (10, 20) to cover the whole surface.
        s.dc.rcClip = c.rcClip;
        SetDIBitsToDevice(&s.dc, c.x, c.y, 4, 4, 0, 0, 0, 4, pBits, &bmi, DIB_RGB_COLORS);
        for (LONG y = 0; y < 3; ++y) {
            for (LONG x = 0; x < 3; ++x) {
                LONG lx = x + c.ptOrigin.x, ly = y + c.ptOrigin.y;  // logical point
                LONG ix = lx - c.x, iy = ly - c.y;                  // image point
                bool bDrawn = ix >= 0 && ix < 4 && iy >= 0 && iy < 4 && lx >= c.rcClip.left &&
                              lx < c.rcClip.right && ly >= c.rcClip.top && ly < c.rcClip.bottom;
                EXPECT_EQ(s.At(x, y), bDrawn ? SourceAt(4, ix, iy) : 0xEEEEEEu)
                    << c.pName << " " << x << "," << y;
            }
        }
    }
}

TEST(SetDIBitsToDevice, DrawsAPartOfTheSourceAndOnlyTheScanLinesGiven) {
    std::uint32_t* pBits;
    HBITMAP hbm = Section(4, 4, &pBits);
    BITMAPINFO bmi = Info32(4, 4);
    // A 2 x 2 part whose lower-left corner is source point (1, 1): image rows 1 and 2 from the
    // top, columns 1 and 2.
    Surface s(2, 2, 2);
    EXPECT_EQ(SetDIBitsToDevice(&s.dc, 0, 0, 2, 2, 1, 1, 0, 4, pBits, &bmi, DIB_RGB_COLORS), 2);
    EXPECT_EQ(s.At(0, 0), SourceAt(4, 1, 1));
    EXPECT_EQ(s.At(1, 1), SourceAt(4, 2, 2));
    // Only scan lines 2 and 3 (the image's top two rows) are given: the rest is not drawn.
    Surface t(4, 4, 4);
    // The buffer begins at the first line given, so two lines of 4 pixels are skipped. The result
    // counts the lines drawn, not the height asked for.
    EXPECT_EQ(SetDIBitsToDevice(&t.dc, 0, 0, 4, 4, 0, 0, 2, 2, pBits + 8, &bmi, DIB_RGB_COLORS), 2);
    EXPECT_EQ(t.At(3, 0), SourceAt(4, 3, 0));
    EXPECT_EQ(t.At(0, 1), SourceAt(4, 0, 1));
    EXPECT_EQ(t.At(0, 2), 0xEEEEEEu);
}

TEST(SetDIBitsToDevice, DrawsNothingOnTheScreensContext) {
    std::uint32_t* pBits;
    HBITMAP hbm = Section(2, 2, &pBits);
    BITMAPINFO bmi = Info32(2, 2);
    ScreenDC hDC;
    // The screen's context has no pixel memory to draw into, so no lines are reported.
    EXPECT_EQ(SetDIBitsToDevice(hDC, 0, 0, 2, 2, 0, 0, 0, 2, pBits, &bmi, DIB_RGB_COLORS), 0);
}

// --- contexts and palettes ----------------------------------------------------------------

TEST(ScreenContext, ReportsTheScreensDepth) {
    EXPECT_EQ(GetScreenBitsPerPixel(), 32);
    SetScreenBitsPerPixel(16);
    HDC hDC = GetDC(GetDesktopWindow());
    EXPECT_EQ(hDC->nBitsPixel, 16);
    EXPECT_EQ(hDC->pBits, nullptr);
    EXPECT_EQ(ReleaseDC(GetDesktopWindow(), hDC), 1);
    // The depth is shared by the whole process, so it is put back for tests that expect 32.
    SetScreenBitsPerPixel(32);
}

TEST(Palette, IsMadeSelectedAndRealised) {
    auto pLog = AllocLogPalette(3);
    pLog->palVersion = 0x300;
    pLog->palNumEntries = 3;
    for (int i = 0; i < 3; ++i) {
        pLog->palPalEntry[i] = PALETTEENTRY{BYTE(i), BYTE(10 + i), BYTE(20 + i), 0};
    }
    HPALETTE hpal = CreatePalette(pLog.get());
    ASSERT_TRUE(hpal);
    // Without a buffer the call answers with the number of entries.
    EXPECT_EQ(GetPaletteEntries(hpal, 0, 0, nullptr), 3u);
    PALETTEENTRY entries[3]{};
    // From entry 1 only two remain, so 5 is cut to 2, and entries[1] holds palette entry 2.
    EXPECT_EQ(GetPaletteEntries(hpal, 1, 5, entries), 2u);
    EXPECT_EQ(entries[1].peRed, 2);
    EXPECT_EQ(entries[1].peBlue, 22);

    ScreenDC hDC;
    EXPECT_EQ(RealizePalette(hDC), 0u);
    EXPECT_EQ(SelectPalette(hDC, hpal.get(), FALSE), nullptr);
    EXPECT_EQ(RealizePalette(hDC), 3u);
    // Selecting returns the palette it replaces. This one is taken out of the context before it is
    // deleted.
    EXPECT_EQ(SelectPalette(hDC, nullptr, FALSE), hpal.get());

    EXPECT_EQ(DeleteObject(hpal), TRUE);
    EXPECT_FALSE(hpal);
    // Deleting emptied the handle, so a second delete fails harmlessly instead of freeing twice.
    EXPECT_EQ(DeleteObject(hpal), FALSE);

    pLog->palVersion = 0x200;
    EXPECT_FALSE(CreatePalette(pLog.get()));
    // Made valid again, so that the zero count alone causes the next refusal.
    pLog->palVersion = 0x300;
    pLog->palNumEntries = 0;
    EXPECT_FALSE(CreatePalette(pLog.get()));
}

}  // namespace

// Freed large blocks come back for the next picture: a PNG's four (pixels and opacity, twice)
// all, but never more than two and a half times the largest block's worth.
TEST(PixelMemoryKept, FourBlocksOfAPictureWithOpacityAreKeptButNotThreeLargeOnes) {
    constexpr std::size_t kPixels = std::size_t(4) << 20, kAlpha = std::size_t(1) << 20;
    auto allFromKept = [](const std::vector<std::size_t>& sizes) {
        // Blocks kept from earlier work would be counted too, so start with none.
        ReleaseCachedPixelMemory();
        {
            // The inner scope frees all the blocks together before any is asked for again.
            std::vector<PixelMemory> blocks;
            for (std::size_t n : sizes) {
                blocks.push_back(PixelMemory::Allocate(n, PixelMemory::Init::Any));
            }
        }
        // Memory kept for reuse is handed out as it stands; fresh pages are known to be zero.
        std::vector<PixelMemory> again;
        // The new blocks stay alive in the vector while counting, so one kept block cannot be
        // handed out and counted twice.
        int nKept = 0;
        for (std::size_t n : sizes) {
            again.push_back(PixelMemory::Allocate(n, PixelMemory::Init::Any));
            nKept += again.back() && !again.back().IsZeroed();
        }
        return nKept;
    };
    // These add up to 10 MiB, exactly two and a half times 4 MiB. Three large blocks would be 12
    // MiB, so one is let go.
    EXPECT_EQ(allFromKept({kPixels, kAlpha, kPixels, kAlpha}), 4);
    EXPECT_EQ(allFromKept({kPixels, kPixels, kPixels}), 2);
    ReleaseCachedPixelMemory();
}
