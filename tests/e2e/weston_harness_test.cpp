// The weston desktop of e2e/wayland.h: it comes up showing its background, and a click on the
// Xvfb under it reaches the Wayland window at that point of the output, at that surface point.
#include <gtest/gtest.h>

#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "e2e/wayland.h"

namespace e2e {
namespace {

#ifdef MASKORA_WL_WINDOW
constexpr const char* kWlWindowPath = MASKORA_WL_WINDOW;
#else
constexpr const char* kWlWindowPath = nullptr;
#endif

class WestonHarnessTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(m_dir.Path().empty()) << "cannot make a temporary folder";
        std::string sError;
        switch (m_desktop.Start(m_dir.Path(), 640, 480, &sError)) {
            case WestonDesktop::Result::Ready:
                break;
            case WestonDesktop::Result::CannotRun:
                GTEST_SKIP() << "weston cannot run here: " << sError;
            case WestonDesktop::Result::Failed:
                FAIL() << sError;
        }
    }
    void TearDown() override {
        if (HasFailure()) {
            m_dir.Keep();
            std::cerr << "[ e2e ] files and logs kept in " << m_dir.Path() << "\n";
        }
    }
    std::vector<std::string> Lines(const std::string& sWord) const {
        std::vector<std::string> lines;
        std::ifstream f(m_dir.Path() / "window.log");
        for (std::string s; std::getline(f, s);) {
            if (s.rfind(sWord + " ", 0) == 0) {
                lines.push_back(s);
            }
        }
        return lines;
    }

    TempDir m_dir;
    WestonDesktop m_desktop;
};

TEST_F(WestonHarnessTest, ClickOnTheXvfbReachesTheWindowAtThatSurfacePoint) {
    // A window of the whole output stands at its origin, whatever weston's placement.
    Process window;
    ASSERT_TRUE(window.Start({kWlWindowPath, "--title", "back", "--app-id", "back", "--colour",
                              "3080C0", "--size", "640x480", "--fixed", "1"},
                             m_desktop.ClientEnvironment(m_dir.Path() / "home"),
                             m_dir.Path() / "window.log"));
    ASSERT_TRUE(WaitUntil([&] { return !Lines("ready").empty() || !window.IsRunning(); }, 10s));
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
                const auto presses = Lines("press");
                return !presses.empty() && presses.back() == sPress;
            },
            5s))
            << "no \"" << sPress << "\" in " << m_dir.Path() / "window.log";
    }
}

}  // namespace
}  // namespace e2e
