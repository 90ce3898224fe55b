// Where the pair stands on the desktops people use: the dialog and the picture docked at its
// right edge, inside the work area of the dialog's monitor wherever they fit, and stacked as one
// owned window under every window manager: above the dialog, below another program's window
// raised over them, raised with the dialog, never on a taskbar and never given the keyboard.
#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <memory>

#include "e2e/maskora_driver.h"
#include "e2e/x_session.h"

namespace e2e {
namespace {

std::string ParamName(const ::testing::TestParamInfo<Desktop>& info) {
    return DesktopTestName(info.param);
}

// The pair's fixture: a 1920 x 1080 screen, the desktop of the test, and Maskora started with
// a picture of one colour of the size given.
class PairTest : public XSessionTest {
protected:
    void StartWithPicture(int w, int h) {
        m_nPicW = w;
        m_nPicH = h;
        const auto file = m_dir.Path() / "picture.bmp";
        ASSERT_TRUE(WriteBmp24(file, MakePicture(w, h, [](int, int) { return 0x3060C0u; })));
        ASSERT_TRUE(m_app.Start(Display(), {kAppPath, file.string()}, Env())) << m_app.Error();
        ASSERT_TRUE(m_app.WaitForImageWindow(w, h)) << m_app.Error();
    }

    void SetUp() override {
        if (kAppPath == nullptr) {
            GTEST_SKIP() << "the window program (target maskora) is not part of this build";
        }
        m_nScreenW = 1920;
        m_nScreenH = 1080;
        XSessionTest::SetUp();
    }

    void TearDown() override {
        if (HasFailure() && m_x.IsConnected() && m_x.RoundTripWithin(2s)) {
            if (const auto shot = m_x.GrabScreen()) {
                SavePng(*shot, {0, 0, shot->m_nWidth, shot->m_nHeight},
                        m_dir.Path() / "screen-at-failure.png");
            }
        }
        XSessionTest::TearDown();
    }

    // The work area as the desktop announces it (_NET_WORKAREA's first rectangle) within the
    // screen; the whole screen where nothing announces one.
    Rect WorkArea() {
        xcb_connection_t* c = m_x.Connection();
        const xcb_atom_t atom = m_x.Atom("_NET_WORKAREA");
        Rect rc{0, 0, m_x.ScreenWidth(), m_x.ScreenHeight()};
        auto* r = xcb_get_property_reply(
            c, xcb_get_property(c, 0, m_x.Root(), atom, XCB_ATOM_CARDINAL, 0, 4), nullptr);
        if (r != nullptr && r->format == 32 && xcb_get_property_value_length(r) >= 16) {
            const auto* v = static_cast<const std::uint32_t*>(xcb_get_property_value(r));
            const int l = std::max(0, int(v[0])), t = std::max(0, int(v[1]));
            const int rr = std::min(rc.w, int(v[0] + v[2])), b = std::min(rc.h, int(v[1] + v[3]));
            if (rr > l && b > t) {
                rc = Rect{l, t, rr - l, b - t};
            }
        }
        std::free(r);
        return rc;
    }

    static bool Inside(const Rect& inner, const Rect& outer) {
        return inner.x >= outer.x && inner.y >= outer.y && inner.Right() <= outer.Right() &&
               inner.Bottom() <= outer.Bottom();
    }
    static bool Overlap(const Rect& a, const Rect& b) {
        return a.x < b.Right() && b.x < a.Right() && a.y < b.Bottom() && b.y < a.Bottom();
    }

    // Waits until the image window stands docked at the dialog's right edge; what was seen.
    std::string WaitDocked() {
        std::string sSeen;
        m_app.WaitWhileRunning(
            [&] {
                const Rect dlg = m_app.Dialog(), view = m_app.View();
                sSeen = "dialog " + ToString(dlg) + ", image " + ToString(view);
                return view.x == dlg.Right() && view.y == dlg.y && view.w == m_nPicW &&
                       view.h == m_nPicH;
            },
            10s);
        // A window manager may still be placing the dialog: the place must hold a while.
        Rect last;
        int nSame = 0;
        m_app.WaitWhileRunning(
            [&] {
                const Rect dlg = m_app.Dialog(), view = m_app.View();
                sSeen = "dialog " + ToString(dlg) + ", image " + ToString(view);
                const bool bDocked = view.x == dlg.Right() && view.y == dlg.y;
                nSame = bDocked && dlg == last ? nSame + 1 : 0;
                last = dlg;
                return nSame >= 3;
            },
            10s, 200ms);
        return nSame >= 3 ? std::string() : "not docked: " + sSeen;
    }

