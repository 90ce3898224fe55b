// Maskora end to end: the real program on a private X server with no window manager, driven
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

#include "e2e/x_session.h"

namespace e2e {
namespace {

#ifdef MASKORA_APP
constexpr const char* kAppPath = MASKORA_APP;
#else
constexpr const char* kAppPath = nullptr;
#endif

constexpr std::uint32_t kMagenta = 0xFF00FF;

// The dialog's push buttons from top to bottom on screen (not their tab order).
enum class Button { LoadBitmap = 0, ClearRegion = 1, LoadRegion = 2, SaveRegion = 3 };

// Where the caption and the buttons stand, in pixels from the dialog window's top-left corner,
// as found on screen. The colour swatch is black at start and stands below the one column of
// buttons, 8 dialog units under the last: its fill gives the column, the face colour of the
// dialog is sampled in the gap above it, and going up that column every run of other colours
// at least 10 pixels high is a button, until the four are found; the caption is the first
// such run from the top in the dialog's middle column. No font metric or frame size is assumed.
struct DialogLayout {
    int m_nButtonX = 0;
    int m_nButtonY[4] = {};
    int m_nCaptionX = 0;
    int m_nCaptionY = 0;
};

// Runs of at least nMin pixels in column x, from y0 towards y1 (exclusive), whose colours differ
// from face; each as its first and last row in scan order.
std::vector<std::pair<int, int>> RunsNotOf(const Screenshot& shot, int x, int y0, int y1,
                                           std::uint32_t face, int nMin) {
    std::vector<std::pair<int, int>> runs;
    const int step = y1 > y0 ? 1 : -1;
    int nStart = -1;
    for (int y = y0; y != y1 + step; y += step) {
        const bool bOther = y != y1 && shot.At(x, y) != face;
        if (bOther && nStart < 0) {
            nStart = y;
        } else if (!bOther && nStart >= 0) {
            if ((y - nStart) * step >= nMin) {
                runs.emplace_back(nStart, y - step);
            }
            nStart = -1;
        }
    }
    return runs;
}

std::optional<DialogLayout> FindLayout(const Screenshot& shot, const Rect& dlg) {
    // Rows at least half black, bottom-most band of them at least 6 high: the swatch.
    int nBandBottom = -1;
    int nBandTop = -1;
    for (int y = dlg.Bottom() - 1; y >= dlg.y; --y) {
        int nBlack = 0;
        for (int x = dlg.x; x < dlg.Right(); ++x) {
            nBlack += shot.At(x, y) == 0;
        }
        const bool bBlackRow = nBlack * 2 >= dlg.w;
        if (bBlackRow && nBandBottom < 0) {
            nBandBottom = y + 1;
        }
        if (!bBlackRow && nBandBottom >= 0) {
            if (nBandBottom - (y + 1) >= 6) {
                nBandTop = y + 1;
                break;
            }
            nBandBottom = -1;  // a line of the frame, not the swatch
        }
    }
    if (nBandTop < 0) {
        return std::nullopt;
    }
    // The band's top row holds no text: its longest black run is the swatch's width.
    int nFillLeft = 0;
    int nFillLen = 0;
    for (int x = dlg.x; x < dlg.Right();) {
        int n = 0;
        while (x + n < dlg.Right() && shot.At(x + n, nBandTop) == 0) {
            ++n;
        }
        if (n > nFillLen) {
            nFillLen = n;
            nFillLeft = x;
        }
        x += n + 1;
    }
    if (nBandTop - 6 < dlg.y || nFillLen < 20) {
        return std::nullopt;
    }
    const std::uint32_t face = shot.At(nFillLeft + nFillLen / 2, nBandTop - 6);

    // Left of the centred button texts, inside the buttons' faces.
    const int nColumn = nFillLeft + 4;
    const auto buttons = RunsNotOf(shot, nColumn, nBandTop - 6, dlg.y - 1, face, 10);
    const auto captions = RunsNotOf(shot, dlg.x + dlg.w / 2, dlg.y, nBandTop, face, 8);
    if (buttons.size() < 4 || captions.empty() || captions[0].second >= buttons[3].second) {
        return std::nullopt;
    }
    DialogLayout layout;
    layout.m_nButtonX = nFillLeft + nFillLen / 2 - dlg.x;
    for (int i = 0; i < 4; ++i) {
        const auto [nBottom, nTop] = buttons[std::size_t(3 - i)];  // found bottom first
        layout.m_nButtonY[i] = (nTop + nBottom) / 2 - dlg.y;
    }
    layout.m_nCaptionX = dlg.w / 2;
    layout.m_nCaptionY = (captions[0].first + captions[0].second) / 2 - dlg.y;
    return layout;
}

// The region record of a .rgn file as a pixel set, or an error text.
std::string ReadRegionFile(const std::filesystem::path& file, PixelSet* pSet, long long* pCount) {
    std::ifstream f(file, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    if (bytes.size() < 32) {
        return "shorter than the 32-byte header";
    }
    auto u32 = [&](std::size_t at) {
        std::uint32_t v;
        std::memcpy(&v, bytes.data() + at, 4);
        return v;
    };
    if (u32(0) != 32 || u32(4) != 1) {
        return "header is not dwSize 32, iType 1";
    }
    const std::uint64_t nCount = u32(8);
    if (bytes.size() != 32 + 16 * nCount) {
        return "length is not 32 + 16 x nCount";
    }
    for (std::uint64_t i = 0; i < nCount; ++i) {
        const std::size_t at = 32 + 16 * i;
        const auto l = std::int32_t(u32(at));
        const auto t = std::int32_t(u32(at + 4));
        const auto r = std::int32_t(u32(at + 8));
        const auto b = std::int32_t(u32(at + 12));
        pSet->Add({l, t, r - l, b - t});
    }
    *pCount = (long long)nCount;
    return {};
}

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
        m_wndDesktop = m_x.CreateBackdrop({0, 0, m_x.ScreenWidth(), m_x.ScreenHeight()});
        ASSERT_NE(m_wndDesktop, 0u);
        std::vector<std::string> argv = {kAppPath};
        for (const std::string& s : StartArguments()) {
            argv.push_back(s);
        }
        ASSERT_TRUE(m_app.Start(argv, Env(), m_dir.Path() / "maskora.log"))
            << "cannot start " << kAppPath;
        WaitWhileRunning(
            [&] {
                const auto found = m_x.FindWindowsByTitle("Maskora", true);
                m_wndDlg = found.size() == 1 ? found[0] : 0;
                return m_wndDlg != 0;
            },
            20s);
        ASSERT_NE(m_wndDlg, 0u) << "no window titled \"Maskora\" appeared; " << AppState();
        ASSERT_TRUE(WaitWhileRunning(
            [&] {
                const auto shot = m_x.GrabScreen();
                const auto rc = m_x.Geometry(m_wndDlg);
                m_layout = shot && rc ? FindLayout(*shot, *rc) : std::nullopt;
                return m_layout.has_value();
            },
            10s))
            << "the dialog's black colour swatch with four buttons above it and a caption was "
               "not found on screen; "
            << AppState();
    }

