// The Wayland harness proves itself on the tests' own window program: sway comes up as it
// should and goes with the test, a click driven through the compositor reaches the window under
// it at the right surface point (and only that window), a screenshot shows the window's colour
// over exactly its rectangle, and an interactive move follows the pointer.
#include <sys/stat.h>
#include <sys/types.h>

#include <csignal>
#include <fstream>
#include <sstream>

#include "e2e/wayland_session.h"

namespace e2e {
namespace {

class WaylandHarnessTest : public WaylandSessionTest {
protected:
    // Makes the window floating at rc and waits until the tree shows it there.
    bool FloatAt(const std::string& sAppId, const Rect& rc) {
        std::string sError;
        const std::string sCommand = "[app_id=\"" + sAppId + "\"] floating enable, resize set " +
                                     std::to_string(rc.w) + " " + std::to_string(rc.h) +
                                     ", move absolute position " + std::to_string(rc.x) + " " +
                                     std::to_string(rc.y);
        if (!m_desktop.Ipc().Command(sCommand, &sError)) {
            ADD_FAILURE() << sError;
            return false;
        }
        std::optional<SwayView> view;
        const bool bThere = WaitUntil(
            [&] {
                view = m_desktop.WaitForView(sAppId, 1s);
                return view && view->m_bFloating && view->m_rc == rc;
            },
            10s);
        if (!bThere) {
            ADD_FAILURE() << sAppId << " stands at " << (view ? ToString(view->m_rc) : "nowhere")
                          << (view && view->m_bFloating ? ", floating" : "") << ", not at "
                          << ToString(rc);
        }
        return bThere;
    }