    // The root's children that hold a window, bottom first: the index of the window's.
    int StackIndex(xcb_window_t wnd) {
        const xcb_window_t top = m_x.TopLevelOf(wnd);
        const auto tops = m_x.ViewableTopLevels();
        const auto it = std::find(tops.begin(), tops.end(), top);
        return it == tops.end() ? -1 : int(it - tops.begin());
    }

    MaskoraDriver m_app{m_x, m_dir.Path()};
    int m_nPicW = 0;
    int m_nPicH = 0;
};

// ---- placement ------------------------------------------------------------------------------

struct PictureSize {
    int w;
    int h;
};

class PlacementTest : public PairTest,
                      public ::testing::WithParamInterface<std::tuple<Desktop, PictureSize>> {
protected:
    void SetUp() override {
        m_desktop = std::get<0>(GetParam());
        PairTest::SetUp();
    }
};

// Pictures that fit beside the centred dialog (300 x 300), that fit only when it moves
// (1024 x 1024), and that are wider (1800 x 1000) or taller (640 x 1300) than the screen lets
// the pair be.
TEST_P(PlacementTest, PairIsDockedInTheWorkAreaAndThePictureNeverCoversTheDialog) {
    const PictureSize size = std::get<1>(GetParam());
    ASSERT_NO_FATAL_FAILURE(StartWithPicture(size.w, size.h));
    EXPECT_EQ(WaitDocked(), "");
    const Rect work = WorkArea();
    const Rect dlg = m_app.Dialog(), view = m_app.View();
    EXPECT_TRUE(Inside(dlg, work))
        << "dialog " << ToString(dlg) << ", work area " << ToString(work);
    EXPECT_FALSE(Overlap(dlg, view)) << "dialog " << ToString(dlg) << ", image " << ToString(view);
    const bool bFitsAcross = dlg.w + size.w <= work.w;
    const bool bFitsDown = std::max(dlg.h, size.h) <= work.h;
    if (bFitsAcross) {
        EXPECT_LE(view.Right(), work.Right()) << "the picture runs off the work area";
    } else {
        EXPECT_EQ(dlg.x, work.x) << "the picture does not get the most of the monitor across";
    }
    if (bFitsDown) {
        EXPECT_LE(view.Bottom(), work.Bottom()) << "the picture runs off the work area";
    } else {
        EXPECT_EQ(dlg.y, work.y) << "the picture does not get the most of the monitor down";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, PlacementTest,
    ::testing::Combine(::testing::ValuesIn(kDesktops),
                       ::testing::Values(PictureSize{300, 300}, PictureSize{1024, 1024},
                                         PictureSize{1800, 1000}, PictureSize{640, 1300})),
    [](const auto& info) {
        const PictureSize s = std::get<1>(info.param);
        return DesktopTestName(std::get<0>(info.param)) + "_" + std::to_string(s.w) + "x" +
               std::to_string(s.h);
    });

// ---- a later picture ------------------------------------------------------------------------

class LaterPictureTest : public PairTest, public ::testing::WithParamInterface<Desktop> {
protected:
    void SetUp() override {
        m_desktop = GetParam();
        PairTest::SetUp();
    }
};

TEST_P(LaterPictureTest, ASmallerOneLeavesTheDialogWhereTheUserPutItALargerOneMovesItToFit) {
    ASSERT_NO_FATAL_FAILURE(StartWithPicture(300, 300));
    ASSERT_EQ(WaitDocked(), "");
    // The user drags the pair so that the picture runs off the right edge.
    ASSERT_TRUE(m_app.DragDialogTo(1600, 500)) << m_app.Error();
    ASSERT_EQ(WaitDocked(), "");

    const auto smaller = m_dir.Path() / "smaller.bmp";
    ASSERT_TRUE(WriteBmp24(smaller, MakePicture(200, 200, [](int, int) { return 0x20A020u; })));
    ASSERT_TRUE(m_app.LoadBitmap(smaller, 200, 200)) << m_app.Error();
    m_nPicW = m_nPicH = 200;
    EXPECT_EQ(WaitDocked(), "");
    EXPECT_EQ(m_app.Dialog().x, 1600) << "a smaller picture moved the dialog";
    EXPECT_EQ(m_app.Dialog().y, 500) << "a smaller picture moved the dialog";

    const auto larger = m_dir.Path() / "larger.bmp";
    ASSERT_TRUE(WriteBmp24(larger, MakePicture(1024, 1024, [](int, int) { return 0xA02020u; })));
    ASSERT_TRUE(m_app.LoadBitmap(larger, 1024, 1024)) << m_app.Error();
    m_nPicW = m_nPicH = 1024;
    EXPECT_EQ(WaitDocked(), "");
    const Rect work = WorkArea();
    const Rect dlg = m_app.Dialog(), view = m_app.View();
    EXPECT_TRUE(Inside(dlg, work) && Inside(view, work))
        << "dialog " << ToString(dlg) << ", image " << ToString(view) << ", work area "
        << ToString(work);
    // The least move that fits: the pair against the right and bottom edges.
    EXPECT_EQ(view.Right(), work.Right());
    EXPECT_EQ(view.Bottom(), work.Bottom());
}

INSTANTIATE_TEST_SUITE_P(Desktops, LaterPictureTest, ::testing::ValuesIn(kDesktops), ParamName);

// ---- stacking -------------------------------------------------------------------------------

class StackingTest : public PairTest, public ::testing::WithParamInterface<Desktop> {
protected:
    void SetUp() override {
        m_desktop = GetParam();
        PairTest::SetUp();
    }

    // Whether the window is listed among the windows a taskbar shows.
    bool InClientList(xcb_window_t wnd) {
        xcb_connection_t* c = m_x.Connection();
        auto* r =
            xcb_get_property_reply(c,
                                   xcb_get_property(c, 0, m_x.Root(), m_x.Atom("_NET_CLIENT_LIST"),
                                                    XCB_ATOM_WINDOW, 0, 4096),
                                   nullptr);
        bool bListed = false;
        if (r != nullptr && r->format == 32) {
            const auto* v = static_cast<const xcb_window_t*>(xcb_get_property_value(r));
            const int n = xcb_get_property_value_length(r) / 4;
            bListed = std::find(v, v + n, wnd) != v + n;
        }
        std::free(r);
        return bListed;
    }

    Process m_other;
};

TEST_P(StackingTest, AnotherWindowCoversBothAndAClickOnTheDialogBringsBothBack) {
    ASSERT_NO_FATAL_FAILURE(StartWithPicture(300, 300));
    ASSERT_EQ(WaitDocked(), "");
    const xcb_window_t wndDlg = m_app.DialogWindow(), wndView = m_app.ViewWindow();
    EXPECT_FALSE(InClientList(wndView)) << "the image window has a taskbar entry of its own";
    EXPECT_GT(StackIndex(wndView), StackIndex(wndDlg)) << "the image window is below its dialog";

    // Another program opens over the picture and the right half of the dialog.
    const Rect dlg = m_app.Dialog(), view = m_app.View();
    const Rect rcOther{dlg.x + dlg.w / 2, dlg.y - 40, view.Right() + 40 - (dlg.x + dlg.w / 2),
                       view.h + 80};
    ASSERT_TRUE(m_other.Start({"xlogo", "-geometry",
                               std::to_string(rcOther.w) + "x" + std::to_string(rcOther.h) + "+" +
                                   std::to_string(rcOther.x) + "+" + std::to_string(rcOther.y)},
                              Env(), m_dir.Path() / "xlogo.log"))
        << "cannot start xlogo";
    xcb_window_t wndOther = 0;
    ASSERT_TRUE(WaitUntil(
        [&] {
            const auto found = m_x.FindWindowsByTitle("xlogo", true);
            wndOther = found.size() == 1 ? found[0] : 0;
            return wndOther != 0;
        },
        20s))
        << "xlogo did not come";
    std::string sOrder;
    auto order = [&] {
        sOrder = "stack indices: dialog " + std::to_string(StackIndex(wndDlg)) + ", image " +
                 std::to_string(StackIndex(wndView)) + ", other " +
                 std::to_string(StackIndex(wndOther));
    };
    // Metacity keeps every override-redirect window above the windows it manages and undoes
    // a restack below them: there the picture stays in front of the other window.
    const bool bCovers = GetParam() != Desktop::Metacity;
    const bool bCovered = WaitUntil(
        [&] {
            order();
            return StackIndex(wndOther) > StackIndex(wndView) &&
                   StackIndex(wndOther) > StackIndex(wndDlg);
        },
        bCovers ? 10s : 2s);
    if (bCovers) {
        EXPECT_TRUE(bCovered) << "the other window does not cover the pair; " << sOrder;
        // The server agrees: the covered part of the picture takes no clicks.
        ASSERT_TRUE(m_app.MovePointer(view.x + view.w / 2, view.y + view.h / 2)) << m_app.Error();
        EXPECT_EQ(m_x.TopLevelUnderPointer(), m_x.TopLevelOf(wndOther));
    } else {
        std::cerr << "[ e2e ] " << DesktopName(GetParam()) << ": " << sOrder << "\n";
    }

    // A click on the dialog's uncovered part brings both back, the picture above the dialog.
    ASSERT_TRUE(m_app.MovePointer(dlg.x + 10, dlg.y + dlg.h - 10)) << m_app.Error();
    ASSERT_TRUE(Xdotool(Display(), {"click", "1"}));
    EXPECT_TRUE(WaitUntil(
        [&] {
            order();
            return StackIndex(wndView) == StackIndex(wndDlg) + 1 &&
                   StackIndex(wndDlg) > StackIndex(wndOther);
        },
        10s))
        << "the pair did not come back to the top; " << sOrder;
    ASSERT_TRUE(m_app.MovePointer(view.x + view.w / 2, view.y + view.h / 2)) << m_app.Error();
    EXPECT_EQ(m_x.TopLevelUnderPointer(), m_x.TopLevelOf(wndView));

    // A click on the picture keys it; the dialog keeps the keyboard.
    ASSERT_TRUE(Xdotool(Display(), {"click", "1"}));
    EXPECT_TRUE(m_app.WaitForTimeCaption(10s)) << m_app.Error();
    const xcb_window_t focus = m_x.InputFocus();
    EXPECT_TRUE(focus == wndDlg || m_x.TopLevelOf(focus) == m_x.TopLevelOf(wndDlg))
        << "the keyboard focus is on 0x" << std::hex << focus;
    EXPECT_FALSE(InClientList(wndView));
}

INSTANTIATE_TEST_SUITE_P(Desktops, StackingTest, ::testing::ValuesIn(kDesktops), ParamName);

// ---- the window manager moves or hides the dialog ---------------------------------------------

class FollowTest : public PairTest, public ::testing::WithParamInterface<Desktop> {
protected:
    void SetUp() override {
        m_desktop = GetParam();
        PairTest::SetUp();
    }
};

TEST_P(FollowTest, AMoveOfTheDialogThatTheProgramDidNotMakeTakesThePictureAlong) {
    ASSERT_NO_FATAL_FAILURE(StartWithPicture(300, 300));
    ASSERT_EQ(WaitDocked(), "");
    // As a pager or a keyboard move would: the request goes through the window manager.
    ASSERT_TRUE(
        Xdotool(Display(), {"windowmove", std::to_string(m_app.DialogWindow()), "100", "200"}));
    EXPECT_TRUE(m_app.WaitWhileRunning(
        [&] {
            const Rect dlg = m_app.Dialog();
            return dlg.x == 100 && dlg.y == 200;
        },
        10s))
        << "the dialog stands at " << ToString(m_app.Dialog());
    EXPECT_EQ(WaitDocked(), "");
}

TEST_P(FollowTest, ThePictureGoesWhileTheDialogIsIconifiedAndComesBackWithIt) {
    if (GetParam() == Desktop::Bare) {
        GTEST_SKIP() << "nothing iconifies a window without a window manager";
    }
    ASSERT_NO_FATAL_FAILURE(StartWithPicture(300, 300));
    ASSERT_EQ(WaitDocked(), "");
    const xcb_window_t wndDlg = m_app.DialogWindow(), wndView = m_app.ViewWindow();
    ASSERT_TRUE(Xdotool(Display(), {"windowminimize", "--sync", std::to_string(wndDlg)}));
    EXPECT_TRUE(WaitUntil([&] { return !m_x.IsViewable(wndView); }, 10s))
        << "the picture stayed on screen without its dialog";
    ASSERT_TRUE(Xdotool(Display(), {"windowactivate", "--sync", std::to_string(wndDlg)}));
    EXPECT_TRUE(WaitUntil([&] { return m_x.IsViewable(wndDlg) && m_x.IsViewable(wndView); }, 10s))
        << "the picture did not come back with its dialog";
    EXPECT_EQ(WaitDocked(), "");
    EXPECT_TRUE(WaitUntil([&] { return StackIndex(wndView) == StackIndex(wndDlg) + 1; }, 10s))
        << "the picture is not just above its dialog";
}

INSTANTIATE_TEST_SUITE_P(Desktops, FollowTest, ::testing::ValuesIn(kDesktops), ParamName);

// ---- two monitors ---------------------------------------------------------------------------

// Two 1920 x 1080 monitors side by side (a nested server with Xinerama, on a private Xvfb): the
// pair stays within the monitor that holds the dialog.
class TwoMonitorsTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (kAppPath == nullptr) {
            GTEST_SKIP() << "the window program (target maskora) is not part of this build";
        }
        ASSERT_TRUE(m_host.Start(m_dir.Path() / "xvfb.log", 3840, 1080))
            << "Xvfb did not start; see " << (m_dir.Path() / "xvfb.log");
        ASSERT_TRUE(
            m_server.StartTwoMonitors(m_host.Display(), m_dir.Path() / "xephyr.log", 1920, 1080))
            << "Xephyr did not start (is xserver-xephyr installed?); see "
            << (m_dir.Path() / "xephyr.log");
        ASSERT_TRUE(m_x.Connect(m_server.Display()));
        ASSERT_EQ(m_x.ScreenWidth(), 3840);
    }
    void TearDown() override {
        if (HasFailure()) {
            m_dir.Keep();
            std::cerr << "[ e2e ] files and logs kept in " << m_dir.Path() << "\n";
        }
    }

