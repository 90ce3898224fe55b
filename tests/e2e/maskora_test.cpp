// Maskora end to end: the real program on a private X server (with no window manager, and for
// the shape's tests also under every window manager and compositor of the harness), driven
// with the pointer and the keyboard like a user, and checked with what the X server says is on
// screen (window places, SHAPE rectangles, the window under the pointer, the screen's pixels).
//
// Every test starts with a full-screen window of ours behind everything, the "desktop": its
// pattern is known pixel by pixel and it reports the clicks that reach it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <regex>

#include <sys/wait.h>

#include "e2e/maskora_driver.h"
#include "e2e/x_session.h"

namespace e2e {
namespace {

constexpr std::uint32_t kMagenta = 0xFF00FF;

class MaskoraTest : public XSessionTest {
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
        std::vector<std::string> argv = {kAppPath};
        for (const std::string& s : StartArguments()) {
            argv.push_back(s);
        }
        ASSERT_TRUE(m_app.Start(Display(), argv, Env())) << m_app.Error();
        m_wndDlg = m_app.DialogWindow();
    }

    void TearDown() override {
        if (!HasFailure() && m_app.App().IsRunning()) {
            ExpectCleanExit();
        }
        if (HasFailure()) {
            // Not from a server still stuck in a long request: the test would hang here.
            const bool bAnswers = m_x.IsConnected() && m_x.RoundTripWithin(2s);
            if (const auto shot = bAnswers ? m_x.GrabScreen() : std::nullopt) {
                SavePng(*shot, {0, 0, shot->m_nWidth, shot->m_nHeight},
                        m_dir.Path() / "screen-at-failure.png");
            }
        }
        XSessionTest::TearDown();
    }

    // What Maskora is started with after its name; nothing unless a test says otherwise.
    virtual std::vector<std::string> StartArguments() { return {}; }

    // Ends Maskora as a user would, with Escape in the dialog, and expects status 0: a crash on
    // the way out, or a leak or a memory error that a sanitized build reports at exit, fails.
    void ExpectCleanExit() {
        ASSERT_TRUE(Xdotool(Display(), {"windowfocus", "--sync", std::to_string(m_wndDlg)}));
        ASSERT_TRUE(Xdotool(Display(), {"key", "Escape"}));
        int nStatus = 0;
        ASSERT_TRUE(m_app.App().WaitForExit(60s, &nStatus)) << "Escape did not end maskora";
        EXPECT_TRUE(WIFEXITED(nStatus) && WEXITSTATUS(nStatus) == 0)
            << "maskora ended with " << (WIFEXITED(nStatus) ? "status " : "signal ")
            << (WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : WTERMSIG(nStatus)) << "; see "
            << (m_dir.Path() / "maskora.log");
    }

    std::string AppState() { return m_app.AppState(); }
    bool WaitWhileRunning(const std::function<bool()>& pred, std::chrono::milliseconds timeout,
                          std::chrono::milliseconds interval = 20ms) {
        return m_app.WaitWhileRunning(pred, timeout, interval);
    }
    Rect Dialog() { return m_app.Dialog(); }
    Rect View() { return m_app.View(); }
    std::pair<int, int> CaptionPoint() { return m_app.CaptionPoint(); }

    void ClickButton(Button button) { ASSERT_TRUE(m_app.ClickButton(button)) << m_app.Error(); }
    void ChooseFile(const std::filesystem::path& file) {
        ASSERT_TRUE(m_app.ChooseFile(file)) << m_app.Error();
    }
    void LoadBitmap(const std::filesystem::path& file, int w, int h) {
        ASSERT_TRUE(m_app.LoadBitmap(file, w, h)) << m_app.Error();
        m_wndView = m_app.ViewWindow();
    }
    void WaitForImageWindow(int w, int h) {
        ASSERT_TRUE(m_app.WaitForImageWindow(w, h)) << m_app.Error();
        m_wndView = m_app.ViewWindow();
    }
    void ClickImagePixel(int x, int y) {
        ASSERT_TRUE(m_app.ClickImagePixel(x, y)) << m_app.Error();
    }
    // Shows the picture, saved as sName in the test's folder, clicks its pixel (x, y) and waits
    // until both shapes are the expected pixels.
    void ShowAndKey(const Picture& pic, const std::string& sName, int x, int y,
                    const PixelSet& expected) {
        const auto file = m_dir.Path() / sName;
        ASSERT_TRUE(WriteBmp24(file, pic));
        ASSERT_NO_FATAL_FAILURE(LoadBitmap(file, pic.m_nWidth, pic.m_nHeight));
        ASSERT_NO_FATAL_FAILURE(ClickImagePixel(x, y));
        ExpectShape(expected);
    }
    void ParkPointer() { ASSERT_TRUE(m_app.ParkPointer()) << m_app.Error(); }
    void WaitForTimeCaption(std::chrono::milliseconds timeout) {
        EXPECT_TRUE(m_app.WaitForTimeCaption(timeout)) << m_app.Error();
    }

