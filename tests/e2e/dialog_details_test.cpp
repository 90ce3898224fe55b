// The dialog's details that a user notices, end to end on a private X server with no window
// manager: the caption shows whether the dialog is the active window, the system menu opens
// from the keyboard and a double click on the caption's icon closes the dialog, and on a screen
// of 16 bits the swatch and the keying work with the colours as that screen shows them.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <regex>
#include <sstream>
#include <thread>

#include "e2e/maskora_driver.h"
#include "e2e/x_session.h"

namespace e2e {
namespace {

// The caption the dialog draws itself, in its window: inside a frame of 3 pixels, 18 high,
// the icon at its left end and the close box at its right.
constexpr int kFrame = 3;
constexpr int kCaptionHeight = 18;
constexpr std::uint32_t kActiveCaption = 0x000080;
constexpr std::uint32_t kActiveText = 0xFFFFFF;
constexpr std::uint32_t kInactiveCaption = 0x808080;
constexpr std::uint32_t kInactiveText = 0xC0C0C0;

class DialogDetailsTest : public XSessionTest {
protected:
    void SetUp() override {
        if (kAppPath == nullptr) {
            GTEST_SKIP() << "the window program (target maskora) is not part of this build";
        }
        XSessionTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        m_wndDesktop = m_x.CreateBackdrop({0, 0, m_x.ScreenWidth(), m_x.ScreenHeight()},
                                          BackdropIsDesktopWindow(m_desktop));
        ASSERT_NE(m_wndDesktop, 0u);
        ASSERT_TRUE(m_app.Start(Display(), {kAppPath}, Env())) << m_app.Error();
        m_wndDlg = m_app.DialogWindow();
    }

    void TearDown() override {
        if (HasFailure() && m_x.IsConnected()) {
            if (const auto shot = m_x.GrabScreen()) {
                SavePng(*shot, {0, 0, shot->m_nWidth, shot->m_nHeight},
                        m_dir.Path() / "screen-at-failure.png");
            }
        }
        XSessionTest::TearDown();
    }

    Rect Dialog() { return m_x.Geometry(m_wndDlg).value_or(Rect{}); }

    // The caption between the icon and the close box, in root coordinates.
    Rect CaptionStrip() {
        const Rect dlg = Dialog();
        return {dlg.x + kFrame + 20, dlg.y + kFrame, dlg.w - 2 * kFrame - 20 - 22, kCaptionHeight};
    }

    // Waits until the caption is drawn in the fill and text colours: most of it the fill, some
    // of it the text, none of it the other state's colours. The last screenshot stays in m_shot.
    bool WaitForCaption(std::uint32_t fill, std::uint32_t text, std::uint32_t otherFill,
                        std::uint32_t otherText) {
        std::string sLast;
        const bool bDrawn = WaitUntil(
            [&] {
                m_shot = m_x.GrabScreen();
                if (!m_shot) {
                    return false;
                }
                const Rect rc = CaptionStrip();
                long nFill = 0, nText = 0, nOther = 0;
                for (int y = rc.y; y < rc.Bottom(); ++y) {
                    for (int x = rc.x; x < rc.Right(); ++x) {
                        const std::uint32_t c = m_shot->At(x, y);
                        nFill += c == m_x.AsShown(fill);
                        nText += c == m_x.AsShown(text);
                        nOther += c == m_x.AsShown(otherFill) || c == m_x.AsShown(otherText);
                    }
                }
                std::ostringstream s;
                s << nFill << " fill, " << nText << " text, " << nOther
                  << " of the other state, of " << rc.w * rc.h;
                sLast = s.str();
                return nFill * 2 > long(rc.w) * rc.h && nText > 20 && nOther == 0;
            },
            10s, 50ms);
        if (!bDrawn) {
            ADD_FAILURE() << "caption pixels: " << sLast;
        }
        return bDrawn;
    }

    bool MaskoraEnds(std::chrono::milliseconds timeout, int* pStatus) {
        return m_app.App().WaitForExit(timeout, pStatus);
    }

