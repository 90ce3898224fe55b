// Maskora on Qt's Wayland platform (QT_QPA_PLATFORM=wayland) under the headless sway: the
// picture is a popup of the dialog docked at its right edge, its keyed pixels show the desktop,
// a drag of the dialog's caption is the compositor's and takes the picture along, and a region
// far larger than one request of Qt's can carry leaves the program running. Over a window of
// the tests' own: a click on a colour keys it out, a click on a kept pixel stays Maskora's, a
// click through a keyed pixel reaches the window behind, also after a drag, and the picture
// that sway closed when that window took the focus comes back with a click on the dialog.
#include <chrono>
#include <fstream>
#include <iostream>
#include <regex>
#include <sstream>
#include <thread>

#include "e2e/wayland_session.h"

namespace e2e {
namespace {

// The colour of a picture's pixel: distinct across the picture, never the desktop's.
std::uint32_t SpriteColour(int x, int y) {
    return (std::uint32_t(x * 3) & 0xFF) << 16 | (std::uint32_t(y * 5) & 0xFF) << 8 | 0x40;
}

// Writes a region file of the rectangles in a picture of w x h.
bool WriteRegionFile(const std::filesystem::path& file, const std::vector<Rect>& rects, int w,
                     int h) {
    std::vector<std::uint32_t> words = {32,
                                        1,
                                        std::uint32_t(rects.size()),
                                        std::uint32_t(16 * rects.size()),
                                        0,
                                        0,
                                        std::uint32_t(w),
                                        std::uint32_t(h)};
    for (const Rect& rc : rects) {
        for (int n : {rc.x, rc.y, rc.Right(), rc.Bottom()}) {
            words.push_back(std::uint32_t(n));
        }
    }
    std::ofstream f(file, std::ios::binary);
    f.write(reinterpret_cast<const char*>(words.data()),
            std::streamsize(words.size() * sizeof words[0]));
    return bool(f);
}

class WaylandMaskoraTest : public WaylandSessionTest {
protected:
    void SetUp() override {
        if (kAppPath == nullptr) {
            GTEST_SKIP() << "the window program is not built";
        }
        WaylandSessionTest::SetUp();
    }

    // Starts Maskora on Wayland with the picture and its region file (none when pRects is
    // null), and waits for its dialog.
    std::optional<SwayView> StartMaskora(const Picture& pic, const std::vector<Rect>* pRects) {
        const auto bmp = m_dir.Path() / "picture.bmp";
        const auto rgn = m_dir.Path() / "region.rgn";
        if (!WriteBmp24(bmp, pic) ||
            (pRects && !WriteRegionFile(rgn, *pRects, pic.m_nWidth, pic.m_nHeight))) {
            ADD_FAILURE() << "cannot write the picture or its region";
            return std::nullopt;
        }
        std::vector<std::string> argv = {kAppPath, bmp.string()};
        if (pRects) {
            argv.push_back(rgn.string());
        }
        std::vector<std::string> env = Env();
        env.push_back("QT_QPA_PLATFORM=wayland");
        m_tStart = std::chrono::steady_clock::now();
        if (!m_maskora.Start(argv, env, m_dir.Path() / "maskora.log")) {
            ADD_FAILURE() << "Maskora did not start";
            return std::nullopt;
        }
        std::optional<SwayView> view = m_desktop.WaitForView("maskora", 20s);
        if (!view) {
            ADD_FAILURE() << "no dialog of Maskora in sway's tree";
        }
        return view;
    }