    // The window that a press at the pointer goes to, as the server finds it: the image
    // window's frame under a window manager, the image window itself on a bare server.
    xcb_window_t ViewTopLevel() { return m_x.TopLevelOf(m_wndView); }

    std::optional<PixelSet> Shape(ShapeKind kind) {
        const Rect view = View();
        const auto rects = m_x.ShapeRectangles(m_wndView, kind);
        if (!rects) {
            return std::nullopt;
        }
        PixelSet set(view.w, view.h);
        for (const Rect& rc : *rects) {
            set.Add(rc);
        }
        return set;
    }

    // Waits until the image window's input shape is exactly the set and it shows nothing
    // outside it. Without a compositor the bounding shape is the set; with one (picom, or a
    // window manager that composites) the window is translucent instead: its bounding shape
    // stays its rectangle, the keyed pixels being drawn transparent (the screenshots check that).
    void ExpectShape(const PixelSet& expected) {
        const bool bCompositing = m_desktopSession.IsCompositing();
        const Rect view = View();
        PixelSet whole(view.w, view.h);
        whole.Add({0, 0, view.w, view.h});
        std::string sBounding = "no answer";
        std::string sInput = "no answer";
        WaitWhileRunning(
            [&] {
                const auto bounding = Shape(ShapeKind::Bounding);
                const auto input = Shape(ShapeKind::Input);
                if (!bounding || !input) {
                    return false;
                }
                sBounding = bounding->Difference(bCompositing ? whole : expected);
                sInput = input->Difference(expected);
                return sBounding.empty() && sInput.empty();
            },
            10s, 50ms);
        EXPECT_EQ(sBounding, "") << (bCompositing ? "bounding shape is the window's rectangle"
                                                  : "bounding shape is the region");
        EXPECT_EQ(sInput, "") << "input shape is the region";
    }

    // Waits until the image window has neither shape: the whole picture shows and takes input.
    void ExpectUnshaped() {
        const Rect view = View();
        PixelSet whole(view.w, view.h);
        whole.Add({0, 0, view.w, view.h});
        std::string sBounding = "no answer";
        std::string sInput = "no answer";
        WaitWhileRunning(
            [&] {
                const auto bounding = Shape(ShapeKind::Bounding);
                const auto input = Shape(ShapeKind::Input);
                sBounding = bounding ? bounding->Difference(whole) : "no answer";
                sInput = input ? input->Difference(whole) : "no answer";
                return sBounding.empty() && sInput.empty();
            },
            30s, 50ms);
        EXPECT_EQ(sBounding, "") << "bounding shape is the window's rectangle";
        EXPECT_EQ(sInput, "") << "input shape is the window's rectangle";
    }

    // A press on a keyed pixel goes to the desktop behind, and one on a shown pixel to the
    // image window. (x, y) and (xShown, yShown) are image coordinates.
    void ExpectClickPassesThrough(int x, int y, int xShown, int yShown) {
        const Rect view = View();
        while (m_x.WaitForButtonPress(0ms)) {
        }
        ASSERT_TRUE(m_app.MovePointer(view.x + x, view.y + y)) << m_app.Error();
        EXPECT_EQ(m_x.TopLevelUnderPointer(), m_wndDesktop);
        ASSERT_TRUE(Xdotool(Display(), {"click", "1"}));
        const auto press = m_x.WaitForButtonPress(5s);
        ASSERT_TRUE(press) << "the click on a cut-away pixel did not reach the window behind";
        EXPECT_EQ(press->m_nRootX, view.x + x);
        EXPECT_EQ(press->m_nRootY, view.y + y);
        ASSERT_TRUE(m_app.MovePointer(view.x + xShown, view.y + yShown)) << m_app.Error();
        EXPECT_EQ(m_x.TopLevelUnderPointer(), ViewTopLevel());
    }

    // Waits until the screen shows the picture at the image window's place wherever the set
    // holds a pixel (all of it without a set), and the desktop through every other pixel.
    void ExpectOnScreen(const Picture& pic, const PixelSet* pShown) {
        const Rect view = View();
        long long nWrong = -1;
        std::string sFirst;
        WaitWhileRunning(
            [&] {
                m_shot = m_x.GrabScreen();
                if (!m_shot) {
                    return false;
                }
                nWrong = 0;
                sFirst.clear();
                for (int y = 0; y < pic.m_nHeight; ++y) {
                    const int sy = view.y + y;
                    for (int x = 0; x < pic.m_nWidth; ++x) {
                        const int sx = view.x + x;
                        if (sx < 0 || sy < 0 || sx >= m_shot->m_nWidth || sy >= m_shot->m_nHeight) {
                            continue;
                        }
                        const bool bShown = pShown == nullptr || pShown->Has(x, y);
                        const std::uint32_t want =
                            bShown ? pic.At(x, y) : XClient::BackdropColour(sx, sy);
                        if (m_shot->At(sx, sy) != want) {
                            if (nWrong++ == 0) {
                                std::ostringstream s;
                                s << "first at image (" << x << ", " << y << "): 0x" << std::hex
                                  << m_shot->At(sx, sy) << " instead of 0x" << want
                                  << (bShown ? " (picture)" : " (desktop)");
                                sFirst = s.str();
                            }
                        }
                    }
                }
                return nWrong == 0;
            },
            10s, 50ms);
        EXPECT_EQ(nWrong, 0) << "pixels wrong on screen; " << sFirst;
    }

