// The opacity a translucent window's paint gives its shown pixels, and the drawing calls that
// leave it opaque.
#include <gtest/gtest.h>

#include <vector>

#include "platform/ui/display/alpha_paint.h"
#include "platform/ui/paint/paint_dc.h"

namespace {

TEST(AlphaPaint, ShownPixelsTakeTheirOpacityPremultipliedAndCutAwayOnesStayTransparent) {
    // Row of four, a stride of five: opaque and shown, half shown, shown with alpha 0, cut away.
    std::vector<std::uint32_t> px = {0xFF102030u, 0xFFFF8001u, 0xFFABCDEFu, 0x00000000u, 7u};
    const std::vector<BYTE> alpha = {255, 128, 0, 200, 9};
    ApplyPaintedOpacity(px.data(), 4, 1, 5, alpha.data(), 5);
    // 0xFF * 128 / 255 = 128, 0x80 * 128 / 255 = 64.25, 0x01 * 128 / 255 = 0.5 (rounded up).
    EXPECT_EQ(px, (std::vector<std::uint32_t>{0xFF102030u, 0x80804001u, 0u, 0u, 7u}));
}

TEST(AlphaPaint, NoOpacityLeavesThePixelsAsTheRegionMarkedThem) {
    std::vector<std::uint32_t> px = {0xFF102030u, 0u};
    ApplyPaintedOpacity(px.data(), 2, 1, 2, nullptr, 0);
    EXPECT_EQ(px, (std::vector<std::uint32_t>{0xFF102030u, 0u}));
}

TEST(AlphaPaint, AFillMakesThePixelsItCoversOpaque) {
    std::uint32_t px[3] = {};
    BYTE alpha[3] = {10, 20, 30};
    DeviceContext dc = MakeMemoryDC(px, 3, 1, 3);
    dc.pAlpha = alpha;
    dc.nAlphaStride = 3;
    dc.rcClip = RECT{0, 0, 2, 1};
    CDC cdc;
    cdc.m_hDC = &dc;
    const RECT rc{1, 0, 3, 1};
    cdc.FillSolidRect(&rc, RGB(1, 2, 3));
    EXPECT_EQ((std::vector<BYTE>(alpha, alpha + 3)), (std::vector<BYTE>{10, 255, 30}));
    EXPECT_EQ(px[1], 0x010203u);
}

}  // namespace
