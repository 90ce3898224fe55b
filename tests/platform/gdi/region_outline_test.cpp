// The light stand-in for a complex region: it holds every pixel of the region, stays inside its
// bounding box, keeps to the rectangle budget and still follows the outline where cells allow.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "platform/gdi/region_outline.h"
#include "support/region_record.h"

namespace {

std::int64_t Area(const HRGN& rgn) {
    std::int64_t n = 0;
    for (const RECT& rc : GetRegionRects(rgn)) {
        n += std::int64_t(rc.right - rc.left) * (rc.bottom - rc.top);
    }
    return n;
}

// What every outline must be, whatever the region.
void ExpectOutlineOf(const HRGN& rgn, std::size_t nMax, HRGN* pOut = nullptr) {
    HRGN outline = CreateOutlineRgn(rgn, nMax);
    ASSERT_TRUE(outline);
    EXPECT_TRUE(IsRegionCanonical(outline));
    EXPECT_LE(GetRegionRects(outline).size(), nMax);
    HRGN missing = CreateRectRgn(0, 0, 0, 0);
    EXPECT_EQ(CombineRgn(missing, rgn, outline, RGN_DIFF), NULLREGION) << "pixels left out";
    RECT box{}, outBox{};
    GetRgnBox(rgn, &box);
    GetRgnBox(outline, &outBox);
    EXPECT_EQ(outBox.left, box.left);
    EXPECT_EQ(outBox.top, box.top);
    EXPECT_EQ(outBox.right, box.right);
    EXPECT_EQ(outBox.bottom, box.bottom);
    if (pOut != nullptr) {
        *pOut = std::move(outline);
    }
}

TEST(RegionOutline, ACheckerboardBecomesItsBoxAndAFewRectanglesStayAsTheyAre) {
    std::vector<RECT> checker;
    for (int y = 0; y < 64; ++y) {
        for (int x = (y & 1); x < 64; x += 2) {
            checker.push_back(RECT{x + 10, y - 5, x + 11, y - 4});
        }
    }
    const HRGN rgn = UnionOfRects(checker);
    HRGN outline;
    ExpectOutlineOf(rgn, 100, &outline);
    EXPECT_EQ(GetRegionRects(outline).size(), 1u);

    const HRGN few = UnionOfRects({RECT{0, 0, 5, 5}, RECT{20, 20, 30, 25}});
    HRGN same;
    ExpectOutlineOf(few, 2, &same);
    EXPECT_TRUE(EqualRgn(same, few));
}

TEST(RegionOutline, AKeyedDiscKeepsItsOutlineWithinTheBudget) {
    // A disc of radius 300 cut into single-pixel runs of alternate colours: thousands of
    // rectangles inside, a round outline.
    std::vector<RECT> rects;
    const int r = 300;
    for (int y = -r; y < r; ++y) {
        for (int x = -r; x < r; x += 2) {
            if (x * x + y * y < r * r) {
                rects.push_back(RECT{x + (y & 1), y, x + (y & 1) + 1, y + 1});
            }
        }
    }
    const HRGN disc = UnionOfRects(rects);
    ASSERT_GT(GetRegionRects(disc).size(), 100000u);
    for (std::size_t nMax :
         {std::size_t(1), std::size_t(50), std::size_t(400), std::size_t(5000)}) {
        HRGN outline;
        ExpectOutlineOf(disc, nMax, &outline);
        if (nMax >= 400) {
            // Round, not square: well under the box's area, a little over the disc's.
            const double box = 4.0 * r * r;
            EXPECT_LT(double(Area(outline)), 0.85 * box) << nMax;
            EXPECT_GT(double(Area(outline)), 3.14 * r * r) << nMax;
        }
    }
}

TEST(RegionOutline, RandomPixelsAnywhereAndTheNullRegion) {
    std::mt19937 random(7);
    std::uniform_int_distribution<int> at(-40000, 40000);
    std::vector<RECT> rects;
    for (int i = 0; i < 3000; ++i) {
        const int x = at(random), y = at(random);
        rects.push_back(RECT{x, y, x + 1 + (i % 7), y + 1 + (i % 5)});
    }
    const HRGN scattered = UnionOfRects(rects);
    ExpectOutlineOf(scattered, 300);
    EXPECT_FALSE(CreateOutlineRgn(HRGN(), 10));
    const HRGN empty = CreateRectRgn(0, 0, 0, 0);
    const HRGN emptyOutline = CreateOutlineRgn(empty, 10);
    ASSERT_TRUE(emptyOutline);
    EXPECT_TRUE(GetRegionRects(emptyOutline).empty());
}

}  // namespace
