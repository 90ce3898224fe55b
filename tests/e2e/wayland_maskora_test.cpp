// Maskora on Qt's Wayland platform (QT_QPA_PLATFORM=wayland) under the headless sway: the
// picture is a subsurface docked at the dialog's right edge, its keyed pixels show the desktop,
// a drag of the dialog's caption is the compositor's and takes the picture along, and a region
// far larger than one request of Qt's can carry leaves the program running.
//
// sway 1.7 gives a subsurface no pointer input outside its parent's rectangle, so neither a
// click on the picture nor a click through its keyed pixels is tested here.
#include <chrono>
#include <fstream>
#include <iostream>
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

    // Starts Maskora on Wayland with the picture and its region file, and waits for its dialog.
    std::optional<SwayView> StartMaskora(const Picture& pic, const std::vector<Rect>& rects) {
        const auto bmp = m_dir.Path() / "picture.bmp";
        const auto rgn = m_dir.Path() / "region.rgn";
        if (!WriteBmp24(bmp, pic) || !WriteRegionFile(rgn, rects, pic.m_nWidth, pic.m_nHeight)) {
            ADD_FAILURE() << "cannot write the picture or its region";
            return std::nullopt;
        }
        std::vector<std::string> env = Env();
        env.push_back("QT_QPA_PLATFORM=wayland");
        m_tStart = std::chrono::steady_clock::now();
        if (!m_maskora.Start({kAppPath, bmp.string(), rgn.string()}, env,
                             m_dir.Path() / "maskora.log")) {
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
    const auto view = StartMaskora(sprite.m_pic, sprite.m_rects);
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
    const auto view = StartMaskora(sprite.m_pic, sprite.m_rects);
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
    for (int i = 1; i <= 10; ++i) {
        ASSERT_TRUE(pointer.MoveTo(x0 + dx * i / 10, y0 + dy * i / 10));
        std::this_thread::sleep_for(10ms);
    }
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
    const auto view = StartMaskora(pic, rects);
    ASSERT_TRUE(view);
    EXPECT_EQ(WaitForDocked(view->m_rc, pic, shape, "wayland-checkerboard", 30s), 0)
        << "the checkerboard is not shown docked, dialog at " << ToString(view->m_rc);
    std::cout << "[ e2e ] start to docked checkerboard: " << SecondsSinceStart() << " s\n";
    // Any later request would find a broken connection: one more paint after the region.
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(m_maskora.IsRunning()) << "Maskora died; see " << m_dir.Path() / "maskora.log";
}

}  // namespace
}  // namespace e2e