    // Pixels around and inside the picture docked at rcDialog's right edge that are not as they
    // should be: the picture's own inside the region, the desktop's everywhere else within a
    // margin. -1 when there is no screenshot.
    long long WrongPixels(const Screenshot& shot, const Rect& rcDialog, const Picture& pic,
                          const PixelSet& shape) const {
        const Rect rc{rcDialog.Right(), rcDialog.y, pic.m_nWidth, pic.m_nHeight};
        long long nWrong = 0;
        for (int y = rc.y; y < rc.Bottom() + 2 && y < shot.m_nHeight; ++y) {
            for (int x = rc.x; x < rc.Right() + 2 && x < shot.m_nWidth; ++x) {
                const bool bShown = rc.Contains(x, y) && shape.Has(x - rc.x, y - rc.y);
                nWrong +=
                    shot.At(x, y) != (bShown ? pic.At(x - rc.x, y - rc.y) : kWaylandBackground);
            }
        }
        return nWrong;
    }

    // Waits for the screen to show the picture docked at rcDialog's right edge within its region;
    // the screenshot, saved as sName.png, and the wrong pixels of the last try.
    long long WaitForDocked(const Rect& rcDialog, const Picture& pic, const PixelSet& shape,
                            const std::string& sName, std::chrono::milliseconds timeout) {
        std::optional<Screenshot> shot;
        long long nWrong = -1;
        WaitUntil(
            [&] {
                shot = m_desktop.GrabScreen();
                nWrong = shot ? WrongPixels(*shot, rcDialog, pic, shape) : -1;
                return nWrong == 0;
            },
            timeout, 100ms);
        if (shot) {
            SavePng(*shot, {0, 0, shot->m_nWidth, shot->m_nHeight},
                    ArtifactDir() / (sName + ".png"));
        }
        return nWrong;
    }

    double SecondsSinceStart() const {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - m_tStart).count();
    }

