// The decisions of the shape output: which shapes take the region, by which route a change or
// a move reaches the server, and the alpha of a translucent window's paint.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/gdi/region.h"
#include "platform/ui/display/x11/shape_output.h"

namespace {

constexpr std::size_t kLimit = kPlainShapeMaxRects;

TEST(ShapeOutput, TheRegionIsTheInputShapeAloneOnlyWhereACompositorBlendsATranslucentWindow) {
    EXPECT_EQ(ChooseShapeKinds(true, true), ShapeKinds::InputOnly);
    EXPECT_EQ(ChooseShapeKinds(true, false), ShapeKinds::BoundingAndInput);
    EXPECT_EQ(ChooseShapeKinds(false, true), ShapeKinds::BoundingAndInput);
    EXPECT_EQ(ChooseShapeKinds(false, false), ShapeKinds::BoundingAndInput);
}

TEST(ShapeOutput, OnlyAComplexBoundingShapeOnEitherSideOfAChangeTakesADetour) {
    struct Case {
        ShapeKinds kinds;
        bool bManaged;
        std::size_t nOld;
        std::size_t nNew;
        ShapeRoute want;
        bool bGrows = false;
    };
    const auto both = ShapeKinds::BoundingAndInput;
    const Case cases[] = {
        // A sprite changes, and moves, in place.
        {both, false, 0, 300, ShapeRoute::InPlace},
        {both, false, 300, 300, ShapeRoute::InPlace},
        {both, true, kLimit, kLimit, ShapeRoute::InPlace},
        // A complex new shape, or a complex old one going (Clear Region, a simpler combine).
        {both, false, 0, kLimit + 1, ShapeRoute::Unmapped},
        {both, false, kLimit + 1, 0, ShapeRoute::Unmapped},
        {both, false, 8388608, 12, ShapeRoute::Unmapped},
        // A window manager's window is never unmapped: it would be withdrawn.
        {both, true, 0, kLimit + 1, ShapeRoute::ThroughEmpty},
        {both, true, kLimit + 1, kLimit + 1, ShapeRoute::ThroughEmpty},
        // A complex shape giving way to the window's rectangle uncovers nothing behind it.
        {both, false, 8388608, 0, ShapeRoute::Grown, true},
        {both, true, kLimit + 1, 1, ShapeRoute::Grown, true},
        {both, false, 300, 0, ShapeRoute::InPlace, true},
        // The input shape alone is never painted against.
        {ShapeKinds::InputOnly, false, 8388608, 8388608, ShapeRoute::InPlace},
        {ShapeKinds::InputOnly, true, 0, 8388608, ShapeRoute::InPlace},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ChooseShapeRoute(c.kinds, c.bManaged, c.nOld, c.nNew, c.bGrows), c.want)
            << "managed " << c.bManaged << ", " << c.nOld << " -> " << c.nNew << ", grows "
            << c.bGrows;
    }
}

TEST(ShapeOutput, TheInputShapeGoesBeforeTheBoundingShapeAndAMoveSetsOnlyTheBoundingShape) {
    using K = ShapeKind;
    struct Case {
        ShapeKinds kinds;
        bool bAfterMove;
        std::vector<ShapeKind> want;
    };
    const Case cases[] = {
        {ShapeKinds::BoundingAndInput, false, {K::Input, K::Bounding}},
        {ShapeKinds::BoundingAndInput, true, {K::Bounding}},
        {ShapeKinds::InputOnly, false, {K::Input}},
        {ShapeKinds::InputOnly, true, {K::Input}},
    };
    for (const Case& c : cases) {
        const auto got = RegionShapeOrder(c.kinds, c.bAfterMove);
        EXPECT_EQ(std::vector<ShapeKind>(got.begin(), got.end()), c.want)
            << "input only " << (c.kinds == ShapeKinds::InputOnly) << ", after a move "
            << c.bAfterMove;
    }
}

TEST(ShapeOutput, TheCompositorSelectionIsNamedAfterTheScreen) {
    EXPECT_EQ(CompositorSelectionName(0), "_NET_WM_CM_S0");
    EXPECT_EQ(CompositorSelectionName(2), "_NET_WM_CM_S2");
    EXPECT_EQ(CompositorSelectionName(-1), "_NET_WM_CM_S0");
}

// A region with holes, parts left of, above and below the painted area, and a band that the
// paint cuts through.
HRGN SampleRegion() {
    HRGN rgn = CreateRectRgn(-3, -2, 5, 3);
    const int parts[][4] = {{6, 0, 9, 2}, {1, 3, 8, 4}, {4, 4, 5, 9}, {0, 20, 40, 30}};
    for (const auto& p : parts) {
        HRGN part = CreateRectRgn(p[0], p[1], p[2], p[3]);
        CombineRgn(rgn, rgn, part, RGN_OR);
    }
    HRGN hole = CreateRectRgn(2, 1, 3, 2);
    CombineRgn(rgn, rgn, hole, RGN_DIFF);
    return rgn;
}