    void ExpectDocked() {
        const Rect dlg = Dialog();
        const Rect view = View();
        EXPECT_EQ(view.x, dlg.Right())
            << "dialog " << ToString(dlg) << ", image " << ToString(view);
        EXPECT_EQ(view.y, dlg.y) << "dialog " << ToString(dlg) << ", image " << ToString(view);
    }

    void ExpectCheckerboardShapedAndMaskoraRunsOn(std::chrono::seconds shapeTimeout,
                                                  std::chrono::seconds clearTimeout,
                                                  bool bWholeOnScreen);

    MaskoraDriver m_app{m_x, m_dir.Path()};
    xcb_window_t m_wndDesktop = 0;
    xcb_window_t m_wndDlg = 0;
    xcb_window_t m_wndView = 0;
    std::optional<Screenshot> m_shot;
};

// The same on each desktop: a bare server, window managers that frame windows, and compositors
// (picom beside openbox, and the window managers that composite themselves).
class MaskoraDesktopTest : public MaskoraTest, public ::testing::WithParamInterface<Desktop> {
protected:
    void SetUp() override {
        m_desktop = GetParam();
        MaskoraTest::SetUp();
    }

    // Drags the dialog by its caption by (30, -20) in two steps and waits until it stands
    // there with the picture docked at its right edge, at the picture's size.
    void DragDialogAndExpectPictureDocked(const Picture& pic) {
        const Rect before = Dialog();
        const auto [x, y] = CaptionPoint();
        ASSERT_TRUE(m_app.MovePointer(x, y)) << m_app.Error();
        ASSERT_TRUE(Xdotool(Display(), {"mousedown", "1"}));
        ASSERT_TRUE(m_app.MovePointer(x + 15, y - 10)) << m_app.Error();
        ASSERT_TRUE(m_app.MovePointer(x + 30, y - 20)) << m_app.Error();
        ASSERT_TRUE(Xdotool(Display(), {"mouseup", "1"}));

        const Rect want{before.x + 30, before.y - 20, before.w, before.h};
        EXPECT_TRUE(
            WaitWhileRunning([&] { return Dialog() == want && View().x == want.Right(); }, 10s));
        EXPECT_EQ(Dialog(), want);
        ExpectDocked();
        EXPECT_EQ(View().w, pic.m_nWidth);
        EXPECT_EQ(View().h, pic.m_nHeight);
    }
};

std::string DesktopParamName(const ::testing::TestParamInfo<Desktop>& info) {
    return DesktopTestName(info.param);
}

// A sprite on a magenta key: an orange disc with a magenta hole through it and a green bar.
// The disc's centre, and a point in its hole.
constexpr int kDiscX = 90;
constexpr int kDiscY = 90;
constexpr int kHoleX = kDiscX + 27;
constexpr int kHoleY = kDiscY;

Picture SpritePicture() {
    return MakePicture(240, 180, [](int x, int y) -> std::uint32_t {
        const double d = std::hypot(x - double(kDiscX), y - double(kDiscY));
        if (d >= 22 && d < 33) {
            return kMagenta;  // the hole: the desktop must show inside the disc
        }
        if (d < 67) {
            return d < 22 ? 0x2040C0 : 0xF0A020;
        }
        if (std::abs((x - 150) * 2 - (y - 15)) < 21 && y >= 15 && y < 165) {
            return 0x30B050;
        }
        return kMagenta;
    });
}

// Single pixels of magenta and blue, alternating: (w x h) / 2 rectangles once magenta is keyed.
Picture CheckerPicture(int w, int h) {
    return MakePicture(
        w, h, [](int x, int y) -> std::uint32_t { return (x + y) % 2 == 0 ? kMagenta : 0x204080; });
}

// Whatever display the session names and cannot be reached, the program says which in one
// line and ends; Qt itself would end it with a crash report when a Wayland display is missing.
TEST(MaskoraWithoutDisplay, SaysSoInOneLineAndExitsNonZero) {
    if (kAppPath == nullptr) {
        GTEST_SKIP() << "the window program (target maskora) is not part of this build";
    }
    struct Case {
        const char* pszName;
        std::vector<std::string> extra;  // besides an environment without DISPLAY
        const char* pszSays;
    };
    const Case cases[] = {
        {"no display at all", {}, "neither DISPLAY nor WAYLAND_DISPLAY"},
        {"a Wayland display that is gone", {"WAYLAND_DISPLAY=wayland-gone"}, "Wayland display"},
        {"an X display with no server", {"DISPLAY=:97"}, "cannot open the X display :97"},
        {"Wayland chosen with no Wayland display",
         {"QT_QPA_PLATFORM=wayland", "DISPLAY=:97"},
         "WAYLAND_DISPLAY is not set"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        TempDir dir;
        std::vector<std::string> env;
        for (const std::string& s : ChildEnvironment(":0", dir.Path() / "home")) {
            if (s.rfind("DISPLAY=", 0) != 0 && s.rfind("XDG_RUNTIME_DIR=", 0) != 0) {
                env.push_back(s);
            }
        }
        env.push_back("XDG_RUNTIME_DIR=" + dir.Path().string());
        env.insert(env.end(), c.extra.begin(), c.extra.end());
        Process app;
        const auto log = dir.Path() / "maskora.log";
        ASSERT_TRUE(app.Start({kAppPath}, env, log));
        int nStatus = 0;
        ASSERT_TRUE(app.WaitForExit(20s, &nStatus)) << "maskora kept running without a display";
        EXPECT_TRUE(WIFEXITED(nStatus) && WEXITSTATUS(nStatus) == 1) << nStatus;
        std::ifstream f(log);
        std::vector<std::string> lines;
        for (std::string s; std::getline(f, s);) {
            lines.push_back(s);
        }
        ASSERT_EQ(lines.size(), 1u) << "output: " << ::testing::PrintToString(lines);
        EXPECT_NE(lines[0].find(c.pszSays), std::string::npos) << lines[0];
    }
}

TEST_F(MaskoraTest, LoadedBitmapStandsAtTheDialogsRightEdgeAndShowsItsPixels) {
    const Picture pic = MakePicture(96, 64, [](int x, int y) -> std::uint32_t {
        return (std::uint32_t(x * 2) << 16) | (std::uint32_t(y * 3) << 8) | ((x ^ y) & 1) * 0xFF;
    });
    const auto file = m_dir.Path() / "gradient.bmp";
    ASSERT_TRUE(WriteBmp24(file, pic));
    ASSERT_TRUE(m_x.FindWindowsByTitle("Bitmap View", false).empty())
        << "an image window exists before the first load";

    ASSERT_NO_FATAL_FAILURE(LoadBitmap(file, 96, 64));
    ExpectDocked();
    EXPECT_FALSE(m_x.IsShaped(m_wndView, ShapeKind::Bounding));
    ASSERT_NO_FATAL_FAILURE(ParkPointer());
    ExpectOnScreen(pic, nullptr);
    EXPECT_EQ(m_x.Title(m_app.DialogWindow()), "Maskora");
}

TEST_P(MaskoraDesktopTest,
       ClickOnAColourCutsItOutClicksThereReachTheWindowBehindAndClearGivesItBack) {
    const Picture pic = SpritePicture();
    const auto file = m_dir.Path() / "sprite.bmp";
    ASSERT_TRUE(WriteBmp24(file, pic));
    ASSERT_NO_FATAL_FAILURE(LoadBitmap(file, pic.m_nWidth, pic.m_nHeight));

    ASSERT_NO_FATAL_FAILURE(ClickImagePixel(2, 2));  // the magenta background
    WaitForTimeCaption(10s);
    const PixelSet expected = PixelsNotOf(pic, kMagenta);
    ExpectShape(expected);
    const Rect view = View();

    // The desktop shows through every keyed pixel, the picture everywhere else.
    ASSERT_NO_FATAL_FAILURE(ParkPointer());
    ExpectOnScreen(pic, &expected);
    ExpectDocked();

    // The picture of the README: the dialog and the keyed picture over the desktop.
    if (m_shot && m_desktop == Desktop::Bare) {
        const Rect dlg = Dialog();
        const int nMargin = 24;
        const int l = std::min(dlg.x, view.x) - nMargin;
        const int t = std::min(dlg.y, view.y) - nMargin;
        const int r = std::max(dlg.Right(), view.Right()) + nMargin;
        const int b = std::max(dlg.Bottom(), view.Bottom()) + nMargin;
        EXPECT_TRUE(SavePng(*m_shot, {l, t, r - l, b - t}, ArtifactDir() / "keyed.png"));
    }

    // A click in the hole inside the disc goes to the desktop behind, not to the image window;
    // the disc still belongs to the image window.
    ASSERT_EQ(pic.At(kHoleX, kHoleY), kMagenta);
    ASSERT_NO_FATAL_FAILURE(ExpectClickPassesThrough(kHoleX, kHoleY, kDiscX, kDiscY));

    // Clear Region: the whole picture shows and takes clicks again.
    ASSERT_NO_FATAL_FAILURE(ClickButton(Button::ClearRegion));
    ExpectUnshaped();
    ASSERT_NO_FATAL_FAILURE(ParkPointer());
    ExpectOnScreen(pic, nullptr);
    ASSERT_TRUE(m_app.MovePointer(view.x + kHoleX, view.y + kHoleY)) << m_app.Error();
    EXPECT_EQ(m_x.TopLevelUnderPointer(), ViewTopLevel());
}

TEST_F(MaskoraTest, SavedRegionFileLoadsBackToTheSameShape) {
    const Picture pic = SpritePicture();
    const PixelSet expected = PixelsNotOf(pic, kMagenta);
    ASSERT_NO_FATAL_FAILURE(ShowAndKey(pic, "sprite.bmp", 2, 2, expected));

    const auto rgn = m_dir.Path() / "saved shape.rgn";
    ASSERT_NO_FATAL_FAILURE(ClickButton(Button::SaveRegion));
    ASSERT_NO_FATAL_FAILURE(ChooseFile(rgn));
    PixelSet saved(pic.m_nWidth, pic.m_nHeight);
    long long nCount = 0;
    std::string sError = "not written";
    EXPECT_TRUE(WaitWhileRunning(
        [&] {
            saved = PixelSet(pic.m_nWidth, pic.m_nHeight);
            sError =
                std::filesystem::exists(rgn) ? ReadRegionFile(rgn, &saved, &nCount) : "not written";
            return sError.empty();
        },
        10s))
        << rgn << ": " << sError;
    EXPECT_GT(nCount, 0);
    EXPECT_EQ(saved.Difference(expected), "");

    ASSERT_NO_FATAL_FAILURE(ClickButton(Button::ClearRegion));
    EXPECT_TRUE(
        WaitWhileRunning([&] { return !m_x.IsShaped(m_wndView, ShapeKind::Bounding); }, 10s))
        << "Clear Region left the image window shaped";

    ASSERT_NO_FATAL_FAILURE(ClickButton(Button::LoadRegion));
    ASSERT_NO_FATAL_FAILURE(ChooseFile(rgn));
    ExpectShape(expected);
}

// A drag of a shaped picture: the dialog follows the pointer, the picture stays docked and
// keeps its shape, on screen and for clicks.
TEST_P(MaskoraDesktopTest, DraggingTheCaptionMovesTheDialogAndTheShapedPictureStaysDocked) {
    const Picture pic = SpritePicture();
    const PixelSet expected = PixelsNotOf(pic, kMagenta);
    ASSERT_NO_FATAL_FAILURE(ShowAndKey(pic, "sprite.bmp", 2, 2, expected));
    ASSERT_NO_FATAL_FAILURE(DragDialogAndExpectPictureDocked(pic));

    ExpectShape(expected);
    ASSERT_NO_FATAL_FAILURE(ParkPointer());
    ExpectOnScreen(pic, &expected);
    ASSERT_NO_FATAL_FAILURE(ExpectClickPassesThrough(kHoleX, kHoleY, kDiscX, kDiscY));
}

// A shape of thousands of rectangles moves by another way than a sprite's (hidden for the
// move, or emptied first under a window manager, and given back afterwards): after the drag
// both shapes are the region again, on screen and for clicks.
TEST_P(MaskoraDesktopTest, DraggingAComplexShapeKeepsBothShapesOfTheRegion) {
    // A checkerboard of single pixels, 120 x 96: 5760 rectangles, more than a sprite's route
    // takes.
    const Picture pic = CheckerPicture(120, 96);
    const PixelSet expected = PixelsNotOf(pic, kMagenta);
    ASSERT_NO_FATAL_FAILURE(ShowAndKey(pic, "checker.bmp", 0, 0, expected));
    ASSERT_NO_FATAL_FAILURE(DragDialogAndExpectPictureDocked(pic));

    ExpectShape(expected);
    ASSERT_NO_FATAL_FAILURE(ParkPointer());
    ExpectOnScreen(pic, &expected);
    // (40, 40) is keyed, (41, 40) shows.
    ASSERT_EQ(pic.At(40, 40), kMagenta);
    ASSERT_NE(pic.At(41, 40), kMagenta);
    ASSERT_NO_FATAL_FAILURE(ExpectClickPassesThrough(40, 40, 41, 40));
}

// Drags the dialog by its caption in steps of 10 pixels to the right with the button held,
// waits at each step until the picture stands docked at the new place and calls fnAtStep, then
// releases the button.
void DragInSteps(MaskoraDriver& app, const std::string& sDisplay, int nSteps,
                 const std::function<void(int)>& fnAtStep) {
    const Rect before = app.Dialog();
    const auto [x, y] = app.CaptionPoint();
    ASSERT_TRUE(app.MovePointer(x, y)) << app.Error();
    ASSERT_TRUE(Xdotool(sDisplay, {"mousedown", "1"}));
    for (int i = 1; i <= nSteps; ++i) {
        ASSERT_TRUE(app.MovePointer(x + 10 * i, y)) << app.Error();
        const int nWant = before.x + 10 * i;
        EXPECT_TRUE(app.WaitWhileRunning(
            [&] {
                const Rect dlg = app.Dialog(), view = app.View();
                return dlg.x == nWant && view.x == dlg.Right() && view.y == dlg.y;
            },
            20s))
            << "step " << i << ": dialog " << ToString(app.Dialog()) << ", image "
            << ToString(app.View());
        fnAtStep(i);
    }
    ASSERT_TRUE(Xdotool(sDisplay, {"mouseup", "1"}));
}

// A shape too complex to move within a drag step may wear a lighter one while the button is
// down; the picture stays docked at every step, and after the release both shapes are the
// region again.
TEST_P(MaskoraDesktopTest, ADragOfAComplexShapeKeepsThePictureDockedAndGivesTheRegionBack) {
    // 240 x 160 single-pixel checkerboard: 19 200 rectangles.
    const Picture pic = CheckerPicture(240, 160);
    const PixelSet expected = PixelsNotOf(pic, kMagenta);
    ASSERT_NO_FATAL_FAILURE(ShowAndKey(pic, "checker.bmp", 0, 0, expected));
    // At every step, what the window shows is the picture: wherever the bounding shape lets it
    // through (the region, or an outline holding it), the screen shows the picture's own pixel.
    const bool bCompositing = m_desktopSession.IsCompositing();
    ASSERT_NO_FATAL_FAILURE(DragInSteps(m_app, Display(), 6, [&](int i) {
        if (bCompositing) {
            return;
        }
        const auto before = Shape(ShapeKind::Bounding);
        const Rect view = View();
        const auto shot = m_x.GrabScreen();
        const auto after = Shape(ShapeKind::Bounding);
        ASSERT_TRUE(before && after && shot);
        if (!before->Difference(*after).empty()) {
            return;  // the shape changed while the screen was read
        }
        long long nWrong = 0;
        for (int y = 0; y < pic.m_nHeight; ++y) {
            for (int x = 0; x < pic.m_nWidth; ++x) {
                if (before->Has(x, y) && shot->At(view.x + x, view.y + y) != pic.At(x, y)) {
                    ++nWrong;
                }
            }
        }
        EXPECT_EQ(nWrong, 0) << "step " << i
                             << ": pixels of the shape that do not show the picture";
    }));
    ExpectShape(expected);
    ExpectDocked();
}

// A sprite's shape is cheap to move: it keeps the whole region at every step of the drag.
TEST_P(MaskoraDesktopTest, ASpritesDragKeepsItsWholeShapeAtEveryStep) {
    const Picture pic = SpritePicture();
    const PixelSet expected = PixelsNotOf(pic, kMagenta);
    ASSERT_NO_FATAL_FAILURE(ShowAndKey(pic, "sprite.bmp", 0, 0, expected));
    ASSERT_NO_FATAL_FAILURE(DragInSteps(m_app, Display(), 4, [&](int i) {
        const auto input = Shape(ShapeKind::Input);
        ASSERT_TRUE(input);
        EXPECT_EQ(input->Difference(expected), "") << "step " << i;
    }));
    ExpectShape(expected);
}

// A compositor that starts while a shape is set, and stops again: on each side the picture shows
// and takes clicks exactly as the region says.
class MaskoraCompositorSwitchTest : public MaskoraTest {
protected:
    void SetUp() override {
        m_desktop = Desktop::Openbox;
        MaskoraTest::SetUp();
    }

    void ExpectRegionHolds(const Picture& pic, const PixelSet& expected) {
        ExpectShape(expected);
        ASSERT_NO_FATAL_FAILURE(ParkPointer());
        ExpectOnScreen(pic, &expected);
        ASSERT_NO_FATAL_FAILURE(ExpectClickPassesThrough(kHoleX, kHoleY, kDiscX, kDiscY));
    }
};

TEST_F(MaskoraCompositorSwitchTest, ShapeStaysRightWhenACompositorStartsAndStops) {
    const Picture pic = SpritePicture();
    const auto file = m_dir.Path() / "sprite.bmp";
    ASSERT_TRUE(WriteBmp24(file, pic));
    ASSERT_NO_FATAL_FAILURE(LoadBitmap(file, pic.m_nWidth, pic.m_nHeight));
    ASSERT_NO_FATAL_FAILURE(ClickImagePixel(2, 2));
    const PixelSet expected = PixelsNotOf(pic, kMagenta);
    ASSERT_NO_FATAL_FAILURE(ExpectRegionHolds(pic, expected));

    std::string sError;
    ASSERT_TRUE(m_desktopSession.StartCompositor(&sError)) << sError;
    SCOPED_TRACE("with picom running");
    ASSERT_NO_FATAL_FAILURE(ExpectRegionHolds(pic, expected));
    ExpectDocked();

    ASSERT_TRUE(m_desktopSession.StopCompositor(&sError)) << sError;
    SCOPED_TRACE("after picom stopped");
    ASSERT_NO_FATAL_FAILURE(ExpectRegionHolds(pic, expected));
    ExpectDocked();
    EXPECT_TRUE(m_app.App().IsRunning()) << AppState();
}

// The 4096 x 4096 checkerboard keyed: every white pixel is a rectangle of its own, 4096 x 2048
// of them, far more than one X request holds. The image window takes exactly that shape within
// shapeTimeout of the click, the X server answering all along, and Maskora runs on: Clear
// Region gives the window its rectangle back.
void MaskoraTest::ExpectCheckerboardShapedAndMaskoraRunsOn(std::chrono::seconds shapeTimeout,
                                                           std::chrono::seconds clearTimeout,
                                                           bool bWholeOnScreen) {
    const int n = 4096;
    if (bWholeOnScreen) {
        // The dialog starts centred: to the top-left corner with it, the picture beside it.
        ASSERT_TRUE(m_app.DragDialogTo(0, 0)) << m_app.Error();
    }
    const Picture pic = MakePicture(
        n, n, [](int x, int y) -> std::uint32_t { return ((x + y) & 1) != 0 ? 0xFFFFFF : 0; });
    const auto file = m_dir.Path() / "checkerboard.bmp";
    ASSERT_TRUE(WriteBmp24(file, pic));
    ASSERT_NO_FATAL_FAILURE(LoadBitmap(file, n, n));
    if (bWholeOnScreen) {
        const Rect view = View();
        ASSERT_TRUE(view.x >= 0 && view.y >= 0 && view.Right() <= m_x.ScreenWidth() &&
                    view.Bottom() <= m_x.ScreenHeight())
            << "the picture " << ToString(view) << " is not all on the screen";
    }

    ASSERT_NO_FATAL_FAILURE(ClickImagePixel(2, 0));  // black: the white squares remain
    const auto deadline = std::chrono::steady_clock::now() + shapeTimeout;
    auto left = [&] {
        return std::max(std::chrono::duration_cast<std::chrono::milliseconds>(
                            deadline - std::chrono::steady_clock::now()),
                        0ms);
    };
    // Every query below waits for the server; ask it only once it answers, so that a server
    // stuck in a long request fails the test at the deadline instead of hanging it.
    bool bServerStuck = false;
    auto answers = [&] {
        bServerStuck = !m_x.RoundTripWithin(left());
        return !bServerStuck;
    };
    std::string sTitle;
    m_app.WaitWhileRunning(
        [&] {
            sTitle = answers() ? m_x.Title(m_app.DialogWindow()) : "";
            return bServerStuck || std::regex_match(sTitle, std::regex("Time: [0-9]+"));
        },
        left());
    ASSERT_FALSE(bServerStuck) << "the X server did not answer within " << shapeTimeout.count()
                               << " s of the click";
    ASSERT_TRUE(std::regex_match(sTitle, std::regex("Time: [0-9]+")))
        << "caption is \"" << sTitle << "\"; " << AppState();
    // The server may still be joining the shape's parts when the caption changes: wait for all.
    const std::size_t nWant = std::size_t(n) * n / 2;
    std::optional<std::vector<Rect>> rects;
    m_app.WaitWhileRunning(
        [&] {
            rects = answers() ? m_x.ShapeRectangles(m_wndView, ShapeKind::Input) : std::nullopt;
            return bServerStuck || (rects && rects->size() == nWant);
        },
        left(), 500ms);
    ASSERT_FALSE(bServerStuck) << "the X server did not answer within " << shapeTimeout.count()
                               << " s of the click";
    ASSERT_TRUE(rects) << AppState();
    ASSERT_EQ(rects->size(), nWant) << "rectangles in the image window's input shape after "
                                    << shapeTimeout.count() << " s; " << AppState();
    long long nWrong = 0;
    PixelSet set(n, n);
    for (const Rect& rc : *rects) {
        if (rc.w != 1 || rc.h != 1 || rc.x < 0 || rc.y < 0 || rc.x >= n || rc.y >= n ||
            ((rc.x + rc.y) & 1) == 0 || set.Has(rc.x, rc.y)) {
            ++nWrong;
        } else {
            set.AddPixel(rc.x, rc.y);
        }
    }
    EXPECT_EQ(nWrong, 0) << "rectangles that are not one white pixel each";
    ExpectShape(set);

    // Maskora is alive and still answers: Clear Region gives the window its rectangle back.
    // Any change of a window shaped like this over a window behind it (the backdrop, whose
    // clip is then the other half of the checkerboard) makes the server sort both clips
    // together, which takes it long: the click and the wait cover that.
    ASSERT_TRUE(m_app.App().IsRunning()) << "maskora ended; see maskora.log";
    ASSERT_TRUE(m_app.ClickButton(Button::ClearRegion, clearTimeout)) << m_app.Error();
    EXPECT_TRUE(WaitWhileRunning([&] { return !m_x.IsShaped(m_wndView, ShapeKind::Bounding); },
                                 clearTimeout))
        << "Clear Region did not take effect within " << clearTimeout.count() << " s; "
        << AppState();
    ExpectUnshaped();
    EXPECT_TRUE(m_app.App().IsRunning());
}

// On the usual 1280 x 1024 screen, which shows a part of the picture.
TEST_F(MaskoraTest, CheckerboardOfEightMillionRectanglesShapesTheWindowAndMaskoraRunsOn) {
    ExpectCheckerboardShapedAndMaskoraRunsOn(100s, 30s, false);
}

// On a screen that shows all of the picture, so that the server validates the whole shape.
// Clear Region then takes the server over a minute (about 80 s on a fast machine): it sorts
// the image window's clip and the backdrop's, each half of the checkerboard, into one list.
class MaskoraWholeCheckerboardTest : public MaskoraTest {
protected:
    void SetUp() override {
        m_nScreenW = 4400;
        m_nScreenH = 4300;
        MaskoraTest::SetUp();
    }
};

TEST_F(MaskoraWholeCheckerboardTest, AllOnScreenShapesWithinTheTimeoutAndMaskoraRunsOn) {
    ExpectCheckerboardShapedAndMaskoraRunsOn(120s, 300s, true);
}

// Maskora started with a picture on its command line, and with a region file after it: the
// picture shows docked at its size, with the region file's shape when one is named.
class MaskoraStartedWithFiles : public MaskoraTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        m_pic = SpritePicture();
        ASSERT_TRUE(WriteBmp24(m_dir.Path() / "sprite.bmp", m_pic));
        // A frame with a window in it and a staircase below: a shape no colour of the
        // picture gives.
        m_rects = {{0, 0, 240, 40}, {0, 40, 60, 60}, {180, 40, 60, 60}};
        for (int i = 0; i < 8; ++i) {
            m_rects.push_back({i * 30, 100 + i * 10, 30, 10});
        }
        std::vector<std::uint32_t> words = {
            32,  1,  std::uint32_t(m_rects.size()), std::uint32_t(16 * m_rects.size()), 0, 0,
            240, 180};
        for (const Rect& rc : m_rects) {
            for (int n : {rc.x, rc.y, rc.Right(), rc.Bottom()}) {
                words.push_back(std::uint32_t(n));
            }
        }
        std::ofstream(m_dir.Path() / "shape.rgn", std::ios::binary)
            .write(reinterpret_cast<const char*>(words.data()),
                   std::streamsize(words.size() * sizeof words[0]));
        MaskoraTest::SetUp();
    }

