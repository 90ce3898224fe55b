// The weston desktop of e2e/wayland.h: it comes up showing its background, and a click on the
// Xvfb under it reaches the Wayland window at that point of the output, at that surface point.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "e2e/wayland_session.h"

namespace e2e {
namespace {

class WestonHarnessTest : public WestonSessionTest {
protected:
    WestonHarnessTest() {
        m_nScreenW = 640;
        m_nScreenH = 480;
    }
};

TEST_F(WestonHarnessTest, ClickOnTheXvfbReachesTheWindowAtThatSurfacePoint) {
    // A window of the whole output stands at its origin, whatever weston's placement.
    Process window;
    ASSERT_TRUE(StartWindow(window, "back", 0x3080C0, 640, 480, WindowKind::Fixed));
    std::optional<Screenshot> shot;
    EXPECT_TRUE(WaitUntil(
        [&] {
            shot = m_desktop.GrabScreen();
            return shot && shot->At(0, 0) == 0x3080C0u && shot->At(639, 479) == 0x3080C0u;
        },
        10s))
        << "the window does not fill the output";
    for (const auto& [x, y] : {std::pair{123, 45}, std::pair{600, 400}}) {
        const std::string sPress = "press 272 " + std::to_string(x) + " " + std::to_string(y);
        ASSERT_TRUE(m_desktop.Click(x, y));
        EXPECT_TRUE(WaitUntil(
            [&] {
                const auto presses = Events("back", "press");
                return !presses.empty() && presses.back() == sPress;
            },
            5s))
            << "no \"" << sPress << "\" in " << EventLog("back");
    }
}

}  // namespace
}  // namespace e2e
