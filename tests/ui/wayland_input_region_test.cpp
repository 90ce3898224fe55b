// The input region a Wayland surface is sent: the window's own region while Qt can send it
// whole, a coarser one with every pixel of it past that.
#include <gtest/gtest.h>

#include <vector>

#include "platform/gdi/region.h"
#include "platform/ui/display/wayland/input_region.h"
#include "support/region_record.h"

namespace {

// A checkerboard of single pixels over w x h: w / 2 rectangles a row.
HRGN Checkerboard(int w, int h) {
    HRGN rgn = CreateRectRgn(0, 0, 0, 0);
    for (int y = 0; y < h; ++y) {
        for (int x = y % 2; x < w; x += 2) {
            HRGN cell = CreateRectRgn(x, y, x + 1, y + 1);
            CombineRgn(rgn, rgn, cell, RGN_OR);
        }
    }
    return rgn;
}

TEST(WaylandInputRegion, NoRegionAndAnEmptyOneSendNoRectangles) {
    EXPECT_TRUE(InputRegionRects(HRGN()).empty());
    EXPECT_TRUE(InputRegionRects(CreateRectRgn(0, 0, 0, 0)).empty());
}

TEST(WaylandInputRegion, RegionWithinTheLimitIsSentAsItIs) {
    struct Case {
        int w;
        int h;
        std::size_t nMax;
    };
    // Under the limit, at it exactly, and the default limit.
    for (const Case& c : {Case{8, 4, 100}, Case{20, 10, 100}, Case{64, 64, kMaxInputRects}}) {
        SCOPED_TRACE(::testing::Message() << c.w << " x " << c.h << ", at most " << c.nMax);
        const HRGN rgn = Checkerboard(c.w, c.h);
        const auto own = GetRegionRects(rgn);
        ASSERT_LE(own.size(), c.nMax);
        const std::vector<RECT> sent = InputRegionRects(rgn, c.nMax);
        ASSERT_EQ(sent.size(), own.size());
        for (std::size_t i = 0; i < sent.size(); ++i) {
            EXPECT_EQ(sent[i].left, own[i].left);
            EXPECT_EQ(sent[i].top, own[i].top);
            EXPECT_EQ(sent[i].right, own[i].right);
            EXPECT_EQ(sent[i].bottom, own[i].bottom);
        }
    }
}

TEST(WaylandInputRegion, LargerRegionIsSentInFewerRectanglesHoldingEveryPixelWithinItsBox) {
    struct Case {
        int w;
        int h;
        std::size_t nMax;
    };
    // One rectangle over the limit, and a checkerboard of some 100 000 rectangles.
    for (const Case& c : {Case{20, 11, 100}, Case{640, 320, kMaxInputRects}}) {
        SCOPED_TRACE(::testing::Message() << c.w << " x " << c.h << ", at most " << c.nMax);
        const HRGN rgn = Checkerboard(c.w, c.h);
        ASSERT_GT(GetRegionRects(rgn).size(), c.nMax);
        const std::vector<RECT> sent = InputRegionRects(rgn, c.nMax);
        EXPECT_FALSE(sent.empty());
        EXPECT_LE(sent.size(), c.nMax);
        const HRGN shown = UnionOfRects(sent);
        HRGN missing = CreateRectRgn(0, 0, 0, 0);
        EXPECT_EQ(CombineRgn(missing, rgn, shown, RGN_DIFF), NULLREGION)
            << "pixels of the region take no input";
        RECT rcBox{}, rcShown{};
        GetRgnBox(rgn, &rcBox);
        GetRgnBox(shown, &rcShown);
        EXPECT_GE(rcShown.left, rcBox.left);
        EXPECT_GE(rcShown.top, rcBox.top);
        EXPECT_LE(rcShown.right, rcBox.right);
        EXPECT_LE(rcShown.bottom, rcBox.bottom);
    }
}

}  // namespace
