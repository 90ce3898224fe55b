// The region builder: the region of the non-key pixels, and the batches it hands over.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <set>

#include "image/dib.h"
#include "region/region_builder.h"
#include "support/pixel_oracle.h"

namespace {

// One call of the builder to ExtCreateRegion, as it was made.
struct Batch {
    // The byte length handed to ExtCreateRegion, kept apart from hdr.nCount, which counts
    // rectangles. A batch of 1 run and one of 2000 both come with 32032 here.
    DWORD nBytes = 0;
    RGNDATAHEADER hdr{};
    RectList rects;
};

// Filled by RecordingHook in call order, failed calls included. A test that builds again clears it
// first, or ExpectBatches would count the earlier build's batches too.
std::vector<Batch> g_batches;
// The numbering follows the size of g_batches, so clearing that vector starts it again from 0.
std::set<std::size_t> g_failing;  // calls (counted from 0) that give no region

// Stands in for ExtCreateRegion during a build. The call is recorded before the decision to fail
// it, so a batch that gives no region can still be checked; otherwise the arguments go on
// unchanged to the real function.
HRGN RecordingHook(const void* pXform, DWORD nCount, const void* pData) {
    Batch batch;
    batch.nBytes = nCount;
    std::memcpy(&batch.hdr, pData, sizeof batch.hdr);
    // Capped so that a wrong count cannot make the copy below run past a full record. The count
    // itself stays as it came in batch.hdr, where ExpectBatches compares it.
    batch.rects.resize(std::min<DWORD>(batch.hdr.nCount, MAX_RECTS));
    if (!batch.rects.empty()) {
        // The rectangles start right after the 32-byte header and take 16 bytes apiece, four
        // 32-bit coordinates.
        std::memcpy(batch.rects.data(), static_cast<const unsigned char*>(pData) + 32,
                    16 * batch.rects.size());
    }
    g_batches.push_back(batch);
    // The batch was just pushed, so its own number is the size less one: g_failing = {0} fails the
    // first call after a clear.
    if (g_failing.count(g_batches.size() - 1) != 0) {
        return nullptr;
    }
    return ExtCreateRegion(pXform, nCount, pData);
}

// The hook outlives a single test, so SetUp keeps the one it replaces and TearDown puts it back.
// The recordings are globals because the hook is a plain function with no object to write to.
class RegionBuilder : public ::testing::Test {
protected:
    void SetUp() override {
        g_batches.clear();
        g_failing.clear();
        m_pfnOld = SetExtCreateRegionHook(&RecordingHook);
    }
    void TearDown() override { SetExtCreateRegionHook(m_pfnOld); }

    ExtCreateRegionHook m_pfnOld = nullptr;
};

// A pixel as the image holds it: bytes blue, green, red, fourth.
std::uint32_t Pixel(BYTE r, BYTE g, BYTE b, BYTE fourth = 0) {
    // Written as bytes and then copied, so the order in memory holds whatever the host's byte
    // order. On a little-endian host Pixel(0x12, 0x34, 0x56) is 0x00123456.
    const BYTE bytes[4] = {b, g, r, fourth};
    std::uint32_t v;
    std::memcpy(&v, bytes, 4);
    return v;
}

// A COLORREF keeps red in its lowest byte, so this is 0x00563412 while the same colour as a pixel
// is 0x00123456. The builder has to swap red and blue before it compares.
const COLORREF kKey = RGB(0x12, 0x34, 0x56);
const std::uint32_t kKeyPixel = Pixel(0x12, 0x34, 0x56);
// One step of blue away from the key, so a comparison that is not exact would take ink for key.
const std::uint32_t kInk = Pixel(0x12, 0x34, 0x57);

// A bottom-up image addressed by column x and row y from the top.
struct Image {
    LONG nWidth;
    LONG nHeight;
    std::vector<std::uint32_t> bits;