    void TearDown() override {
        if (!HasFailure() && m_app.IsRunning()) {
            ExpectCleanExit();
        }
        if (HasFailure()) {
            if (const auto shot = m_x.IsConnected() ? m_x.GrabScreen() : std::nullopt) {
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
        ASSERT_TRUE(m_app.WaitForExit(60s, &nStatus)) << "Escape did not end maskora";
        EXPECT_TRUE(WIFEXITED(nStatus) && WEXITSTATUS(nStatus) == 0)
            << "maskora ended with " << (WIFEXITED(nStatus) ? "status " : "signal ")
            << (WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : WTERMSIG(nStatus)) << "; see "
            << (m_dir.Path() / "maskora.log");
    }

    // For failure messages: whether Maskora still runs, and if not the end of its output.
    std::string AppState() {
        if (m_app.IsRunning()) {
            return "maskora is running";
        }
        std::ifstream f(m_dir.Path() / "maskora.log");
        std::vector<std::string> lines;
        for (std::string s; std::getline(f, s);) {
            lines.push_back(s);
        }
        std::string sTail;
        for (std::size_t i = lines.size() > 3 ? lines.size() - 3 : 0; i < lines.size(); ++i) {
            sTail += "\n    " + lines[i];
        }
        return "maskora has ended; the end of its output:" + sTail;
    }

    // Polls like WaitUntil, but gives up at once when Maskora has ended.
    bool WaitWhileRunning(const std::function<bool()>& pred, std::chrono::milliseconds timeout,
                          std::chrono::milliseconds interval = 20ms) {
        bool bHolds = false;
        WaitUntil(
            [&] {
                bHolds = pred();
                return bHolds || !m_app.IsRunning();
            },
            timeout, interval);
        return bHolds;
    }

    Rect Dialog() { return m_x.Geometry(m_wndDlg).value_or(Rect{}); }

    // The centre of a button in root coordinates.
    std::pair<int, int> ButtonCentre(Button button) {
        const Rect dlg = Dialog();
        return {dlg.x + m_layout->m_nButtonX, dlg.y + m_layout->m_nButtonY[int(button)]};
    }

    // A point on the caption, clear of its icon and close box.
    std::pair<int, int> CaptionPoint() {
        const Rect dlg = Dialog();
        return {dlg.x + m_layout->m_nCaptionX, dlg.y + m_layout->m_nCaptionY};
    }

    void ClickButton(Button button) {
        const auto [x, y] = ButtonCentre(button);
        ASSERT_TRUE(MovePointer(x, y));
        ASSERT_TRUE(Xdotool(Display(), {"click", "1"}));
    }

    // Answers the file dialog that the last click opened: types the path over the proposed
    // name and presses Enter, as a user would, and waits for the dialog to go.
    void ChooseFile(const std::filesystem::path& file) {
        xcb_window_t wndFile = 0;
        ASSERT_TRUE(WaitWhileRunning(
            [&] {
                for (xcb_window_t w : m_x.ViewableTopLevels()) {
                    if (w != m_wndDesktop && w != m_wndDlg && w != m_wndView &&
                        !m_x.IsOverrideRedirect(w)) {
                        wndFile = w;
                    }
                }
                return wndFile != 0 && m_x.InputFocus() == wndFile;
            },
            10s))
            << "no file dialog with the keyboard focus appeared; " << AppState();
        ASSERT_TRUE(Xdotool(Display(), {"key", "--clearmodifiers", "ctrl+a"}));
        ASSERT_TRUE(Xdotool(Display(), {"type", "--delay", "2", file.string()}));
        ASSERT_TRUE(Xdotool(Display(), {"key", "Return"}));
        ASSERT_TRUE(WaitWhileRunning([&] { return !m_x.IsViewable(wndFile); }, 10s))
            << "the file dialog \"" << m_x.Title(wndFile) << "\" did not close after Enter";
    }

    // Load Bitmap, the path typed into the file dialog; waits for the image window to take
    // the picture's size.
    void LoadBitmap(const std::filesystem::path& file, int w, int h) {
        ASSERT_NO_FATAL_FAILURE(ClickButton(Button::LoadBitmap));
        ASSERT_NO_FATAL_FAILURE(ChooseFile(file));
        ASSERT_NO_FATAL_FAILURE(WaitForImageWindow(w, h));
    }

    void WaitForImageWindow(int w, int h) {
        ASSERT_TRUE(WaitWhileRunning(
            [&] {
                const auto found = m_x.FindWindowsByTitle("Bitmap View", true);
                m_wndView = found.size() == 1 ? found[0] : 0;
                const auto rc = m_wndView != 0 ? m_x.Geometry(m_wndView) : std::nullopt;
                return rc && rc->w == w && rc->h == h;
            },
            30s))
            << "no image window \"Bitmap View\" of " << w << "x" << h << " appeared; "
            << AppState();
    }

    Rect View() { return m_x.Geometry(m_wndView).value_or(Rect{}); }

    // Points the eyedropper at an image pixel (coming from its neighbour, so that the image
    // window sees a move onto it) and clicks.
    void ClickImagePixel(int x, int y) {
        const Rect view = View();
        ASSERT_TRUE(MovePointer(view.x + x + (x > 0 ? -1 : 1), view.y + y));
        ASSERT_TRUE(MovePointer(view.x + x, view.y + y));
        ASSERT_TRUE(Xdotool(Display(), {"click", "1"}));
    }

    // Moves the pointer onto the desktop far from both windows, out of every screenshot.
    void ParkPointer() { ASSERT_TRUE(MovePointer(m_x.ScreenWidth() - 2, m_x.ScreenHeight() - 2)); }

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

    // Waits until the image window shows exactly the set (its bounding shape) and takes input
    // exactly there: the server delivers input where both the bounding and the input shape
    // hold a pixel.
    void ExpectShape(const PixelSet& expected) {
        std::string sBounding = "not shaped";
        std::string sInput = "not shaped";
        WaitWhileRunning(
            [&] {
                if (!m_x.IsShaped(m_wndView, ShapeKind::Bounding)) {
                    return false;
                }
                const auto bounding = Shape(ShapeKind::Bounding);
                const auto input = Shape(ShapeKind::Input);
                sBounding = bounding ? bounding->Difference(expected) : "no answer";
                sInput = bounding && input ? input->Intersection(*bounding).Difference(expected)
                                           : "no answer";
                return sBounding.empty() && sInput.empty();
            },
            10s, 50ms);
        EXPECT_EQ(sBounding, "") << "bounding shape";
        EXPECT_EQ(sInput, "") << "input shape within the bounding shape";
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

    void WaitForTimeCaption(std::chrono::milliseconds timeout) {
        std::string sTitle;
        EXPECT_TRUE(WaitWhileRunning(
            [&] {
                sTitle = m_x.Title(m_wndDlg);
                return std::regex_match(sTitle, std::regex("Time: [0-9]+"));
            },
            timeout))
            << "caption is \"" << sTitle << "\"; " << AppState();
    }

    Process m_app;
    xcb_window_t m_wndDesktop = 0;
    xcb_window_t m_wndDlg = 0;
    xcb_window_t m_wndView = 0;
    std::optional<DialogLayout> m_layout;
    std::optional<Screenshot> m_shot;
};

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

PixelSet PixelsNotOf(const Picture& pic, std::uint32_t key) {
    PixelSet set(pic.m_nWidth, pic.m_nHeight);
    for (int y = 0; y < pic.m_nHeight; ++y) {
        for (int x = 0; x < pic.m_nWidth; ++x) {
            if (pic.At(x, y) != key) {
                set.AddPixel(x, y);
            }
        }
    }
    return set;
}

TEST(MaskoraWithoutDisplay, SaysSoInOneLineAndExitsNonZero) {
    if (kAppPath == nullptr) {
        GTEST_SKIP() << "the window program (target maskora) is not part of this build";
    }
    TempDir dir;
    std::vector<std::string> env;
    for (const std::string& s : ChildEnvironment(":0", dir.Path() / "home")) {
        if (s.rfind("DISPLAY=", 0) != 0) {
            env.push_back(s);
        }
    }
    Process app;
    const auto log = dir.Path() / "maskora.log";
    ASSERT_TRUE(app.Start({kAppPath}, env, log));
    int nStatus = 0;
    ASSERT_TRUE(app.WaitForExit(20s, &nStatus)) << "maskora kept running without a display";
    EXPECT_TRUE(WIFEXITED(nStatus) && WEXITSTATUS(nStatus) != 0);
    std::ifstream f(log);
    std::vector<std::string> lines;
    for (std::string s; std::getline(f, s);) {
        lines.push_back(s);
    }
    ASSERT_EQ(lines.size(), 1u) << "output: " << ::testing::PrintToString(lines);
    EXPECT_NE(lines[0].find("display"), std::string::npos) << lines[0];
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
    EXPECT_EQ(m_x.Title(m_wndDlg), "Maskora");
}

TEST_F(MaskoraTest, ClickOnAColourCutsItOutAndClicksThereReachTheWindowBehind) {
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
    if (m_shot) {
        const Rect dlg = Dialog();
        const int nMargin = 24;
        const int l = std::min(dlg.x, view.x) - nMargin;
        const int t = std::min(dlg.y, view.y) - nMargin;
        const int r = std::max(dlg.Right(), view.Right()) + nMargin;
        const int b = std::max(dlg.Bottom(), view.Bottom()) + nMargin;
        EXPECT_TRUE(SavePng(*m_shot, {l, t, r - l, b - t}, ArtifactDir() / "keyed.png"));
    }

    // A click in the hole inside the disc goes to the desktop behind, not to the image window.
    const int nHoleX = kHoleX;
    const int nHoleY = kHoleY;
    ASSERT_EQ(pic.At(nHoleX, nHoleY), kMagenta);
    while (m_x.WaitForButtonPress(0ms)) {
    }
    ASSERT_TRUE(MovePointer(view.x + nHoleX, view.y + nHoleY));
    EXPECT_EQ(m_x.TopLevelUnderPointer(), m_wndDesktop);
    ASSERT_TRUE(Xdotool(Display(), {"click", "1"}));
    const auto press = m_x.WaitForButtonPress(5s);
    ASSERT_TRUE(press) << "the click on a cut-away pixel did not reach the window behind";
    EXPECT_EQ(press->m_nRootX, view.x + nHoleX);
    EXPECT_EQ(press->m_nRootY, view.y + nHoleY);
    // A shown pixel still belongs to the image window.
    ASSERT_TRUE(MovePointer(view.x + kDiscX, view.y + kDiscY));
    EXPECT_EQ(m_x.TopLevelUnderPointer(), m_wndView);
}

TEST_F(MaskoraTest, SavedRegionFileLoadsBackToTheSameShape) {
    const Picture pic = SpritePicture();
    const auto file = m_dir.Path() / "sprite.bmp";
    ASSERT_TRUE(WriteBmp24(file, pic));
    ASSERT_NO_FATAL_FAILURE(LoadBitmap(file, pic.m_nWidth, pic.m_nHeight));
    ASSERT_NO_FATAL_FAILURE(ClickImagePixel(2, 2));
    const PixelSet expected = PixelsNotOf(pic, kMagenta);
    ExpectShape(expected);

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

TEST_F(MaskoraTest, DraggingTheCaptionMovesTheDialogAndThePictureStaysDocked) {
    const Picture pic = SpritePicture();
    const auto file = m_dir.Path() / "sprite.bmp";
    ASSERT_TRUE(WriteBmp24(file, pic));
    ASSERT_NO_FATAL_FAILURE(LoadBitmap(file, pic.m_nWidth, pic.m_nHeight));
    const Rect before = Dialog();

    const auto [x, y] = CaptionPoint();
    ASSERT_TRUE(MovePointer(x, y));
    ASSERT_TRUE(Xdotool(Display(), {"mousedown", "1"}));
    ASSERT_TRUE(MovePointer(x + 15, y - 10));
    ASSERT_TRUE(MovePointer(x + 30, y - 20));
    ASSERT_TRUE(Xdotool(Display(), {"mouseup", "1"}));

    const Rect want{before.x + 30, before.y - 20, before.w, before.h};
    EXPECT_TRUE(
        WaitWhileRunning([&] { return Dialog() == want && View().x == want.Right(); }, 10s));
    EXPECT_EQ(Dialog(), want);
    ExpectDocked();
    EXPECT_EQ(View().w, pic.m_nWidth);
    EXPECT_EQ(View().h, pic.m_nHeight);
}

TEST_F(MaskoraTest, CheckerboardOfEightMillionRectanglesShapesTheWindowAndMaskoraRunsOn) {
    const int n = 4096;
    const Picture pic = MakePicture(
        n, n, [](int x, int y) -> std::uint32_t { return ((x + y) & 1) != 0 ? 0xFFFFFF : 0; });
    const auto file = m_dir.Path() / "checkerboard.bmp";
    ASSERT_TRUE(WriteBmp24(file, pic));
    ASSERT_NO_FATAL_FAILURE(LoadBitmap(file, n, n));

    ASSERT_NO_FATAL_FAILURE(ClickImagePixel(2, 0));  // black: the white squares remain
    WaitForTimeCaption(60s);
    // Every white pixel is a rectangle of its own: 4096 x 2048 of them, and nothing else. The
    // server may still be joining the shape's parts when the caption changes: wait for all.
    const std::size_t nWant = std::size_t(n) * n / 2;
    std::optional<std::vector<Rect>> rects;
    WaitWhileRunning(
        [&] {
            rects = m_x.ShapeRectangles(m_wndView, ShapeKind::Bounding);
            return rects && rects->size() == nWant;
        },
        100s, 500ms);
    ASSERT_TRUE(rects) << AppState();
    ASSERT_EQ(rects->size(), nWant)
        << "rectangles in the image window's bounding shape; " << AppState();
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

    // Maskora is alive and still answers: Clear Region gives the window its rectangle back.
    ASSERT_TRUE(m_app.IsRunning()) << "maskora ended; see maskora.log";
    ASSERT_NO_FATAL_FAILURE(ClickButton(Button::ClearRegion));
    EXPECT_TRUE(
        WaitWhileRunning([&] { return !m_x.IsShaped(m_wndView, ShapeKind::Bounding); }, 30s))
        << "Clear Region did not take effect; " << AppState();
    EXPECT_TRUE(m_app.IsRunning());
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

}  // namespace
}  // namespace e2e
