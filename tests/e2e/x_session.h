// The fixture of every end-to-end test: a private X server, the desktop on it (nothing, a window
// manager, or a window manager and a compositor), a connection to it and a folder for the
// test's files and logs. The folder stays, and its place is printed, when the test fails.
// A test chooses the desktop and the screen's size by setting m_desktop, m_nScreenW and
// m_nScreenH before this SetUp runs.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "e2e/harness.h"
#include "e2e/x_client.h"

namespace e2e {

class XSessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(m_dir.Path().empty()) << "cannot make a temporary folder";
        ASSERT_TRUE(m_server.Start(m_dir.Path() / "xvfb.log", m_nScreenW, m_nScreenH))
            << "Xvfb did not start; see " << (m_dir.Path() / "xvfb.log");
        ASSERT_TRUE(m_x.Connect(m_server.Display()))
            << "cannot connect to Xvfb on " << m_server.Display();
        std::string sError;
        ASSERT_TRUE(m_desktopSession.Start(m_desktop, m_server.Display(), m_dir.Path() / "desktop",
                                           &sError))
            << DesktopName(m_desktop) << ": " << sError;
    }

    void TearDown() override {
        if (HasFailure()) {
            m_dir.Keep();
            std::cerr << "[ e2e ] files and logs kept in " << m_dir.Path() << "\n";
        }
    }

    const std::string& Display() const { return m_server.Display(); }
    std::vector<std::string> Env() const {
        return ChildEnvironment(m_server.Display(), m_dir.Path() / "home");
    }

    // Waits for exactly one viewable window with the title; 0 at the timeout.
    xcb_window_t WaitForWindow(const std::string& sTitle, std::chrono::milliseconds timeout) {
        xcb_window_t wnd = 0;
        WaitUntil(
            [&] {
                const auto found = m_x.FindWindowsByTitle(sTitle, true);
                wnd = found.size() == 1 ? found[0] : 0;
                return wnd != 0;
            },
            timeout);
        return wnd;
    }

    bool MovePointer(int x, int y) {
        return Xdotool(Display(), {"mousemove", "--sync", std::to_string(x), std::to_string(y)});
    }

    Desktop m_desktop = Desktop::Bare;
    int m_nScreenW = 1280;
    int m_nScreenH = 1024;
    // The order matters: the folder outlives the server, which outlives the desktop and the
    // connection.
    TempDir m_dir;
    XServer m_server;
    DesktopSession m_desktopSession;
    XClient m_x;
};

}  // namespace e2e