    Rect Dialog() { return m_app.Dialog(); }
    Rect View() { return m_app.View(); }
    bool WaitDocked(int w, int h) {
        return m_app.WaitWhileRunning(
            [&] {
                const Rect dlg = Dialog(), view = View();
                return view.x == dlg.Right() && view.y == dlg.y && view.w == w && view.h == h;
            },
            10s);
    }

    TempDir m_dir;
    XServer m_host;
    XServer m_server;
    XClient m_x;
    MaskoraDriver m_app{m_x, m_dir.Path()};
};

TEST_F(TwoMonitorsTest, ThePairStaysWithinTheDialogsMonitor) {
    const auto first = m_dir.Path() / "first.bmp";
    ASSERT_TRUE(WriteBmp24(first, MakePicture(1024, 1024, [](int, int) { return 0x3060C0u; })));
    ASSERT_TRUE(m_app.Start(m_server.Display(), {kAppPath, first.string()},
                            ChildEnvironment(m_server.Display(), m_dir.Path() / "home")))
        << m_app.Error();
    ASSERT_TRUE(m_app.WaitForImageWindow(1024, 1024)) << m_app.Error();
    ASSERT_TRUE(WaitDocked(1024, 1024)) << ToString(Dialog()) << " " << ToString(View());
    // The dialog opens on the first monitor: the pair fits there, not across the two.
    EXPECT_GE(Dialog().x, 0);
    EXPECT_LE(View().Right(), 1920) << "the picture runs onto the second monitor";
    EXPECT_LE(View().Bottom(), 1080);

    // On the second monitor, near its left edge, a picture too wide for it keeps the dialog on
    // that monitor, at its left edge, and the picture runs off its right edge only.
    ASSERT_TRUE(m_app.DragDialogTo(2000, 300)) << m_app.Error();
    const auto wide = m_dir.Path() / "wide.bmp";
    ASSERT_TRUE(WriteBmp24(wide, MakePicture(1800, 900, [](int, int) { return 0x20A020u; })));
    ASSERT_TRUE(m_app.LoadBitmap(wide, 1800, 900)) << m_app.Error();
    m_app.WaitWhileRunning([&] { return Dialog().x != 2000; }, 10s);
    ASSERT_TRUE(WaitDocked(1800, 900)) << ToString(Dialog()) << " " << ToString(View());
    EXPECT_EQ(Dialog().x, 1920) << "the dialog left its monitor";
    EXPECT_EQ(Dialog().y, 180) << "the least move that fits: the bottom edge";
    EXPECT_EQ(View().Bottom(), 1080);
}

}  // namespace
}  // namespace e2e
