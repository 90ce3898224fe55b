// The banded form's checks: IsRegionCanonical rejects each way a region can break the form,
// the check after an in-place change looks at the seams it must, and in builds where results
// are checked, a call that would hand out a broken region stops the program instead. Broken
// regions cannot come out of the engine, so these tests make them through the Region object.
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "platform/gdi/region.h"
#include "platform/gdi/region_impl.h"

namespace {

// A region holding these rectangles and this box as they are, in whatever form.
HRGN Raw(const std::vector<RECT>& rects, RECT rcBound) {
    auto pRegion = NewRegion();
    pRegion->m_rects.Assign(rects.data(), rects.size());
    pRegion->m_rcBound = rcBound;
    return HRGN(std::move(pRegion));
}

TEST(IsRegionCanonical, RejectsEachBreakOfTheBandedForm) {
    struct Case {
        const char* pName;
        std::vector<RECT> rects;
        RECT rcBound;
        bool bCanonical;
    } cases[] = {
        {"two bands", {{0, 0, 2, 1}, {4, 0, 6, 1}, {1, 1, 3, 3}}, {0, 0, 6, 3}, true},
        {"empty", {}, {0, 0, 0, 0}, true},
        {"touching bands, different spans", {{0, 0, 2, 1}, {0, 1, 3, 2}}, {0, 0, 3, 2}, true},
        {"same spans after a gap", {{0, 0, 2, 1}, {0, 2, 2, 3}}, {0, 0, 2, 3}, true},
        {"at the ends of the range",
         {{INT_MIN, INT_MIN, INT_MAX, INT_MAX}},
         {INT_MIN, INT_MIN, INT_MAX, INT_MAX},
         true},
        {"an empty rectangle", {{0, 0, 2, 1}, {3, 0, 3, 1}}, {0, 0, 3, 1}, false},
        {"an inverted rectangle", {{2, 0, 0, 1}}, {0, 0, 2, 1}, false},
        {"touching spans", {{0, 0, 2, 1}, {2, 0, 4, 1}}, {0, 0, 4, 1}, false},
        {"overlapping spans", {{0, 0, 3, 1}, {2, 0, 4, 1}}, {0, 0, 4, 1}, false},
        {"spans out of order", {{4, 0, 6, 1}, {0, 0, 2, 1}}, {0, 0, 6, 1}, false},
        {"one band, two bottoms", {{0, 0, 2, 1}, {4, 0, 6, 2}}, {0, 0, 6, 2}, false},
        {"overlapping bands", {{0, 0, 2, 2}, {0, 1, 3, 3}}, {0, 0, 3, 3}, false},
        {"bands out of order", {{0, 2, 2, 3}, {0, 0, 3, 1}}, {0, 0, 3, 3}, false},
        {"touching bands, same spans",
         {{0, 0, 2, 1}, {5, 0, 6, 1}, {0, 1, 2, 3}, {5, 1, 6, 3}},
         {0, 0, 6, 3},
         false},
        {"a box too large", {{0, 0, 2, 1}}, {0, 0, 3, 1}, false},
        {"a box too small", {{0, 0, 2, 1}, {1, 1, 3, 2}}, {0, 0, 2, 2}, false},
        {"a box for no rectangles", {}, {0, 0, 1, 1}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsRegionCanonical(Raw(c.rects, c.rcBound)), c.bCanonical) << c.pName;
    }
}

// Ten bands of one pixel each on a diagonal, all canonical but one: band 5 has touching
// spans. The check after a change that wrote rectangles [nFrom, nTo) looks at their bands
// and one band on either side, so it must see the break from the band next to it, and need
// not from further away.
TEST(IsCanonicalAround, LooksAtTheChangedBandsAndTheirNeighbours) {
    std::vector<RECT> rects;
    for (LONG y = 0; y < 10; ++y) {
        rects.push_back(RECT{y, y, y + 1, y + 1});
        if (y == 5) {
            rects.push_back(RECT{y + 1, y, y + 3, y + 1});  // touches the one before
        }
    }
    // Bands 0 to 4 are rectangles 0 to 4, band 5 is 5 and 6, band 6 is 7, and so on.
    HRGN rgn = Raw(rects, RECT{0, 0, 10, 10});
    const Region& region = *rgn.get();
    struct Case {
        std::size_t nFrom;
        std::size_t nTo;
        bool bFound;
    } cases[] = {
        {5, 7, true},    // the broken band itself
        {6, 6, true},    // nothing written, at the broken band: its seams are looked at
        {4, 5, true},    // the band above it
        {7, 8, true},    // the band below it
        {0, 11, true},   // everything
        {0, 2, false},   // far above
        {9, 11, false},  // far below
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsCanonicalAround(region, c.nFrom, c.nTo), !c.bFound)
            << "[" << c.nFrom << ", " << c.nTo << ")";
    }
    // The box's top and bottom are the first and last band's, and it holds what changed.
    rects[5] = RECT{5, 5, 6, 6};
    rects[6] = RECT{7, 5, 8, 6};
    EXPECT_TRUE(IsCanonicalAround(*Raw(rects, RECT{0, 0, 10, 10}).get(), 4, 7));
    EXPECT_FALSE(IsCanonicalAround(*Raw(rects, RECT{0, 1, 10, 10}).get(), 4, 7));
    EXPECT_FALSE(IsCanonicalAround(*Raw(rects, RECT{0, 0, 10, 9}).get(), 4, 7));
    EXPECT_FALSE(IsCanonicalAround(*Raw(rects, RECT{0, 0, 7, 10}).get(), 4, 7));
}

// Where results are checked, a call whose result is not in the banded form stops the
// program with a message. A copy of a broken region is such a result, and so is a union in
// place next to a broken band.
TEST(RegionChecks, ACallThatWouldHandOutABrokenRegionAborts) {
    if (!kRegionChecks) {
        GTEST_SKIP() << "results are not checked in this build (NDEBUG without "
                        "MASKORA_CHECK_REGIONS)";
    }
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::vector<RECT> touching = {{0, 0, 2, 1}, {2, 0, 4, 1}};
    EXPECT_DEATH(
        {
            HRGN broken = Raw(touching, RECT{0, 0, 4, 1});
            HRGN dest = CreateRectRgn(0, 0, 1, 1);
            CombineRgn(dest, broken, nullptr, RGN_COPY);
        },
        "CombineRgn with RGN_COPY.*not in the banded form");
    EXPECT_DEATH(
        {
            HRGN broken = Raw(touching, RECT{0, 0, 4, 1});
            HRGN below = CreateRectRgn(0, 5, 1, 6);
            CombineRgn(broken, broken, below, RGN_OR);
        },
        "RGN_OR in place.*not in the banded form");
    // The same calls on sound regions pass their checks.
    HRGN sound = Raw({{0, 0, 4, 1}}, RECT{0, 0, 4, 1});
    HRGN dest = CreateRectRgn(0, 0, 1, 1);
    EXPECT_EQ(CombineRgn(dest, sound, nullptr, RGN_COPY), SIMPLEREGION);
    HRGN below = CreateRectRgn(0, 5, 1, 6);
    EXPECT_EQ(CombineRgn(sound, sound, below, RGN_OR), COMPLEXREGION);
}

}  // namespace