    Process m_maskora;
    std::chrono::steady_clock::time_point m_tStart;
};

// A picture with a keyed hole and a keyed notch at its right edge: a U with a bar across.
struct Sprite {
    Picture m_pic = MakePicture(160, 120, SpriteColour);
    std::vector<Rect> m_rects = {
        {0, 0, 160, 40}, {0, 40, 40, 50}, {120, 40, 30, 50}, {0, 90, 160, 30}};
    PixelSet Shape() const {
        PixelSet shape(m_pic.m_nWidth, m_pic.m_nHeight);
        for (const Rect& rc : m_rects) {
            shape.Add(rc);
        }
        return shape;
    }
};

TEST_F(WaylandMaskoraTest, PictureDocksAtTheDialogsRightEdgeWithItsKeyedPixelsShowingTheDesktop) {
    const Sprite sprite;
    const auto view = StartMaskora(sprite.m_pic, &sprite.m_rects);
    ASSERT_TRUE(view);
    EXPECT_TRUE(view->m_bFloating) << "the dialog is tiled at " << ToString(view->m_rc);
    EXPECT_EQ(WaitForDocked(view->m_rc, sprite.m_pic, sprite.Shape(), "wayland-docked", 20s), 0)
        << "pixels of the docked picture and around it of the wrong colour, dialog at "
        << ToString(view->m_rc);
    std::cout << "[ e2e ] start to docked picture: " << SecondsSinceStart() << " s\n";
    EXPECT_TRUE(m_maskora.IsRunning());
}

TEST_F(WaylandMaskoraTest, DragOfTheCaptionMovesDialogAndPictureDocked) {
    const Sprite sprite;
    const auto view = StartMaskora(sprite.m_pic, &sprite.m_rects);
    ASSERT_TRUE(view);
    ASSERT_EQ(WaitForDocked(view->m_rc, sprite.m_pic, sprite.Shape(), "wayland-before-drag", 20s),
              0);
    // On the caption's text, clear of its icon and its close box.
    const int x0 = view->m_rc.x + 60, y0 = view->m_rc.y + 8;
    const int dx = -300, dy = 150;
    VirtualPointer& pointer = m_desktop.Pointer();
    ASSERT_TRUE(pointer.MoveTo(x0, y0));
    ASSERT_TRUE(pointer.Press());
    // The move begins once sway has the program's request: the steps come after it.
    std::this_thread::sleep_for(200ms);
    ASSERT_TRUE(pointer.MoveInSteps(x0, y0, dx, dy, 10));
    ASSERT_TRUE(pointer.Release());
    const Rect rcMoved{view->m_rc.x + dx, view->m_rc.y + dy, view->m_rc.w, view->m_rc.h};
    std::optional<SwayView> moved;
    EXPECT_TRUE(WaitUntil(
        [&] {
            moved = m_desktop.WaitForView("maskora", 1s);
            return moved && moved->m_rc == rcMoved;
        },
        5s))
        << "the dialog stands at " << (moved ? ToString(moved->m_rc) : "nowhere") << ", not at "
        << ToString(rcMoved);
    EXPECT_EQ(WaitForDocked(rcMoved, sprite.m_pic, sprite.Shape(), "wayland-after-drag", 10s), 0)
        << "the picture is not docked at the moved dialog";
    EXPECT_TRUE(m_maskora.IsRunning());
}

TEST_F(WaylandMaskoraTest, RegionOfAHundredThousandRectanglesLeavesTheProgramRunning) {
    // A checkerboard of single pixels: 320 rectangles a row, 320 rows.
    const int w = 640, h = 320;
    const Picture pic = MakePicture(w, h, SpriteColour);
    std::vector<Rect> rects;
    PixelSet shape(w, h);
    for (int y = 0; y < h; ++y) {
        for (int x = y % 2; x < w; x += 2) {
            rects.push_back({x, y, 1, 1});
            shape.AddPixel(x, y);
        }
    }
    ASSERT_GE(rects.size(), 100000u);
    const auto view = StartMaskora(pic, &rects);
    ASSERT_TRUE(view);
    EXPECT_EQ(WaitForDocked(view->m_rc, pic, shape, "wayland-checkerboard", 30s), 0)
        << "the checkerboard is not shown docked, dialog at " << ToString(view->m_rc);
    std::cout << "[ e2e ] start to docked checkerboard: " << SecondsSinceStart() << " s\n";
    // Any later request would find a broken connection: one more paint after the region.
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(m_maskora.IsRunning()) << "Maskora died; see " << m_dir.Path() / "maskora.log";
}

constexpr std::uint32_t kBehind = 0x3080C0;
constexpr std::uint32_t kMagenta = 0xFF00FF;
constexpr std::uint32_t kBlue = 0x204080;
// A blue block on magenta with a magenta hole in it, 160 x 120.
constexpr Rect kBlock{40, 30, 80, 60};
constexpr Rect kHole{70, 50, 20, 20};

// Maskora's block picture over the tests' window, which sway tiles to fill the output, so that
// its surface points are the output's.
class SwayClickTest : public WaylandMaskoraTest {
protected:
    void SetUp() override {
        WaylandMaskoraTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        ASSERT_TRUE(StartWindow(m_behind, "behind", kBehind, m_nScreenW, m_nScreenH));
        const auto view = StartMaskora(m_pic, nullptr);
        ASSERT_TRUE(view);
        m_rcDlg = view->m_rc;
        m_rcPic = {m_rcDlg.Right(), m_rcDlg.y, m_pic.m_nWidth, m_pic.m_nHeight};
        ASSERT_EQ(WaitForPicture(nullptr, "sway-started"), 0)
            << "the whole picture is not docked at the dialog at " << ToString(m_rcDlg);
    }

    std::vector<std::string> Presses() const { return Events("behind", "press"); }

    // Pixels of the picture's rectangle that are not as they should be: the picture's own,
    // except those of the colour *pKeyed, where the window behind shows (everywhere when bGone).
    long long WrongPixels(const Screenshot& shot, const std::uint32_t* pKeyed, bool bGone) const {
        long long nWrong = 0;
        for (int y = 0; y < m_pic.m_nHeight; ++y) {
            for (int x = 0; x < m_pic.m_nWidth; ++x) {
                const std::uint32_t cr = m_pic.At(x, y);
                const bool bBehind = bGone || (pKeyed != nullptr && cr == *pKeyed);
                nWrong += shot.At(m_rcPic.x + x, m_rcPic.y + y) != (bBehind ? kBehind : cr);
            }
        }
        return nWrong;
    }

