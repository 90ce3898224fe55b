// The harness proves itself on standard X programs: xlogo is a plain window, xeyes a shaped
// one. If these pass, a failure in the Maskora tests is Maskora's, not the harness's.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>

#include "e2e/x_session.h"

namespace e2e {
namespace {

class HarnessTest : public XSessionTest {};

TEST_F(HarnessTest, ParallelServersAreSeparateDisplays) {
    XServer other;
    ASSERT_TRUE(other.Start(m_dir.Path() / "xvfb2.log"));
    EXPECT_NE(other.Display(), Display());
    XClient x2;
    ASSERT_TRUE(x2.Connect(other.Display()));
    // A window on one display is not seen on the other.
    ASSERT_NE(m_x.CreateBackdrop({0, 0, 50, 50}), 0u);
    EXPECT_EQ(m_x.FindWindowsByTitle("Maskora test backdrop", true).size(), 1u);
    EXPECT_TRUE(x2.FindWindowsByTitle("Maskora test backdrop", true).empty());
}

TEST_F(HarnessTest, PlainWindowHasItsPlaceAndCoversTheDesktop) {
    ASSERT_NE(m_x.CreateBackdrop({0, 0, m_x.ScreenWidth(), m_x.ScreenHeight()}), 0u);
    Process xlogo;
    ASSERT_TRUE(xlogo.Start({"xlogo", "-bw", "0", "-geometry", "200x150+100+60"}, Env(),
                            m_dir.Path() / "xlogo.log"));
    const xcb_window_t wnd = WaitForWindow("xlogo", 10s);
    ASSERT_NE(wnd, 0u) << "xlogo's window did not appear";

    const auto rc = m_x.Geometry(wnd);
    ASSERT_TRUE(rc);
    EXPECT_EQ(*rc, (Rect{100, 60, 200, 150}));
    EXPECT_FALSE(m_x.IsShaped(wnd, ShapeKind::Bounding));
    const auto rects = m_x.ShapeRectangles(wnd, ShapeKind::Bounding);
    ASSERT_TRUE(rects);
    EXPECT_EQ(*rects, (std::vector<Rect>{{0, 0, 200, 150}}));

    // The window hides the desktop wherever it stands, and the desktop shows around it.
    std::optional<Screenshot> shot;
    ASSERT_TRUE(WaitUntil(
        [&] {
            shot = m_x.GrabScreen();
            return shot && shot->At(150, 100) != XClient::BackdropColour(150, 100);
        },
        5s));
    int nBackdrop = 0;
    for (int y = rc->y; y < rc->Bottom(); ++y) {
        for (int x = rc->x; x < rc->Right(); ++x) {
            nBackdrop += shot->At(x, y) == XClient::BackdropColour(x, y);
        }
    }
    EXPECT_EQ(nBackdrop, 0);
    EXPECT_EQ(shot->At(99, 60), XClient::BackdropColour(99, 60));
    EXPECT_EQ(shot->At(300, 209), XClient::BackdropColour(300, 209));
}

TEST_F(HarnessTest, ShapedWindowShowsAndPassesClicksToTheWindowBehind) {
    const xcb_window_t wndBack = m_x.CreateBackdrop({0, 0, m_x.ScreenWidth(), m_x.ScreenHeight()});
    ASSERT_NE(wndBack, 0u);
    Process xeyes;
    ASSERT_TRUE(xeyes.Start({"xeyes", "-bw", "0", "-geometry", "200x200+300+200"}, Env(),
                            m_dir.Path() / "xeyes.log"));
    const xcb_window_t wnd = WaitForWindow("xeyes", 10s);
    ASSERT_NE(wnd, 0u) << "xeyes' window did not appear";
    ASSERT_TRUE(WaitUntil([&] { return m_x.IsShaped(wnd, ShapeKind::Bounding); }, 5s));

    const auto rc = m_x.Geometry(wnd);
    ASSERT_TRUE(rc);
    const auto rects = m_x.ShapeRectangles(wnd, ShapeKind::Bounding);
    ASSERT_TRUE(rects);
    PixelSet shape(rc->w, rc->h);
    for (const Rect& r : *rects) {
        shape.Add(r);
    }
    ASSERT_GT(shape.Count(), 0);
    ASSERT_LT(shape.Count(), (long long)rc->w * rc->h);

    // Every pixel of the window's rectangle outside the shape shows the desktop; the eyes'
    // pixels (white and black) never do.
    long long nWrongOutside = -1;
    long long nDesktopInside = -1;
    int nHoleX = -1;
    int nHoleY = -1;
    WaitUntil(
        [&] {
            const auto shot = m_x.GrabScreen();
            if (!shot) {
                return false;
            }
            nWrongOutside = nDesktopInside = 0;
            for (int y = 0; y < rc->h; ++y) {
                for (int x = 0; x < rc->w; ++x) {
                    const bool bDesktop = shot->At(rc->x + x, rc->y + y) ==
                                          XClient::BackdropColour(rc->x + x, rc->y + y);
                    if (shape.Has(x, y)) {
                        nDesktopInside += bDesktop;
                    } else {
                        nWrongOutside += !bDesktop;
                        if (nHoleX < 0) {
                            nHoleX = x;
                            nHoleY = y;
                        }
                    }
                }
            }
            return nWrongOutside == 0 && nDesktopInside == 0;
        },
        5s);
    EXPECT_EQ(nWrongOutside, 0);
    EXPECT_EQ(nDesktopInside, 0);

    // The server finds the window behind under a cut-away pixel, and xeyes under a shown one.
    ASSERT_GE(nHoleX, 0);
    ASSERT_TRUE(MovePointer(rc->x + nHoleX, rc->y + nHoleY));
    EXPECT_EQ(m_x.TopLevelUnderPointer(), wndBack);
    ASSERT_TRUE(Xdotool(Display(), {"click", "1"}));
    const auto press = m_x.WaitForButtonPress(5s);
    ASSERT_TRUE(press) << "the click did not reach the window behind";
    EXPECT_EQ(press->m_nRootX, rc->x + nHoleX);
    EXPECT_EQ(press->m_nRootY, rc->y + nHoleY);
    ASSERT_TRUE(MovePointer(rc->x + rc->w / 4, rc->y + rc->h / 2));
    EXPECT_EQ(m_x.TopLevelUnderPointer(), wnd);

    // The query tool answers the same rectangles as the library.
    Process tool;
    const auto out = m_dir.Path() / "xq.out";
    ASSERT_TRUE(tool.Start({MASKORA_XQ, "shape", std::to_string(wnd)}, Env(), out));
    int nStatus = -1;
    ASSERT_TRUE(tool.WaitForExit(10s, &nStatus));
    EXPECT_EQ(nStatus, 0);
    std::ifstream f(out);
    std::string sFirst;
    std::getline(f, sFirst);
    EXPECT_EQ(sFirst, "shaped");
    std::vector<Rect> listed;
    Rect r;
    while (f >> r.x >> r.y >> r.w >> r.h) {
        listed.push_back(r);
    }
    EXPECT_EQ(listed, *rects);
}

// Each desktop comes up on the private display: the window manager owns WM_S0 and frames a
// plain window; the compositor owns _NET_WM_CM_S0, and picom, where it runs beside the window
// manager, lets it go when it is stopped.
class DesktopTest : public XSessionTest, public ::testing::WithParamInterface<Desktop> {
protected:
    void SetUp() override {
        m_desktop = GetParam();
        XSessionTest::SetUp();
    }
};

TEST_P(DesktopTest, OwnsItsSelectionsAndFramesWindowsAsItShould) {
    const bool bWm = m_desktop != Desktop::Bare;
    EXPECT_EQ(m_x.SelectionOwner("WM_S0") != 0, TakesWmSelection(m_desktop));
    EXPECT_EQ(m_desktopSession.IsWindowManagerRunning(), bWm);
    EXPECT_EQ(m_x.SelectionOwner("_NET_WM_CM_S0") != 0, HasCompositor(m_desktop));

    Process xlogo;
    ASSERT_TRUE(xlogo.Start({"xlogo", "-bw", "0", "-geometry", "200x150+100+60"}, Env(),
                            m_dir.Path() / "xlogo.log"));
    const xcb_window_t wnd = WaitForWindow("xlogo", 10s);
    ASSERT_NE(wnd, 0u) << "xlogo's window did not appear";
    const xcb_window_t top = m_x.TopLevelOf(wnd);
    ASSERT_NE(top, 0u);
    EXPECT_EQ(top == wnd, !bWm) << "a window manager reparents into a frame; none does not";

    if (bWm && !WindowManagerComposites(m_desktop)) {
        std::string sError;
        if (!HasCompositor(m_desktop)) {
            ASSERT_TRUE(m_desktopSession.StartCompositor(&sError)) << sError;
        }
        EXPECT_TRUE(m_desktopSession.IsCompositing());
        ASSERT_TRUE(m_desktopSession.StopCompositor(&sError)) << sError;
        EXPECT_FALSE(m_desktopSession.IsCompositing());
        EXPECT_TRUE(m_desktopSession.IsWindowManagerRunning())
            << "the window manager went with the compositor";
    }
}

// What the tests of the program count on under every window manager: a new window gets the
// focus, and a press in a window behind another focuses it, raises it and reaches it.
TEST_P(DesktopTest, NewWindowIsFocusedAndAClickFocusesRaisesAndReachesAWindowBehind) {
    if (m_desktop == Desktop::Bare) {
        GTEST_SKIP() << "no window manager: nothing focuses or raises a window";
    }
    Process xev;
    const auto log = m_dir.Path() / "xev.log";
    ASSERT_TRUE(xev.Start({"xev", "-geometry", "200x150+100+60", "-event", "button"}, Env(), log));
    const xcb_window_t wndBehind = WaitForWindow("Event Tester", 10s);
    ASSERT_NE(wndBehind, 0u) << "xev's window did not appear";
    Process xlogo;
    ASSERT_TRUE(
        xlogo.Start({"xlogo", "-geometry", "200x150+230+160"}, Env(), m_dir.Path() / "xlogo.log"));
    const xcb_window_t wndFront = WaitForWindow("xlogo", 10s);
    ASSERT_NE(wndFront, 0u) << "xlogo's window did not appear";
    EXPECT_TRUE(WaitUntil([&] { return m_x.InputFocus() == wndFront; }, 5s))
        << "the new window did not get the focus";

    auto stackedAbove = [&](xcb_window_t wnd, xcb_window_t other) {
        const auto tops = m_x.ViewableTopLevels();
        const auto at = std::find(tops.begin(), tops.end(), m_x.TopLevelOf(wnd));
        const auto atOther = std::find(tops.begin(), tops.end(), m_x.TopLevelOf(other));
        return at != tops.end() && atOther != tops.end() && at > atOther;
    };
    ASSERT_TRUE(stackedAbove(wndFront, wndBehind));
    // A point of xev's window near its top, right of its inner window, that xlogo's frame
    // (metacity's reaches 26 pixels beyond the window) does not cover.
    const auto rc = m_x.Geometry(wndBehind);
    ASSERT_TRUE(rc);
    ASSERT_TRUE(MovePointer(rc->x + 80, rc->y + 10));
    ASSERT_EQ(m_x.TopLevelUnderPointer(), m_x.TopLevelOf(wndBehind));
    ASSERT_TRUE(Xdotool(Display(), {"click", "1"}));

    EXPECT_TRUE(WaitUntil([&] { return m_x.InputFocus() == wndBehind; }, 5s))
        << "the click did not focus the window";
    EXPECT_TRUE(WaitUntil([&] { return stackedAbove(wndBehind, wndFront); }, 5s))
        << "the click did not raise the window";
    std::string sLog;
    EXPECT_TRUE(WaitUntil(
        [&] {
            std::ifstream f(log);
            sLog.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
            return sLog.find("ButtonPress") != std::string::npos;
        },
        5s))
        << "the press did not reach the window; xev wrote: " << sLog;
}

INSTANTIATE_TEST_SUITE_P(Desktops, DesktopTest, ::testing::ValuesIn(kDesktops),
                         [](const ::testing::TestParamInfo<Desktop>& info) {
                             return DesktopTestName(info.param);
                         });

}  // namespace
}  // namespace e2e