    // Waits until the window has written one more press and one more release than it had,
    // and returns the new ones; empty strings when they do not come.
    std::pair<std::string, std::string> NextClick(const std::string& sAppId, std::size_t nPresses,
                                                  std::size_t nReleases) {
        std::pair<std::string, std::string> click;
        WaitUntil(
            [&] {
                const auto presses = Events(sAppId, "press");
                const auto releases = Events(sAppId, "release");
                if (presses.size() > nPresses && releases.size() > nReleases) {
                    click = {presses[nPresses], releases[nReleases]};
                    return true;
                }
                return false;
            },
            3s);
        return click;
    }
};

// The uid of a running process, from /proc; -1 when it is gone.
long long ProcessUid(pid_t pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/status");
    for (std::string s; std::getline(f, s);) {
        if (s.rfind("Uid:", 0) == 0) {
            return std::stoll(s.substr(4));
        }
    }
    return -1;
}

TEST_F(WaylandHarnessTest, DesktopRunsAsItsAccountInAPrivateFolderAndGoesWithTheTest) {
    std::string sError;
    const auto account = CompositorAccount(&sError);
    ASSERT_TRUE(account) << sError;
    const pid_t pid = m_desktop.Pid();
    EXPECT_EQ(ProcessUid(pid), (long long)account->m_uid);

    const auto runtime = std::filesystem::path(m_desktop.Socket()).parent_path();
    struct stat st {};
    ASSERT_EQ(stat(runtime.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, account->m_uid);
    EXPECT_EQ(st.st_mode & 07777, 0700u);

    const auto reply = m_desktop.Ipc().Send(SwayIpc::kGetOutputs, {});
    ASSERT_TRUE(reply);
    EXPECT_NE(reply->find("\"width\": 1920"), std::string::npos) << *reply;
    const auto shot = m_desktop.GrabScreen();
    ASSERT_TRUE(shot);
    EXPECT_EQ(shot->m_nWidth, 1920);
    EXPECT_EQ(shot->m_nHeight, 1080);
    long long nOther = 0;
    for (std::uint32_t px : shot->m_pixels) {
        nOther += px != kWaylandBackground;
    }
    EXPECT_EQ(nOther, 0) << "pixels that are not the background on an empty desktop";
    auto views = m_desktop.Ipc().Views();
    ASSERT_TRUE(views);
    EXPECT_TRUE(views->empty());

    m_desktop.Stop();
    EXPECT_EQ(ProcessUid(pid), -1) << "sway outlived its desktop";
    EXPECT_FALSE(std::filesystem::exists(runtime)) << "the runtime folder stayed";
}

TEST_F(WaylandHarnessTest, ClickReachesTheWindowUnderItAtItsSurfacePoint) {
    // A window that fills the output behind (tiled), and one floating in front of it.
    Process back;
    ASSERT_TRUE(StartWindow(back, "back", 0x3080C0, 300, 200)) << "the back window did not come";
    Process front;
    ASSERT_TRUE(StartWindow(front, "front", 0xFF8000, 400, 300, WindowKind::Fixed))
        << "the front window did not come";
    const Rect rcFront{500, 200, 400, 300};
    ASSERT_TRUE(FloatAt("front", rcFront));
    std::optional<SwayView> viewBack;
    ASSERT_TRUE(WaitUntil(
        [&] {
            viewBack = m_desktop.WaitForView("back", 1s);
            return viewBack && viewBack->m_rc == Rect{0, 0, 1920, 1080};
        },
        5s))
        << "the back window stands at " << (viewBack ? ToString(viewBack->m_rc) : "nowhere");

    // The front window's colour over exactly its rectangle, the back window's all around it.
    std::optional<Screenshot> shot;
    long long nWrong = -1;
    WaitUntil(
        [&] {
            shot = m_desktop.GrabScreen();
            if (!shot) {
                return false;
            }
            nWrong = 0;
            for (int y = rcFront.y - 2; y < rcFront.Bottom() + 2; ++y) {
                for (int x = rcFront.x - 2; x < rcFront.Right() + 2; ++x) {
                    nWrong += shot->At(x, y) != (rcFront.Contains(x, y) ? 0xFF8000u : 0x3080C0u);
                }
            }
            return nWrong == 0;
        },
        5s, 100ms);
    EXPECT_EQ(nWrong, 0) << "pixels around and inside the front window of the wrong colour";
    if (shot) {
        SavePng(*shot, {0, 0, shot->m_nWidth, shot->m_nHeight},
                ArtifactDir() / "wayland-two-windows.png");
    }

    struct Case {
        int x;
        int y;
        const char* pszWindow;
        int nSurfaceX;
        int nSurfaceY;
    };
    const Case cases[] = {
        {500, 200, "front", 0, 0},        {899, 499, "front", 399, 299},
        {650, 260, "front", 150, 60},     {499, 200, "back", 499, 200},
        {900, 350, "back", 900, 350},     {700, 500, "back", 700, 500},
        {1919, 1079, "back", 1919, 1079},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "click at (" << c.x << ", " << c.y << ")");
        const std::string sOther = std::string(c.pszWindow) == "front" ? "back" : "front";
        const std::size_t nOtherPresses = Events(sOther, "press").size();
        const std::size_t nPresses = Events(c.pszWindow, "press").size();
        const std::size_t nReleases = Events(c.pszWindow, "release").size();
        ASSERT_TRUE(m_desktop.Pointer().Click(c.x, c.y));
        const auto [sPress, sRelease] = NextClick(c.pszWindow, nPresses, nReleases);
        std::ostringstream where;
        where << kLeftButton << " " << c.nSurfaceX << " " << c.nSurfaceY;
        EXPECT_EQ(sPress, "press " + where.str());
        EXPECT_EQ(sRelease, "release " + where.str());
        EXPECT_EQ(Events(sOther, "press").size(), nOtherPresses)
            << "the click reached the other window too";
    }
    EXPECT_FALSE(Events("front", "enter").empty());
    // The leave goes to the front window as the enter goes to the back one: nothing orders it
    // with the back window's clicks.
    EXPECT_TRUE(WaitUntil([&] { return !Events("front", "leave").empty(); }, 5s));
}

TEST_F(WaylandHarnessTest, InteractiveMoveFollowsThePointer) {
    Process window;
    ASSERT_TRUE(StartWindow(window, "moved", 0x20A040, 300, 200, WindowKind::FixedMovedByPress))
        << "the window did not come";
    ASSERT_TRUE(FloatAt("moved", {400, 300, 300, 200}));
    VirtualPointer& pointer = m_desktop.Pointer();
    ASSERT_TRUE(pointer.MoveTo(450, 350));
    ASSERT_TRUE(pointer.Press());
    ASSERT_TRUE(WaitUntil([&] { return !Events("moved", "press").empty(); }, 3s));
    // The move begins when the compositor has the window's request; the steps come after it.
    ASSERT_TRUE(pointer.MoveInSteps(450, 350, 250, 100, 10));
    ASSERT_TRUE(pointer.Release());
    const Rect rcMoved{650, 400, 300, 200};
    std::optional<SwayView> view;
    EXPECT_TRUE(WaitUntil(
        [&] {
            view = m_desktop.WaitForView("moved", 1s);
            return view && view->m_rc == rcMoved;
        },
        5s))
        << "the window stands at " << (view ? ToString(view->m_rc) : "nowhere");
    const auto shot = m_desktop.GrabScreen();
    ASSERT_TRUE(shot);
    EXPECT_EQ(shot->At(rcMoved.x, rcMoved.y), 0x20A040u);
    EXPECT_EQ(shot->At(rcMoved.Right() - 1, rcMoved.Bottom() - 1), 0x20A040u);
    EXPECT_EQ(shot->At(400, 300), kWaylandBackground) << "the old place still shows the window";
}

}  // namespace
}  // namespace e2e
