// Large regions live in mappings of whole large pages, and the last one freed is kept for the
// next: a region built into such a kept block, whatever it held before, must come out exactly
// as in fresh memory. Each case builds regions of one pattern in turn, in sizes below, at and
// far above the mapped blocks' threshold, and checks every rectangle.
#include <gtest/gtest.h>

#include <algorithm>
#include <span>
#include <vector>

#include "platform/gdi/region.h"
#include "platform/gdi/region_impl.h"
#include "support/region_record.h"

namespace {

// A checkerboard of single pixels, nWidth x nHeight, its phase chosen so that consecutive
// regions differ everywhere: the banded form, top band first, is the board itself.
std::vector<RECT> Board(LONG nWidth, LONG nHeight, LONG nPhase) {
    std::vector<RECT> rects;
    for (LONG y = 0; y < nHeight; ++y) {
        for (LONG x = (y + nPhase) % 2; x < nWidth; x += 2) {
            rects.push_back(RECT{x, y, x + 1, y + 1});
        }
    }
    return rects;
}

HRGN FromRects(const std::vector<RECT>& rects) {
    auto record = MakeRecord(rects);
    return ExtCreateRegion(nullptr, DWORD(record.size()), record.data());
}

// The board joined as the builder joins it: bottom row first, batches of 2000 by union.
HRGN Accumulated(const std::vector<RECT>& board) {
    std::vector<RECT> bottomFirst;
    for (std::size_t e = board.size(); e > 0;) {
        std::size_t s = e - 1;
        while (s > 0 && board[s - 1].top == board[e - 1].top) {
            --s;
        }
        bottomFirst.insert(bottomFirst.end(), board.begin() + long(s), board.begin() + long(e));
        e = s;
    }
    HRGN acc;
    for (std::size_t i = 0; i < bottomFirst.size(); i += 2000) {
        std::vector<RECT> batch(bottomFirst.begin() + long(i),
                                bottomFirst.begin() + long(std::min(i + 2000, bottomFirst.size())));
        HRGN rgn = FromRects(batch);
        if (!acc) {
            acc = std::move(rgn);
        } else {
            CombineRgn(acc, acc, rgn, RGN_OR);
        }
    }
    return acc;
}

void ExpectBoard(const HRGN& rgn, const std::vector<RECT>& board, const char* pHow) {
    std::span<const RECT> got = GetRegionRects(rgn);
    ASSERT_EQ(got.size(), board.size()) << pHow;
    EXPECT_TRUE(std::equal(got.begin(), got.end(), board.begin())) << pHow;
    EXPECT_TRUE(IsRegionCanonical(rgn)) << pHow;
}

struct Size {
    LONG nWidth;
    LONG nHeight;
};

// 16 bytes a rectangle: from 0.16 MB (not mapped) up to 24 MB, and small again after each large
// one.
const Size kSizes[] = {{200, 100}, {1000, 300}, {1500, 1500}, {300, 700}, {3000, 1000}, {512, 300}};

TEST(RegionBlocks, RecordsTopBandFirstInKeptBlocks) {
    LONG nPhase = 0;
    for (const Size& size : kSizes) {
        auto board = Board(size.nWidth, size.nHeight, nPhase++);
        HRGN rgn = FromRects(board);
        ExpectBoard(rgn, board, "record");
        if (HasFatalFailure()) {
            return;
        }
    }
}

TEST(RegionBlocks, BatchesJoinedBottomRowFirstInKeptBlocks) {
    LONG nPhase = 1;
    for (const Size& size : kSizes) {
        auto board = Board(size.nWidth, size.nHeight, nPhase++);
        HRGN rgn = Accumulated(board);
        ExpectBoard(rgn, board, "batches");
        if (HasFatalFailure()) {
            return;
        }
        // The record it reports reads back as the same region, in a block kept from before.
        std::vector<unsigned char> bytes(GetRegionData(rgn, 0, nullptr));
        ASSERT_EQ(GetRegionData(rgn, DWORD(bytes.size()), bytes.data()), bytes.size());
        rgn = nullptr;
        HRGN back = ExtCreateRegion(nullptr, DWORD(bytes.size()), bytes.data());
        ExpectBoard(back, board, "record read back");
    }
}

// A region grown at its front (as the builder's unions grow it) and then joined with a band
// below it, over and over: each round must reuse the kept block, whatever size it has by then,
// rather than ask for a block twice as large as the last. Doubling would ask for 16 GiB by the
// 13th round and run out of memory soon after. The block under the region is read from the
// region itself.
TEST(RegionBlocks, RepeatedJoinsAtBothEndsKeepTheBlocksBounded) {
    auto board = Board(1024, 160, 0);  // 81,920 rectangles: 1.3 MB, in a mapped block
    HRGN below = CreateRectRgn(0, 160, 1024, 161);
    std::size_t nFirstCap = 0;
    for (int nRound = 0; nRound < 40; ++nRound) {
        HRGN rgn = Accumulated(board);
        ASSERT_NE(CombineRgn(rgn, rgn, below, RGN_OR), ERROR) << nRound;
        ASSERT_EQ(GetRegionRects(rgn).size(), board.size() + 1) << nRound;
        const std::size_t nCap = rgn.get()->m_rects.Capacity();
        if (nRound == 0) {
            nFirstCap = nCap;
        }
        // Room for the region, and at most one doubling over the first round's block.
        ASSERT_GE(nCap, board.size() + 1) << nRound;
        ASSERT_LE(nCap, 2 * nFirstCap) << nRound;
    }
}

}  // namespace