    // Waits until the picture shows with the pixels of *pKeyed keyed (none: whole), or not at
    // all when bGone; the wrong pixels of the last screenshot, which is saved as sName.png.
    long long WaitForPicture(const std::uint32_t* pKeyed, const std::string& sName,
                             bool bGone = false) {
        // The pointer wears the program's cursor over the picture: away with it, over the
        // window behind (no click, so the focus stays).
        if (!m_desktop.Pointer().MoveTo(5, m_nScreenH - 5)) {
            return -1;
        }
        std::optional<Screenshot> shot;
        long long nWrong = -1;
        WaitUntil(
            [&] {
                shot = m_desktop.GrabScreen();
                nWrong = shot ? WrongPixels(*shot, pKeyed, bGone) : -1;
                return nWrong == 0;
            },
            10s, 50ms);
        if (shot) {
            SavePng(*shot, {0, 0, shot->m_nWidth, shot->m_nHeight},
                    ArtifactDir() / (sName + ".png"));
        }
        return nWrong;
    }

    bool ClickPicture(int x, int y) {
        return m_desktop.Pointer().Click(m_rcPic.x + x, m_rcPic.y + y);
    }

    std::string Title() {
        const auto view = m_desktop.WaitForView("maskora", 1s);
        return view ? view->m_sTitle : std::string();
    }

    // A click through the keyed pixel (x, y) of the picture reaches the window behind there.
    void ExpectClickPassesThrough(int x, int y) {
        const std::size_t nBefore = Presses().size();
        ASSERT_TRUE(ClickPicture(x, y));
        const int xAt = m_rcPic.x + x, yAt = m_rcPic.y + y;
        EXPECT_TRUE(WaitForLeftPress("behind", xAt, yAt, nBefore))
            << "the window behind did not get \"" << LeftPressEvent(xAt, yAt) << "\"";
    }

