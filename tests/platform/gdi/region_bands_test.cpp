// The band algebra's own pieces, tested where they are rather than through a whole region:
// the coalescing rule that every band join goes by, and finding a band's ends in an array.
#include "platform/gdi/region_bands.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Spans {
    LONG top;
    LONG bottom;
    std::vector<std::pair<LONG, LONG>> x;
};

std::vector<RECT> BandOf(const Spans& s) {
    std::vector<RECT> band;
    for (auto [left, right] : s.x) {
        band.push_back(RECT{left, s.top, right, s.bottom});
    }
    return band;
}

TEST(CoalesceBands, MergesTouchingBandsWithTheSameSpansOnly) {
    const std::vector<std::pair<LONG, LONG>> two = {{0, 2}, {4, 7}};
    struct Case {
        const char* pName;
        Spans kept;
        Spans other;
        bool bOtherAbove;
        bool bCoalesce;
        LONG nTop;  // the kept band's rows afterwards
        LONG nBottom;
    } cases[] = {
        {"touching below, same spans", {0, 2, two}, {2, 5, two}, false, true, 0, 5},
        {"touching above, same spans", {3, 4, two}, {1, 3, two}, true, true, 1, 4},
        {"one span each, touching below", {0, 1, {{-5, 9}}}, {1, 2, {{-5, 9}}}, false, true, 0, 2},
        {"a gap of one row below", {0, 2, two}, {3, 5, two}, false, false, 0, 2},
        {"a gap of one row above", {3, 4, two}, {1, 2, two}, true, false, 3, 4},
        {"a right that differs", {0, 2, two}, {2, 5, {{0, 2}, {4, 8}}}, false, false, 0, 2},
        {"a left that differs", {0, 2, two}, {2, 5, {{1, 2}, {4, 7}}}, false, false, 0, 2},
        {"fewer spans below", {0, 2, two}, {2, 5, {{0, 2}}}, false, false, 0, 2},
        {"more spans below", {0, 2, {{0, 2}}}, {2, 5, two}, false, false, 0, 2},
        // The side matters: a band that touches the kept band's bottom is not above it.
        {"touching below, said to be above", {0, 2, two}, {2, 5, two}, true, false, 0, 2},
        {"touching above, said to be below", {3, 4, two}, {1, 3, two}, false, false, 3, 4},
        // Nothing written yet: the first band coalesces with nothing.
        {"no kept band", {0, 2, {}}, {2, 5, two}, false, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pName);
        std::vector<RECT> kept = BandOf(c.kept);
        const std::vector<RECT> other = BandOf(c.other);
        const std::vector<RECT> otherBefore = other;
        EXPECT_EQ(
            CoalesceBands(kept.data(), kept.size(), other.data(), other.size(), c.bOtherAbove),
            c.bCoalesce);
        ASSERT_EQ(kept.size(), c.kept.x.size());
        for (std::size_t i = 0; i < kept.size(); ++i) {
            EXPECT_EQ(kept[i], (RECT{c.kept.x[i].first, c.nTop, c.kept.x[i].second, c.nBottom}))
                << "rectangle " << i;
        }
        EXPECT_EQ(other, otherBefore) << "the other band is only read";
    }
}

// Bands of many sizes side by side: the first band's size (with and without a likely size)
// and the last band's start, found by doubling and halving, against the sizes they were made
// with.
TEST(BandEnds, FirstBandSizeAndLastBandStartOfEverySize) {
    const std::size_t kSizes[] = {1, 2, 3, 4, 5, 7, 8, 9, 31, 32, 33, 100};
    for (std::size_t nFirst : kSizes) {
        for (std::size_t nMiddle : {0, 1, 6, 64}) {
            for (std::size_t nLast : kSizes) {
                std::vector<RECT> rects;
                LONG y = 0;
                for (std::size_t nBand : {nFirst, nMiddle, nLast}) {
                    for (std::size_t i = 0; i < nBand; ++i) {
                        rects.push_back(RECT{LONG(2 * i), y, LONG(2 * i + 1), y + 1});
                    }
                    y += nBand != 0 ? 2 : 0;
                }
                const std::size_t n = rects.size();
                ASSERT_EQ(FirstBandSize(rects.data(), n), nFirst)
                    << nFirst << " " << nMiddle << " " << nLast;
                ASSERT_EQ(LastBandStart(rects.data(), n), n - nLast)
                    << nFirst << " " << nMiddle << " " << nLast;
                ASSERT_EQ(BandEnd(rects.data(), 0, n), nFirst);
                // A likely size, right or wrong, changes nothing but the reads.
                for (std::size_t nLikely : {nFirst, nFirst - 1, nFirst + 1, nFirst + nMiddle, n}) {
                    ASSERT_EQ(FirstBandSize(rects.data(), n, nLikely), nFirst)
                        << nFirst << " " << nMiddle << " " << nLast << " likely " << nLikely;
                }
                // One band alone is both first and last.
                ASSERT_EQ(FirstBandSize(rects.data(), nFirst), nFirst);
                ASSERT_EQ(LastBandStart(rects.data(), nFirst), 0u);
            }
        }
    }
}

}  // namespace