    std::vector<std::string> StartArguments() override {
        std::vector<std::string> args = {(m_dir.Path() / "sprite.bmp").string()};
        if (GetParam()) {
            args.push_back((m_dir.Path() / "shape.rgn").string());
        }
        return args;
    }

    Picture m_pic;
    std::vector<Rect> m_rects;
};

TEST_P(MaskoraStartedWithFiles, ShowsThePictureDockedAtItsSize) {
    ASSERT_NO_FATAL_FAILURE(WaitForImageWindow(m_pic.m_nWidth, m_pic.m_nHeight));
    ExpectDocked();
    ASSERT_NO_FATAL_FAILURE(ParkPointer());
    if (GetParam()) {
        PixelSet shape(m_pic.m_nWidth, m_pic.m_nHeight);
        for (const Rect& rc : m_rects) {
            shape.Add(rc);
        }
        ExpectShape(shape);
        ExpectOnScreen(m_pic, &shape);
    } else {
        EXPECT_FALSE(m_x.IsShaped(m_wndView, ShapeKind::Bounding));
        ExpectOnScreen(m_pic, nullptr);
    }
    EXPECT_EQ(m_x.Title(m_wndDlg), "Maskora");
}

INSTANTIATE_TEST_SUITE_P(Files, MaskoraStartedWithFiles, ::testing::Bool(), [](const auto& info) {
    return std::string(info.param ? "PictureAndRegion" : "Picture");
});

INSTANTIATE_TEST_SUITE_P(Desktops, MaskoraDesktopTest, ::testing::ValuesIn(kDesktops),
                         DesktopParamName);

}  // namespace
}  // namespace e2e