    // The override-redirect windows on screen but the desktop and the image window: menus.
    std::vector<xcb_window_t> Menus() {
        std::vector<xcb_window_t> menus;
        for (xcb_window_t w : m_x.ViewableTopLevels()) {
            if (w != m_wndDesktop && w != m_wndView && m_x.IsOverrideRedirect(w)) {
                menus.push_back(w);
            }
        }
        return menus;
    }
    // Waits until exactly n menus are on screen; them, or none after 10 s.
    std::vector<xcb_window_t> WaitForMenus(std::size_t n) {
        std::vector<xcb_window_t> menus;
        if (!WaitUntil(
                [&] {
                    menus = Menus();
                    return menus.size() == n;
                },
                10s)) {
            menus.clear();
        }
        return menus;
    }

    // Load Bitmap, the path typed into the file dialog.
    void LoadBitmap(const std::filesystem::path& file, int w, int h) {
        ASSERT_TRUE(m_app.LoadBitmap(file, w, h)) << m_app.Error();
        m_wndView = m_app.ViewWindow();
    }

    Rect View() { return m_x.Geometry(m_wndView).value_or(Rect{}); }

    MaskoraDriver m_app{m_x, m_dir.Path()};
    xcb_window_t m_wndDesktop = 0;
    xcb_window_t m_wndDlg = 0;
    xcb_window_t m_wndView = 0;
    std::optional<Screenshot> m_shot;
};

// A click on another window takes the focus from the dialog (the desktop gives it to the
// window clicked, as click-to-focus does): the caption turns grey at once. Focus back on the
// dialog makes it active again.
TEST_F(DialogDetailsTest, TheCaptionGreysWhileAnotherWindowIsActive) {
    ASSERT_TRUE(WaitForCaption(kActiveCaption, kActiveText, kInactiveCaption, kInactiveText))
        << "the dialog does not start active";

    while (m_x.WaitForButtonPress(0ms)) {
    }
    ASSERT_TRUE(MovePointer(m_x.ScreenWidth() - 40, m_x.ScreenHeight() - 40));
    ASSERT_TRUE(Xdotool(Display(), {"click", "1"}));
    ASSERT_TRUE(m_x.WaitForButtonPress(5s)) << "the click did not reach the other window";
    ASSERT_TRUE(m_x.SetFocus(m_wndDesktop));
    EXPECT_TRUE(WaitForCaption(kInactiveCaption, kInactiveText, kActiveCaption, kActiveText))
        << "the caption did not turn inactive";
    if (m_shot) {
        const Rect dlg = Dialog();
        SavePng(*m_shot, {dlg.x - 8, dlg.y - 8, dlg.w + 16, dlg.h + 16},
                ArtifactDir() / "inactive-caption.png");
    }

    ASSERT_TRUE(m_x.SetFocus(m_wndDlg));
    EXPECT_TRUE(WaitForCaption(kActiveCaption, kActiveText, kInactiveCaption, kInactiveText))
        << "the caption did not turn active again";
}

// One click on the icon opens the system menu; Esc closes it and the program runs on. A double
// click on the icon ends the program, as Esc on the dialog does.
TEST_F(DialogDetailsTest, ADoubleClickOnTheCaptionsIconEndsTheProgram) {
    const Rect dlg = Dialog();
    ASSERT_TRUE(MovePointer(dlg.x + kFrame + 8, dlg.y + kFrame + 8));
    ASSERT_TRUE(Xdotool(Display(), {"click", "1"}));
    ASSERT_TRUE(WaitUntil([&] { return Menus().size() == 1; }, 10s)) << "no system menu opened";
    ASSERT_TRUE(Xdotool(Display(), {"key", "Escape"}));
    ASSERT_TRUE(WaitUntil([&] { return Menus().empty(); }, 10s)) << "Esc left the menu open";
    EXPECT_TRUE(m_app.App().IsRunning());

    // Apart in time (more than the double-click time of 400 ms), two clicks are two single
    // clicks: the menu opens again.
    std::this_thread::sleep_for(800ms);
    ASSERT_TRUE(Xdotool(Display(), {"click", "1"}));
    ASSERT_TRUE(WaitUntil([&] { return Menus().size() == 1; }, 10s));
    ASSERT_TRUE(Xdotool(Display(), {"key", "Escape"}));
    ASSERT_TRUE(WaitUntil([&] { return Menus().empty(); }, 10s));

    std::this_thread::sleep_for(800ms);
    ASSERT_TRUE(Xdotool(Display(), {"click", "--repeat", "2", "--delay", "60", "1"}));
    int nStatus = -1;
    ASSERT_TRUE(MaskoraEnds(10s, &nStatus)) << "the double click did not end the program";
    EXPECT_TRUE(WIFEXITED(nStatus) && WEXITSTATUS(nStatus) == 0) << nStatus;
}

TEST_F(DialogDetailsTest, AltSpaceOpensTheSystemMenuAndItsCloseEndsTheProgram) {
    ASSERT_TRUE(WaitUntil([&] { return m_x.InputFocus() == m_wndDlg; }, 10s))
        << "the dialog does not have the keyboard";
    ASSERT_TRUE(Xdotool(Display(), {"key", "alt+space"}));
    const auto menus = WaitForMenus(1);
    ASSERT_EQ(menus.size(), 1u) << "Alt+Space opened no menu";
    // Below the caption's left end.
    const Rect dlg = Dialog();
    const auto rcMenu = m_x.Geometry(menus[0]);
    ASSERT_TRUE(rcMenu);
    EXPECT_EQ(rcMenu->x, dlg.x + kFrame);
    EXPECT_EQ(rcMenu->y, dlg.y + kFrame + kCaptionHeight);
    // A menu of the dialog's own leaves the dialog active.
    EXPECT_TRUE(WaitForCaption(kActiveCaption, kActiveText, kInactiveCaption, kInactiveText));
    EXPECT_TRUE(m_app.App().IsRunning());
    ASSERT_TRUE(Xdotool(Display(), {"key", "c"}));  // "&Close"
    int nStatus = -1;
    ASSERT_TRUE(MaskoraEnds(10s, &nStatus)) << "Close on the system menu did not end the program";
    EXPECT_TRUE(WIFEXITED(nStatus) && WEXITSTATUS(nStatus) == 0) << nStatus;
}

// The combine menu is tracked with the left button. A right press on the picture opens it; the
// pointer dragged onto Combine > And with the right button held and released there runs
// nothing and the menu stays open; a left click on And then runs it.
TEST_F(DialogDetailsTest, TheCombineMenuChoosesWithTheLeftButtonOnly) {
    constexpr std::uint32_t kRed = 0xC01010, kGreen = 0x10C010;
    const Picture pic = MakePicture(40, 30, [](int x, int) { return x < 20 ? kRed : kGreen; });
    const auto file = m_dir.Path() / "halves.bmp";
    ASSERT_TRUE(WriteBmp24(file, pic));
    ASSERT_NO_FATAL_FAILURE(LoadBitmap(file, 40, 30));
    const Rect view = View();
    auto shape = [&]() -> std::optional<PixelSet> {
        const auto rects = m_x.ShapeRectangles(m_wndView, ShapeKind::Bounding);
        if (!rects || !m_x.IsShaped(m_wndView, ShapeKind::Bounding)) {
            return std::nullopt;
        }
        PixelSet set(40, 30);
        for (const Rect& rc : *rects) {
            set.Add(rc);
        }
        return set;
    };
    PixelSet rightHalf(40, 30);
    rightHalf.Add({20, 0, 20, 30});
    const PixelSet nothing(40, 30);

    // Key out red: the green half stays.
    ASSERT_TRUE(MovePointer(view.x + 30, view.y + 10));
    ASSERT_TRUE(MovePointer(view.x + 10, view.y + 10));
    ASSERT_TRUE(Xdotool(Display(), {"click", "1"}));
    ASSERT_TRUE(WaitUntil(
        [&] {
            const auto s = shape();
            return s && s->Difference(rightHalf).empty();
        },
        10s))
        << "keying out red did not leave the green half";

    // Over green, the right button goes down and drags onto Combine, then onto And.
    ASSERT_TRUE(MovePointer(view.x + 30, view.y + 10));
    ASSERT_TRUE(Xdotool(Display(), {"mousedown", "3"}));
    std::vector<xcb_window_t> menus = WaitForMenus(1);
    ASSERT_EQ(menus.size(), 1u) << "the right press opened no menu";
    const Rect rcMenu = m_x.Geometry(menus[0]).value_or(Rect{});
    ASSERT_TRUE(MovePointer(rcMenu.x + 20, rcMenu.y + 10));  // "&Combine", the first entry
    menus = WaitForMenus(2);
    ASSERT_EQ(menus.size(), 2u) << "the Combine submenu did not open";
    xcb_window_t wndSub = 0;
    for (xcb_window_t w : menus) {
        if (m_x.Geometry(w).value_or(Rect{}) != rcMenu) {
            wndSub = w;
        }
    }
    ASSERT_NE(wndSub, 0u);
    const Rect rcSub = m_x.Geometry(wndSub).value_or(Rect{});
    const std::pair<int, int> ptAnd{rcSub.x + 20, rcSub.y + 10};  // "&And", the first entry
    ASSERT_TRUE(MovePointer(ptAnd.first, ptAnd.second));
    ASSERT_TRUE(Xdotool(Display(), {"mouseup", "3"}));
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(Menus().size(), 2u) << "the right release closed the menu";
    const auto after = shape();
    ASSERT_TRUE(after);
    EXPECT_EQ(after->Difference(rightHalf), "") << "the right release ran a command";

    // The left button chooses: And with the region of every pixel that is not green.
    ASSERT_TRUE(Xdotool(Display(), {"click", "1"}));
    EXPECT_TRUE(WaitUntil([&] { return Menus().empty(); }, 10s)) << "the menu stayed open";
    std::string sDifference = "not shaped";
    WaitUntil(
        [&] {
            const auto s = shape();
            sDifference = s ? s->Difference(nothing) : "not shaped";
            return sDifference.empty();
        },
        10s, 50ms);
    EXPECT_EQ(sDifference, "") << "And did not run";
}

// ---- a screen of 16 bits ----------------------------------------------------------------

// Two colours that a 5-6-5 screen shows alike, a third that it shows apart from them, and one
// more; in four blocks of a 60 x 40 picture.
constexpr std::uint32_t kAlike1 = 0xFF8307;
constexpr std::uint32_t kAlike2 = 0xFF8100;
constexpr std::uint32_t kApart = 0xFF8500;
constexpr std::uint32_t kOther = 0x2040C0;
constexpr int kPicW = 60;
constexpr int kPicH = 40;

Picture ShallowPicture() {
    return MakePicture(kPicW, kPicH, [](int x, int y) -> std::uint32_t {
        if (y < 20) {
            return x < 30 ? kAlike1 : kAlike2;
        }
        return x < 30 ? kApart : kOther;
    });
}

class ShallowScreenTest : public DialogDetailsTest {
protected:
    ShallowScreenTest() { m_nDepth = 16; }