    Process m_behind;
    const Picture m_pic = MakePicture(160, 120, [](int x, int y) {
        return kBlock.Contains(x, y) && !kHole.Contains(x, y) ? kBlue : kMagenta;
    });
    Rect m_rcDlg;
    Rect m_rcPic;
};

TEST_F(SwayClickTest, PointerMovingOverThePictureShowsTheColourUnderItInTheSwatch) {
    // The pixels of a colour on the dialog: its swatch is the only place that shows either.
    auto count = [&](std::uint32_t cr) {
        const auto shot = m_desktop.GrabScreen();
        long long n = 0;
        for (int y = m_rcDlg.y; shot && y < m_rcDlg.Bottom(); ++y) {
            for (int x = m_rcDlg.x; x < m_rcDlg.Right(); ++x) {
                n += shot->At(x, y) == cr;
            }
        }
        return n;
    };
    ASSERT_EQ(count(kBlue) + count(kMagenta), 0);
    VirtualPointer& pointer = m_desktop.Pointer();
    struct Step {
        Rect rc;  // where the pointer moves, in the picture
        std::uint32_t cr, crOther;
    };
    const Step steps[] = {{{kBlock.x + 5, kBlock.y + 5, 10, 0}, kBlue, kMagenta},
                          {{kHole.x + 5, kHole.y + 5, 10, 0}, kMagenta, kBlue}};
    for (const Step& step : steps) {
        // A motion inside the picture: an entry alone is no motion.
        ASSERT_TRUE(pointer.MoveTo(m_rcPic.x + step.rc.x, m_rcPic.y + step.rc.y) &&
                    pointer.MoveTo(m_rcPic.x + step.rc.Right(), m_rcPic.y + step.rc.y));
        EXPECT_TRUE(
            WaitUntil([&] { return count(step.cr) > 1000 && count(step.crOther) == 0; }, 5s, 50ms))
            << "the swatch does not show " << std::hex << step.cr;
    }
    // Only looked at: nothing keyed, and the title is the program's name still.
    EXPECT_EQ(WaitForPicture(nullptr, "sway-swatch"), 0);
    EXPECT_EQ(Title(), "Maskora");
}

TEST_F(SwayClickTest, ClickOnAColourKeysItOutAndAClickThroughAKeyedPixelReachesTheWindowBehind) {
    ASSERT_TRUE(ClickPicture(5, 5));
    EXPECT_EQ(WaitForPicture(&kMagenta, "sway-keyed"), 0) << "picture at " << ToString(m_rcPic);
    EXPECT_TRUE(
        WaitUntil([&] { return std::regex_match(Title(), std::regex("Time: [0-9]+")); }, 5s))
        << "the dialog's title is \"" << Title() << "\"";
    EXPECT_TRUE(Presses().empty()) << "the window behind got " << Presses().front();
    ExpectClickPassesThrough(kHole.x + 10, kHole.y + 10);
    EXPECT_TRUE(m_maskora.IsRunning());
}

TEST_F(SwayClickTest, ClickOnAKeptPixelStaysMaskorasAndKeysItsColour) {
    ASSERT_TRUE(ClickPicture(5, 5));
    ASSERT_EQ(WaitForPicture(&kMagenta, "sway-keyed-magenta"), 0);
    ASSERT_TRUE(ClickPicture(kBlock.x + 3, kBlock.y + 3));
    EXPECT_EQ(WaitForPicture(&kBlue, "sway-keyed-blue"), 0)
        << "the second key did not take the blue out and give the magenta back";
    EXPECT_TRUE(Presses().empty()) << "the window behind got " << Presses().front();
    ExpectClickPassesThrough(kBlock.x + 3, kBlock.y + 3);
}

TEST_F(SwayClickTest, AfterADragOfTheCaptionTheDockedPictureStillTakesClicks) {
    ASSERT_TRUE(ClickPicture(5, 5));
    ASSERT_EQ(WaitForPicture(&kMagenta, "sway-keyed-before-drag"), 0);
    VirtualPointer& pointer = m_desktop.Pointer();
    const int x0 = m_rcDlg.x + 60, y0 = m_rcDlg.y + 8;
    const int dx = -400, dy = 200;
    ASSERT_TRUE(pointer.MoveTo(x0, y0));
    ASSERT_TRUE(pointer.Press());
    std::this_thread::sleep_for(200ms);
    ASSERT_TRUE(pointer.MoveInSteps(x0, y0, dx, dy, 10));
    ASSERT_TRUE(pointer.Release());
    m_rcDlg = {m_rcDlg.x + dx, m_rcDlg.y + dy, m_rcDlg.w, m_rcDlg.h};
    m_rcPic = {m_rcDlg.Right(), m_rcDlg.y, m_rcPic.w, m_rcPic.h};
    EXPECT_EQ(WaitForPicture(&kMagenta, "sway-keyed-after-drag"), 0)
        << "the picture is not docked at the dialog moved to " << ToString(m_rcDlg);
    // The blue is still Maskora's: keyed, it gives the magenta back.
    ASSERT_TRUE(ClickPicture(kBlock.x + 3, kBlock.y + 3));
    EXPECT_EQ(WaitForPicture(&kBlue, "sway-keyed-blue-after-drag"), 0);
    EXPECT_TRUE(Presses().empty()) << "the window behind got " << Presses().front();
    ExpectClickPassesThrough(kBlock.x + 3, kBlock.y + 3);
}

TEST_F(SwayClickTest, PictureClosedWhenTheWindowBehindTookTheFocusComesBackWithAClickOnTheDialog) {
    ASSERT_TRUE(ClickPicture(5, 5));
    ASSERT_EQ(WaitForPicture(&kMagenta, "sway-keyed-before-focus"), 0);
    ExpectClickPassesThrough(kHole.x + 10, kHole.y + 10);
    // sway closes the popups of a window that loses the focus.
    ASSERT_EQ(WaitForPicture(nullptr, "sway-closed", true), 0)
        << "the picture is still on screen with the window behind focused";
    // On the dialog's body below its swatch: no control there.
    ASSERT_TRUE(m_desktop.Pointer().Click(m_rcDlg.x + m_rcDlg.w / 2, m_rcDlg.Bottom() - 3));
    EXPECT_EQ(WaitForPicture(&kMagenta, "sway-back"), 0)
        << "the picture did not come back, keyed as it was";
    // Its shape came back with it: a kept pixel is Maskora's, a keyed one passes the click.
    ASSERT_TRUE(ClickPicture(kBlock.x + 3, kBlock.y + 3));
    EXPECT_EQ(WaitForPicture(&kBlue, "sway-back-keyed-blue"), 0);
    ExpectClickPassesThrough(kBlock.x + 3, kBlock.y + 3);
    EXPECT_EQ(Presses().size(), 2u);
    EXPECT_TRUE(m_maskora.IsRunning());
}

TEST_F(SwayClickTest, CombineMenuOpensOverThePictureAtThePointerAndRuns) {
    ASSERT_TRUE(ClickPicture(5, 5));
    ASSERT_EQ(WaitForPicture(&kMagenta, "sway-keyed-before-menu"), 0);
    // A right click on the blue opens the menu 5 pixels left of the pointer, over the picture.
    const int x = m_rcPic.x + kBlock.x + 10, y = m_rcPic.y + kBlock.y + 10;
    VirtualPointer& pointer = m_desktop.Pointer();
    ASSERT_TRUE(pointer.MoveTo(x, y));
    ASSERT_TRUE(pointer.Press(kRightButton));
    ASSERT_TRUE(pointer.Release(kRightButton));
    // Its top margin is white from its left edge to its right border; the picture's blue ends
    // at its left edge.
    const int xMenu = x - 5, yMargin = y + 2;
    int xRight = -1;
    std::optional<Screenshot> shot;
    WaitUntil(
        [&] {
            shot = m_desktop.GrabScreen();
            if (!shot || shot->At(xMenu - 1, yMargin) != kBlue ||
                shot->At(xMenu + 1, yMargin) != 0xFFFFFF) {
                return false;
            }
            for (xRight = xMenu + 1; xRight < shot->m_nWidth; ++xRight) {
                if (shot->At(xRight, yMargin) != 0xFFFFFF) {
                    break;
                }
            }
            return xRight > m_rcPic.Right();
        },
        5s, 50ms);
    ASSERT_TRUE(shot);
    SavePng(*shot, {0, 0, shot->m_nWidth, shot->m_nHeight}, ArtifactDir() / "sway-menu.png");
    ASSERT_GT(xRight, m_rcPic.Right()) << "no menu over the picture at " << xMenu << "," << y;
    // Combine, its first entry, opens its submenu on the right when the pointer moves over it
    // (entering alone opens nothing); And is the submenu's first entry.
    ASSERT_TRUE(pointer.MoveTo(xMenu + 15, y + 10) && pointer.MoveTo(xMenu + 20, y + 10));
    EXPECT_TRUE(WaitUntil(
        [&] {
            shot = m_desktop.GrabScreen();
            return shot && shot->At(xRight + 10, y + 10) == 0xFFFFFF;
        },
        5s, 50ms))
        << "the Combine submenu did not open";
    ASSERT_TRUE(pointer.MoveTo(xRight + 20, y + 10));
    ASSERT_TRUE(pointer.Click(xRight + 25, y + 10));
    // And with the region of every pixel that is not blue leaves nothing of the picture, while
    // the dialog keeps the focus (so the picture is not closed).
    EXPECT_EQ(WaitForPicture(nullptr, "sway-menu-and", true), 0) << "And did not run";
    const auto view = m_desktop.WaitForView("maskora", 1s);
    ASSERT_TRUE(view);
    EXPECT_TRUE(view->m_bFocused);
    EXPECT_TRUE(Presses().empty()) << "the window behind got " << Presses().front();
}

}  // namespace
}  // namespace e2e