    Image(LONG w, LONG h, std::uint32_t fill)
        : nWidth(w), nHeight(h), bits(std::size_t(w) * h, fill) {}
    // Turns a row counted from the top into the stored one: in an image 2 high, At(0, 0) is the
    // first pixel of stored row 1. Nothing checks the range, so callers stay inside the image.
    std::uint32_t& At(LONG x, LONG y) { return bits[std::size_t(nHeight - 1 - y) * nWidth + x]; }
};

// The runs in the order the builder hands them over, worked out pixel by pixel.
RectList ExpectedRuns(Image& img, std::uint32_t nKey) {
    RectList runs;
    // The stored rows begin at the bottom of the picture, so going from the highest y down follows
    // memory, as the builder does.
    for (LONG y = img.nHeight - 1; y >= 0; --y) {
        LONG nStart = -1;
        // Runs one step past the last column. There bInk is false without a pixel being read,
        // which closes a run that reaches the right edge.
        for (LONG x = 0; x <= img.nWidth; ++x) {
            bool bInk = x < img.nWidth && img.At(x, y) != nKey;
            if (bInk && nStart < 0) {
                nStart = x;
            } else if (!bInk && nStart >= 0) {
                runs.push_back(RECT{nStart, y, x, y + 1});
                nStart = -1;
            }
        }
    }
    return runs;
}

// The batches of the builder's order: every 2000 runs, then the final one, always.
void ExpectBatches(const RectList& runs, LONG nWidth, LONG nHeight) {
    std::vector<RectList> want;
    // With exactly 2000 runs this makes one full batch and leaves an empty final one; with 4001 it
    // makes two full ones and leaves a single run.
    for (std::size_t s = 0; s + MAX_RECTS <= runs.size(); s += MAX_RECTS) {
        want.emplace_back(runs.begin() + long(s), runs.begin() + long(s + MAX_RECTS));
    }
    std::size_t nRest = runs.size() % MAX_RECTS;
    want.emplace_back(runs.end() - long(nRest), runs.end());
    // Stops here on a mismatch, since the loop below indexes g_batches by the expected count.
    ASSERT_EQ(g_batches.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        const Batch& b = g_batches[i];
        // The full record, 32 + 16 * 2000 bytes, is announced however few rectangles are filled
        // in.
        EXPECT_EQ(b.nBytes, 32032u);
        EXPECT_EQ(b.hdr.dwSize, 32u);
        EXPECT_EQ(b.hdr.iType, 1u);
        EXPECT_EQ(b.hdr.nRgnSize, 0u);
        // The bounds are the sizes as passed in, not the extent of the runs, and negative sizes
        // appear unchanged.
        EXPECT_EQ(b.hdr.rcBound, (RECT{0, 0, nWidth, nHeight}));
        EXPECT_EQ(b.hdr.nCount, want[i].size()) << "batch " << i;
        EXPECT_EQ(b.rects, want[i]) << "batch " << i;
    }
}

// Checks the region in two ways: against the list of runs, and by asking PtInRegion about every
// pixel of the image.
void ExpectRegionOfImage(const HRGN& rgn, Image& img, std::uint32_t nKey) {
    ASSERT_TRUE(RegionIs(rgn, ExpectedRuns(img, nKey)));
    for (LONG y = 0; y < img.nHeight; ++y) {
        for (LONG x = 0; x < img.nWidth; ++x) {
            ASSERT_EQ(bool(PtInRegion(rgn, x, y)), img.At(x, y) != nKey) << x << "," << y;
        }
    }
}

// Rows of alternating ink and key pixels, ink first: (w + 1) / 2 runs a row.
Image Alternating(LONG w, LONG h) {
    Image img(w, h, kKeyPixel);
    for (LONG y = 0; y < h; ++y) {
        for (LONG x = 0; x < w; x += 2) {
            img.At(x, y) = kInk;
        }
    }
    return img;
}

struct BatchCase {
    const char* pName;
    LONG nWidth;
    LONG nHeight;
    std::size_t nRuns;
};

TEST_F(RegionBuilder, BatchesOfTwoThousandAndTheFinalFlush) {
    // In the 301 by 14 case 13 rows give 1963 runs, so the 2000th is the 37th run of the last row
    // scanned, and the flush falls inside that row.
    const BatchCase cases[] = {
        {"2000 runs in one row", 3999, 1, 2000},
        {"2000 runs ending a row", 400, 10, 2000},
        {"2000th run in the middle of a row", 301, 14, 151 * 14},
        {"4001 runs", 8001, 1, 4001},
        {"4001 runs over rows", 81, 98, 4001},  // 41 runs a row, the top row trimmed
        {"1999 runs", 3997, 1, 1999},
    };
    for (const BatchCase& c : cases) {
        SCOPED_TRACE(c.pName);
        g_batches.clear();
        Image img = Alternating(c.nWidth, c.nHeight);
        RectList runs = ExpectedRuns(img, kKeyPixel);
        // Each ink pixel of the top row is a run of its own: key out the surplus.
        for (LONG x = 0; runs.size() > c.nRuns && x < c.nWidth; x += 2) {
            // Keying out one ink pixel removes one run. In the 81 by 98 case 41 * 98 = 4018 runs
            // are 17 too many, so columns 0 to 32 of the top row lose their ink.
            img.At(x, 0) = kKeyPixel;
            runs = ExpectedRuns(img, kKeyPixel);
        }
        ASSERT_EQ(runs.size(), c.nRuns);
        HRGN rgn = CreateRegionFromBits(img.bits.data(), c.nWidth, c.nHeight, kKey);
        ExpectBatches(runs, c.nWidth, c.nHeight);
        ExpectRegionOfImage(rgn, img, kKeyPixel);
    }
}

TEST_F(RegionBuilder, TwoThousandRunsGiveTheFirstBatchsRegion) {
    Image img = Alternating(3999, 1);
    HRGN rgn = CreateRegionFromBits(img.bits.data(), 3999, 1, kKey);
    ASSERT_EQ(g_batches.size(), 2u);
    // The runs end exactly on a batch boundary, so the final flush carries no rectangle and must
    // leave the accumulated region as it was.
    EXPECT_EQ(g_batches[1].hdr.nCount, 0u);
    std::vector<unsigned char> record(32 + 16 * MAX_RECTS);
    RGNDATAHEADER hdr{32, 1, MAX_RECTS, 0, RECT{0, 0, 3999, 1}};
    std::memcpy(record.data(), &hdr, 32);
    std::memcpy(record.data() + 32, g_batches[0].rects.data(), 16 * MAX_RECTS);
    HRGN first = ExtCreateRegion(nullptr, DWORD(record.size()), record.data());
    EXPECT_TRUE(EqualRgn(rgn, first));
}

TEST_F(RegionBuilder, NoPixelsReadForEmptySizes) {
    const std::pair<LONG, LONG> sizes[] = {{0, 0},
                                           {0, 5},
                                           {5, 0},
                                           {-3, 4},
                                           {4, -3},
                                           {-1, -1},
                                           {INT32_MIN, INT32_MAX},
                                           {INT32_MAX, INT32_MIN}};
    for (auto [w, h] : sizes) {
        g_batches.clear();
        // The null pointer makes a read of pixels show up as a crash.
        HRGN rgn = CreateRegionFromBits(nullptr, w, h, kKey);
        ASSERT_TRUE(rgn) << w << "x" << h;
        EXPECT_TRUE(RegionIs(rgn, RectList{}));
        // One batch is still expected, with no rectangles and the sizes as given, for instance
        // bounds of {0, 0, -3, 4}.
        ExpectBatches({}, w, h);
    }
}

TEST_F(RegionBuilder, AllKeyAndNoKey) {
    Image all(7, 5, kKeyPixel);
    HRGN empty = CreateRegionFromBits(all.bits.data(), 7, 5, kKey);
    ASSERT_TRUE(empty);
    EXPECT_TRUE(GetRegionRects(empty).empty());
    ExpectBatches({}, 7, 5);

    g_batches.clear();
    Image none(7, 5, kInk);
    HRGN full = CreateRegionFromBits(none.bits.data(), 7, 5, kKey);
    RectList rows;
    for (LONG y = 4; y >= 0; --y) {
        rows.push_back(RECT{0, y, 7, y + 1});
    }
    ExpectBatches(rows, 7, 5);
    EXPECT_TRUE(RegionIs(full, {RECT{0, 0, 7, 5}}));
    // The builder hands over five rectangles, one a row; the region joins these equal, touching
    // rows into one.
    EXPECT_EQ(GetRegionRects(full).size(), 1u);
}

TEST_F(RegionBuilder, KeyInFirstAndLastColumn) {
    Image img(6, 2, kInk);
    img.At(0, 0) = kKeyPixel;
    img.At(5, 0) = kKeyPixel;
    img.At(5, 1) = kKeyPixel;
    HRGN rgn = CreateRegionFromBits(img.bits.data(), 6, 2, kKey);
    // The bottom row comes first: its ink covers columns 0 to 4, then the top row's covers columns
    // 1 to 4.
    ExpectBatches({RECT{0, 1, 5, 2}, RECT{1, 0, 5, 1}}, 6, 2);
    ExpectRegionOfImage(rgn, img, kKeyPixel);
}

TEST_F(RegionBuilder, WholePixelCompared) {
    // The same blue, green and red with a fourth byte: not the key.
    Image img(4, 1, kKeyPixel);
    img.At(2, 0) = Pixel(0x12, 0x34, 0x56, 0x01);
    HRGN rgn = CreateRegionFromBits(img.bits.data(), 4, 1, kKey);
    EXPECT_TRUE(RegionIs(rgn, {RECT{2, 0, 3, 1}}));

    // The colour's top byte plays no part.
    Image photo(9, 7, kInk);
    std::mt19937 rng(7);
    for (auto& px : photo.bits) {
        // These pixels differ from the key in red alone. A random red of 0x12 gives the key
        // itself, which does no harm because the expected runs are worked out from the finished
        // pixels.
        px = rng() % 3 == 0 ? kKeyPixel : Pixel(BYTE(rng()), 0x34, 0x56);
    }
    g_batches.clear();
    HRGN plain = CreateRegionFromBits(photo.bits.data(), 9, 7, kKey);
    // Copied, because the next build records into the same vector.
    std::vector<Batch> first = g_batches;
    g_batches.clear();
    HRGN topped = CreateRegionFromBits(photo.bits.data(), 9, 7, kKey | 0xFF000000u);
    EXPECT_TRUE(EqualRgn(plain, topped));
    ASSERT_EQ(first.size(), g_batches.size());
    EXPECT_EQ(first[0].rects, g_batches[0].rects);
    ExpectRegionOfImage(plain, photo, kKeyPixel);
}

TEST_F(RegionBuilder, RandomImages) {
    std::mt19937 rng(11);
    for (int i = 0; i < 150; ++i) {
        g_batches.clear();
        LONG w = LONG(rng() % 140) + 1;
        LONG h = LONG(rng() % 90) + 1;
        Image img(w, h, kInk);
        // A percentage from 0 to 99; at 0 the image holds no key pixel at all.
        unsigned nKeyShare = rng() % 100;
        for (auto& px : img.bits) {
            px = rng() % 100 < nKeyShare ? kKeyPixel : (rng() % 2 ? kInk : Pixel(1, 2, 3));
        }
        HRGN rgn = CreateRegionFromBits(img.bits.data(), w, h, kKey);
        ExpectBatches(ExpectedRuns(img, kKeyPixel), w, h);
        ExpectRegionOfImage(rgn, img, kKeyPixel);
    }
}

// Runs and key stretches of every length around the scan's blocks of eight pixels, starting
// at every offset, in rows whose widths are not multiples of eight.
TEST_F(RegionBuilder, StretchesOfEveryLength) {
    const LONG kLengths[] = {1, 2, 7, 8, 9, 15, 16, 17, 24, 31};
    for (LONG w : {1, 7, 8, 9, 23, 64, 77}) {
        for (LONG nShift = 0; nShift < 10; ++nShift) {
            g_batches.clear();
            Image img(w, 10, kInk);
            for (LONG y = 0; y < 10; ++y) {
                LONG x = 0;
                bool bKey = (y + nShift) % 2 == 0;
                // The row and shift choose where in the length table a row starts. For y = 0,
                // nShift = 0 and a width of 23 the row is 1 key, 2 ink, 7 key and 8 ink pixels,
                // then a key stretch of 9 cut to 5 by the edge.
                for (LONG i = y + nShift; x < w; ++i) {
                    LONG n = kLengths[i % std::size(kLengths)];
                    for (LONG k = 0; k < n && x < w; ++k, ++x) {
                        img.At(x, y) = bKey ? kKeyPixel : kInk;
                    }
                    bKey = !bKey;
                }
            }
            HRGN rgn = CreateRegionFromBits(img.bits.data(), w, 10, kKey);
            ExpectBatches(ExpectedRuns(img, kKeyPixel), w, 10);
            ExpectRegionOfImage(rgn, img, kKeyPixel);
        }
    }
}

// A batch whose region cannot be made is dropped; the next one starts the accumulated region.
TEST_F(RegionBuilder, BatchesThatGiveNoRegionAreDropped) {
    Image img = Alternating(301, 20);  // 3020 runs: batches of 2000 and 1020
    RectList runs = ExpectedRuns(img, kKeyPixel);
    g_failing = {0};
    HRGN rgn = CreateRegionFromBits(img.bits.data(), 301, 20, kKey);
    // Both batches are expected although the first failed: a failure must not stop the scan or
    // change what is handed over next.
    ExpectBatches(runs, 301, 20);
    EXPECT_TRUE(RegionIs(rgn, RectList(runs.begin() + 2000, runs.end())));

    g_batches.clear();
    g_failing = {1};
    // A failure after a good batch must keep the region gathered so far.
    HRGN part = CreateRegionFromBits(img.bits.data(), 301, 20, kKey);
    EXPECT_TRUE(RegionIs(part, RectList(runs.begin(), runs.begin() + 2000)));

    g_batches.clear();
    g_failing = {0, 1};
    HRGN none = CreateRegionFromBits(img.bits.data(), 301, 20, kKey);
    // With no batch made into a region the result is null, unlike an image all of key colour,
    // which gives a region that is empty but valid.
    EXPECT_FALSE(none);
    EXPECT_EQ(g_batches.size(), 2u);
}

TEST(RegionBufferTest, InitAndAddRect) {
    RegionBuffer buffer;
    // Filled with junk first, so that a header field Init leaves unset is noticed.
    std::memset(static_cast<void*>(&buffer), 0xEE, sizeof buffer);
    buffer.Init(640, -480);
    EXPECT_EQ(buffer.dwSize, 32u);
    EXPECT_EQ(buffer.iType, 1u);
    EXPECT_EQ(buffer.nCount, 0u);
    EXPECT_EQ(buffer.nRgnSize, 0u);
    EXPECT_EQ(buffer.rcBound, (RECT{0, 0, 640, -480}));
    buffer.AddRect(1, 2, 3, 4);
    // Coordinates are stored as they come, neither sorted nor checked.
    buffer.AddRect(-1, -2, -3, -4);
    EXPECT_EQ(buffer.nCount, 2u);
    EXPECT_EQ(buffer.rects[0], (RECT{1, 2, 3, 4}));
    EXPECT_EQ(buffer.rects[1], (RECT{-1, -2, -3, -4}));
    // The record's layout: header fields, then rectangles, no gaps.
    EXPECT_EQ(offsetof(RegionBuffer, nCount), 8u);
    // The four 32-bit fields before it take 16 bytes, and its own 16 bring the rectangles to 32,
    // the offset at which RecordingHook reads them.
    EXPECT_EQ(offsetof(RegionBuffer, rcBound), 16u);
    EXPECT_EQ(offsetof(RegionBuffer, rects), 32u);
}

// FlushRegionBuffer joins the batch into the accumulated region and leaves nCount alone.
TEST_F(RegionBuilder, FlushJoinsIntoTheAccumulatedRegion) {
    RegionBuffer buffer;
    buffer.Init(10, 10);
    buffer.AddRect(0, 5, 4, 6);
    HRGN acc;
    // acc holds no region yet, so this first flush has to create it.
    FlushRegionBuffer(buffer, acc);
    ASSERT_TRUE(acc);
    EXPECT_EQ(buffer.nCount, 1u);
    // The flush does not empty the buffer, so its user must; otherwise the next rectangles would
    // follow the old one and it would be handed over again.
    buffer.nCount = 0;
    buffer.AddRect(2, 4, 8, 5);
    buffer.AddRect(2, 5, 8, 6);
    FlushRegionBuffer(buffer, acc);
    // The two later rectangles join into rows 4 and 5 of columns 2 to 7, which overlap the first
    // one in columns 2 and 3 of row 5.
    EXPECT_TRUE(RegionIs(acc, {RECT{0, 5, 4, 6}, RECT{2, 4, 8, 6}}));
    EXPECT_EQ(g_batches.size(), 2u);
}

// The builder reads the DIB's pixels as they stand: bottom-up rows of m_nWidth pixels.
TEST_F(RegionBuilder, FromDIB) {
    DIB empty;
    // Before Create the DIB counts as 0 by 0, and the result is an empty region rather than null.
    HRGN none = CreateRegionFromDIB(empty, kKey);
    ASSERT_TRUE(none);
    EXPECT_TRUE(GetRegionRects(none).empty());
    ExpectBatches({}, 0, 0);

    DIB dib;
    ASSERT_TRUE(dib.Create(37, 23));
    Image img(37, 23, kInk);
    std::mt19937 rng(3);
    for (auto& px : img.bits) {
        px = rng() % 3 == 0 ? kKeyPixel : kInk;
    }
    // Image keeps its rows in the DIB's own order, bottom row first and without padding, so a
    // straight copy is enough.
    std::copy(img.bits.begin(), img.bits.end(), dib.m_pBits);
    g_batches.clear();
    HRGN rgn = CreateRegionFromDIB(dib, kKey);
    ExpectBatches(ExpectedRuns(img, kKeyPixel), 37, 23);
    ExpectRegionOfImage(rgn, img, kKeyPixel);

    // Destroyed, the DIB holds no image again: no pixel is read.
    dib.Destroy();
    g_batches.clear();
    HRGN after = CreateRegionFromDIB(dib, kKey);
    ASSERT_TRUE(after);
    EXPECT_TRUE(GetRegionRects(after).empty());
    ExpectBatches({}, 0, 0);
}

}  // namespace