    // The swatch at start: the bottom-most band of the dialog that is at least half black,
    // its columns those of the longest black run of its top row.
    std::optional<Rect> FindSwatch(const Screenshot& shot) {
        const Rect dlg = Dialog();
        int nBottom = -1;
        for (int y = dlg.Bottom() - 1; y >= dlg.y; --y) {
            int nBlack = 0;
            for (int x = dlg.x; x < dlg.Right(); ++x) {
                nBlack += shot.At(x, y) == 0;
            }
            const bool bBlack = nBlack * 2 >= dlg.w;
            if (bBlack && nBottom < 0) {
                nBottom = y + 1;
            } else if (!bBlack && nBottom >= 0) {
                if (nBottom - (y + 1) >= 6) {
                    int nBest = 0, nLeft = 0;
                    for (int x = dlg.x; x < dlg.Right();) {
                        int n = 0;
                        while (x + n < dlg.Right() && shot.At(x + n, y + 1) == 0) {
                            ++n;
                        }
                        if (n > nBest) {
                            nBest = n;
                            nLeft = x;
                        }
                        x += n + 1;
                    }
                    return Rect{nLeft, y + 1, nBest, nBottom - (y + 1)};
                }
                nBottom = -1;
            }
        }
        return std::nullopt;
    }

    std::vector<std::uint32_t> Pixels(const Screenshot& shot, const Rect& rc) {
        std::vector<std::uint32_t> pixels;
        for (int y = rc.y; y < rc.Bottom(); ++y) {
            for (int x = rc.x; x < rc.Right(); ++x) {
                pixels.push_back(shot.At(x, y));
            }
        }
        return pixels;
    }

