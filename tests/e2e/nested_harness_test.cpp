// The mutter and kwin desktops of e2e/wayland.h: a click on the Xvfb under the compositor
// reaches the Wayland window at that point of the output, at that surface point, and a window
// the size of the output fills it from its origin.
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

struct DesktopName {
    template <class Desktop>
    static std::string GetName(int) {
        return Desktop().Name();
    }
};

using Desktops = ::testing::Types<MutterDesktop, KWinDesktop>;
TYPED_TEST_SUITE(NestedHarnessTest, Desktops, DesktopName);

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
        const std::string sPress = "press 272 " + std::to_string(x) + " " + std::to_string(y);
        ASSERT_TRUE(this->m_desktop.Click(x, y));
        EXPECT_TRUE(WaitUntil(
            [&] {
                const auto presses = this->Events("back", "press");
                return !presses.empty() && presses.back() == sPress;
            },
            5s))
            << "no \"" << sPress << "\" in " << this->EventLog("back");
    }
}

}  // namespace
}  // namespace e2e
