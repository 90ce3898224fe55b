// The compositors of e2e/wayland.h nested on an Xvfb (weston, mutter, kwin): a window the size
// of the output fills it from its origin, whatever the compositor's placement, and a click on the
// Xvfb under the compositor reaches the Wayland window at that point of the output, at that
// surface point.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "e2e/wayland_session.h"

namespace e2e {
namespace {

template <class Desktop>
class NestedHarnessTest : public CompositorSessionTest<Desktop> {
protected:
    NestedHarnessTest() {
        this->m_nScreenW = 640;
        this->m_nScreenH = 480;
    }
};

using Desktops = ::testing::Types<WestonDesktop, MutterDesktop, KWinDesktop>;
TYPED_TEST_SUITE(NestedHarnessTest, Desktops, CompositorTypeName);

TYPED_TEST(NestedHarnessTest, ClickOnTheXvfbReachesTheWindowAtThatSurfacePoint) {
    Process window;
    ASSERT_TRUE(this->StartWindow(window, "back", 0x3080C0, 640, 480,
                                  CompositorSessionTest<TypeParam>::WindowKind::Fixed));
    std::optional<Screenshot> shot;
    EXPECT_TRUE(WaitUntil(
        [&] {
            shot = this->m_desktop.GrabScreen();
            return shot && shot->At(0, 0) == 0x3080C0u && shot->At(639, 479) == 0x3080C0u;
        },
        10s))
        << "the window does not fill the output";
    for (const auto& [x, y] : {std::pair{123, 45}, std::pair{600, 400}}) {
        ASSERT_TRUE(this->m_desktop.Click(x, y));
        EXPECT_TRUE(this->WaitForLeftPress("back", x, y))
            << "no \"" << this->LeftPressEvent(x, y) << "\" in " << this->EventLog("back");
    }
}

}  // namespace
}  // namespace e2e
