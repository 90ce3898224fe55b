// The fixture of the end-to-end tests on Wayland: a compositor of e2e/wayland.h (the headless
// sway, or weston, mutter or kwin nested on an Xvfb) with one output of m_nScreenW x m_nScreenH
// (set before this SetUp runs), and a folder for the test's files and logs, kept and printed when
// the test fails. Where the compositor cannot run at all the test is skipped with the reason; one
// that runs but does not come up fails it.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "e2e/harness.h"
#include "e2e/wayland.h"

namespace e2e {

// The tests' own Wayland window program (tests/e2e/wl_window.cpp), as its targets are told it.
#ifdef MASKORA_WL_WINDOW
constexpr const char* kWlWindowPath = MASKORA_WL_WINDOW;
#else
constexpr const char* kWlWindowPath = nullptr;
#endif

inline const char* CompositorName(const SwayDesktop&) {
    return "sway";
}
inline const char* CompositorName(const WestonDesktop&) {
    return "weston";
}
inline const char* CompositorName(const NestedDesktop& desktop) {
    return desktop.Name();
}

// The compositors' names in the names of typed tests.
struct CompositorTypeName {
    template <class Desktop>
    static std::string GetName(int) {
        return CompositorName(Desktop());
    }
};

template <class Desktop>
class CompositorSessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(m_dir.Path().empty()) << "cannot make a temporary folder";
        std::string sError;
        switch (m_desktop.Start(m_dir.Path(), m_nScreenW, m_nScreenH, &sError)) {
            case Desktop::Result::Ready:
                break;
            case Desktop::Result::CannotRun:
                GTEST_SKIP() << CompositorName(m_desktop) << " cannot run here: " << sError;
            case Desktop::Result::Failed:
                FAIL() << sError;
        }
    }

    void TearDown() override {
        if (HasFailure()) {
            m_dir.Keep();
            std::cerr << "[ e2e ] files and logs kept in " << m_dir.Path() << "\n";
        }
    }

    std::vector<std::string> Env() const {
        return m_desktop.ClientEnvironment(m_dir.Path() / "home");
    }

    // How the tests' window behaves: of the size sway gives it, or of its own size alone, and
    // whether a left press in it starts an interactive move.
    enum class WindowKind { Sized, Fixed, FixedMovedByPress };

    // Starts the tests' window with its events in sAppId.log of the folder and waits until it
    // is on screen; false when it does not come.
    bool StartWindow(Process& window, const std::string& sAppId, std::uint32_t colour, int w, int h,
                     WindowKind kind = WindowKind::Sized) {
        char szColour[8];
        std::snprintf(szColour, sizeof szColour, "%06X", colour & 0xFFFFFFu);
        std::vector<std::string> argv = {
            kWlWindowPath, "--title", sAppId,
            "--app-id",    sAppId,    "--colour",
            szColour,      "--size",  std::to_string(w) + "x" + std::to_string(h)};
        if (kind != WindowKind::Sized) {
            argv.insert(argv.end(), {"--fixed", "1"});
        }
        if (kind == WindowKind::FixedMovedByPress) {
            argv.insert(argv.end(), {"--move-on-press", "1"});
        }
        return window.Start(argv, Env(), EventLog(sAppId)) &&
               WaitUntil([&] { return !Events(sAppId, "ready").empty() || !window.IsRunning(); },
                         10s) &&
               window.IsRunning();
    }

    std::filesystem::path EventLog(const std::string& sAppId) const {
        return m_dir.Path() / (sAppId + ".log");
    }
    // The lines the window has written so far that begin with the word.
    std::vector<std::string> Events(const std::string& sAppId, const std::string& sWord) const {
        std::vector<std::string> lines;
        std::ifstream f(EventLog(sAppId));
        for (std::string s; std::getline(f, s);) {
            if (s.rfind(sWord, 0) == 0 && (s.size() == sWord.size() || s[sWord.size()] == ' ')) {
                lines.push_back(s);
            }
        }
        return lines;
    }

    // The line the tests' window writes for a press of the left button at (x, y) of its surface.
    static std::string LeftPressEvent(int x, int y) {
        return "press 272 " + std::to_string(x) + " " + std::to_string(y);
    }
    // Waits, 5 s at most, until the window's last press is LeftPressEvent(x, y) and comes after
    // its first nBefore presses.
    bool WaitForLeftPress(const std::string& sAppId, int x, int y, std::size_t nBefore = 0) const {
        const std::string sPress = LeftPressEvent(x, y);
        return WaitUntil(
            [&] {
                const auto presses = Events(sAppId, "press");
                return presses.size() > nBefore && presses.back() == sPress;
            },
            std::chrono::seconds(5));
    }

    int m_nScreenW = 1920;
    int m_nScreenH = 1080;
    // The folder outlives the desktop.
    TempDir m_dir;
    Desktop m_desktop;
};

using WaylandSessionTest = CompositorSessionTest<SwayDesktop>;

}  // namespace e2e