    // Points at an image pixel and waits until the swatch shows something other than before;
    // returns its pixels once they hold still.
    std::vector<std::uint32_t> PointAndReadSwatch(int x, int y,
                                                  const std::vector<std::uint32_t>& before) {
        const Rect view = m_x.Geometry(m_wndView).value_or(Rect{});
        EXPECT_TRUE(MovePointer(view.x + x, view.y + y));
        std::vector<std::uint32_t> now;
        EXPECT_TRUE(WaitUntil(
            [&] {
                const auto shot = m_x.GrabScreen();
                now = shot ? Pixels(*shot, m_rcSwatch) : std::vector<std::uint32_t>{};
                return !now.empty() && now != before;
            },
            10s))
            << "the swatch did not change for image pixel (" << x << ", " << y << ")";
        for (;;) {
            std::this_thread::sleep_for(200ms);
            const auto shot = m_x.GrabScreen();
            const auto again = shot ? Pixels(*shot, m_rcSwatch) : std::vector<std::uint32_t>{};
            if (again == now) {
                return now;
            }
            now = again;
        }
    }

    Rect m_rcSwatch;
};

// On a 16-bit screen the picture holds the colours as the screen shows them: two colours that
// look alike are one colour to the swatch (the same panel and text) and to the keying (a click
// on one removes both), while a colour that looks different stays apart.
TEST_F(ShallowScreenTest, TheSwatchAndTheKeyingSeeTheColoursAsTheScreenShowsThem) {
    ASSERT_EQ(m_x.Depth(), 16);
    ASSERT_EQ(m_x.AsShown(kAlike1), m_x.AsShown(kAlike2)) << "the fixture's colours";
    ASSERT_NE(m_x.AsShown(kAlike1), m_x.AsShown(kApart)) << "the fixture's colours";
    const Picture pic = ShallowPicture();
    const auto file = m_dir.Path() / "shallow.bmp";
    ASSERT_TRUE(WriteBmp24(file, pic));

    std::optional<Rect> rcSwatch;
    ASSERT_TRUE(WaitUntil(
        [&] {
            const auto shot = m_x.GrabScreen();
            rcSwatch = shot ? FindSwatch(*shot) : std::nullopt;
            return rcSwatch.has_value() && rcSwatch->w >= 20;
        },
        10s))
        << "the black swatch was not found";
    m_rcSwatch = *rcSwatch;
    ASSERT_NO_FATAL_FAILURE(LoadBitmap(file, kPicW, kPicH));

    const auto other = PointAndReadSwatch(45, 30, {});
    const auto alike1 = PointAndReadSwatch(10, 5, other);
    const auto apart = PointAndReadSwatch(10, 30, alike1);
    const auto alike2 = PointAndReadSwatch(45, 5, apart);
    EXPECT_EQ(alike1, alike2) << "colours that look alike gave different swatches";
    EXPECT_NE(alike1, apart);
    // The panel's fill is the colour as shown.
    EXPECT_NE(std::count(alike1.begin(), alike1.end(), m_x.AsShown(kAlike1)), 0);

    // Keying by the colour under the pointer removes exactly the pixels that look like it.
    ASSERT_TRUE(Xdotool(Display(), {"click", "1"}));  // the pointer is on kAlike2
    std::string sTitle;
    EXPECT_TRUE(WaitUntil(
        [&] {
            sTitle = m_x.Title(m_wndDlg);
            return std::regex_match(sTitle, std::regex("Time: [0-9]+"));
        },
        10s))
        << "caption is \"" << sTitle << "\"";
    PixelSet expected(kPicW, kPicH);
    for (int y = 0; y < kPicH; ++y) {
        for (int x = 0; x < kPicW; ++x) {
            if (m_x.AsShown(pic.At(x, y)) != m_x.AsShown(kAlike1)) {
                expected.AddPixel(x, y);
            }
        }
    }
    std::string sDifference = "not shaped";
    WaitUntil(
        [&] {
            const auto rects = m_x.ShapeRectangles(m_wndView, ShapeKind::Bounding);
            if (!rects || !m_x.IsShaped(m_wndView, ShapeKind::Bounding)) {
                return false;
            }
            PixelSet shape(kPicW, kPicH);
            for (const Rect& rc : *rects) {
                shape.Add(rc);
            }
            sDifference = shape.Difference(expected);
            return sDifference.empty();
        },
        10s, 50ms);
    EXPECT_EQ(sDifference, "") << "the image window's shape";
}

}  // namespace
}  // namespace e2e