TEST(ShapeOutput, APaintIsOpaqueExactlyInsideTheRegionAndTransparentOutside) {
    const HRGN rgn = SampleRegion();
    // A paint of 7 x 5 pixels whose top-left pixel is (1, 0), rows of 9 values: the last two
    // of each row are not the paint's and must stay as they are.
    const int w = 7, h = 5;
    const std::size_t nStride = 9;
    const POINT origin{1, 0};
    constexpr std::uint32_t kPad = 0x5A5A5A5Au;
    std::vector<std::uint32_t> px(nStride * h, kPad);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            px[std::size_t(y) * nStride + x] = 0x00102030u + std::uint32_t(y * 16 + x);
        }
    }
    ApplyRegionAlpha(px.data(), w, h, nStride, origin, GetRegionRects(rgn), false);
    int nInside = 0;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const std::uint32_t got = px[std::size_t(y) * nStride + x];
            const bool bIn = PtInRegion(rgn, origin.x + x, origin.y + y) != FALSE;
            nInside += bIn;
            const std::uint32_t want = bIn ? 0xFF102030u + std::uint32_t(y * 16 + x) : 0u;
            EXPECT_EQ(got, want) << "window pixel (" << origin.x + x << ", " << origin.y + y << ")";
        }
        for (std::size_t x = w; x < nStride; ++x) {
            EXPECT_EQ(px[std::size_t(y) * nStride + x], kPad) << "row " << y << " past the paint";
        }
    }
    // Both kinds of pixel are there, or the check above would prove little.
    EXPECT_GT(nInside, 0);
    EXPECT_LT(nInside, w * h);
}

TEST(ShapeOutput, APaintStartingOpaqueLosesItsAlphaOutsideTheRegion) {
    // Pixels that come with an alpha already (a fill, say) are judged by the region alone.
    HRGN rgn = CreateRectRgn(1, 0, 2, 1);
    std::vector<std::uint32_t> px = {0xFF000000u, 0xFF112233u, 0x00445566u};
    ApplyRegionAlpha(px.data(), 3, 1, 3, POINT{0, 0}, GetRegionRects(rgn), false);
    EXPECT_EQ(px, (std::vector<std::uint32_t>{0u, 0xFF112233u, 0u}));
}

TEST(ShapeOutput, WithoutARegionEveryPixelIsOpaqueAndAnEmptyRegionLeavesNone) {
    std::vector<std::uint32_t> px = {0x00010203u, 0x00FFFFFFu, 0x00000000u, 0x00ABCDEFu};
    std::vector<std::uint32_t> none = px;
    ApplyRegionAlpha(px.data(), 2, 2, 2, POINT{5, 5}, {}, true);
    EXPECT_EQ(px, (std::vector<std::uint32_t>{0xFF010203u, 0xFFFFFFFFu, 0xFF000000u, 0xFFABCDEFu}));
    HRGN empty = CreateRectRgn(0, 0, 0, 0);
    ApplyRegionAlpha(none.data(), 2, 2, 2, POINT{5, 5}, GetRegionRects(empty), false);
    EXPECT_EQ(none, (std::vector<std::uint32_t>(4, 0u)));
}

}  // namespace

TEST(LightShapeToMove, OnlyABoundingShapeOverTheDragBudgetTakesOne) {
    struct Case {
        ShapeKinds kinds;
        std::size_t nRects;
        bool bLight;
    };
    const Case cases[] = {
        {ShapeKinds::BoundingAndInput, 0, false},
        {ShapeKinds::BoundingAndInput, kPlainShapeMaxRects, false},
        {ShapeKinds::BoundingAndInput, kDragShapeMaxRects, false},
        {ShapeKinds::BoundingAndInput, kDragShapeMaxRects + 1, true},
        {ShapeKinds::BoundingAndInput, 8388608, true},
        // Under a compositor the region is the input shape only, which moves cheaply.
        {ShapeKinds::InputOnly, kDragShapeMaxRects + 1, false},
        {ShapeKinds::InputOnly, 8388608, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NeedsLightShapeToMove(c.kinds, c.nRects), c.bLight)
            << c.nRects << (c.kinds == ShapeKinds::InputOnly ? " input only" : "");
    }
    // The light shape itself must be cheap to move, or the drag would gain nothing.
    EXPECT_LE(kLightShapeRects, kPlainShapeMaxRects);
}
