// Maskora on Qt's Wayland platform (QT_QPA_PLATFORM=wayland) under weston, where the picture, a
// subsurface beside the dialog, takes pointer input wherever its input region holds the point:
// a click on a colour of the picture keys it out, a click through a keyed pixel reaches the
// window behind, a click on a kept pixel stays Maskora's, and Clear Region gives the whole
// picture back.
//
// The window behind is the tests' own Wayland window, filling the output, so its surface points
// are the output's. weston raises a window that is clicked: a click that passes through to it
// is each test's last.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include "e2e/maskora_driver.h"
#include "e2e/wayland_session.h"

namespace e2e {
namespace {

constexpr int kScreenW = 1024;
constexpr int kScreenH = 768;
constexpr std::uint32_t kBehind = 0x3080C0;
constexpr std::uint32_t kMagenta = 0xFF00FF;
constexpr std::uint32_t kBlue = 0x204080;
// A blue block on magenta with a magenta hole in it, 160 x 120.
constexpr Rect kBlock{40, 30, 80, 60};
constexpr Rect kHole{70, 50, 20, 20};

Picture BlockPicture() {
    return MakePicture(160, 120, [](int x, int y) {
        return kBlock.Contains(x, y) && !kHole.Contains(x, y) ? kBlue : kMagenta;
    });
}

class WestonMaskoraTest : public WestonSessionTest {
protected:
    WestonMaskoraTest() {
        m_nScreenW = kScreenW;
        m_nScreenH = kScreenH;
    }

    void SetUp() override {
        if (kAppPath == nullptr) {
            GTEST_SKIP() << "the window program is not built";
        }
        WestonSessionTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        ASSERT_TRUE(
            StartWindow(m_behind, "behind", kBehind, kScreenW, kScreenH, WindowKind::Fixed));
        // The pointer away from where Maskora may come, so its swatch stays black.
        ASSERT_TRUE(Xdotool(m_desktop.Display(), {"mousemove", "--sync", "0", "0"}));
        ASSERT_NO_FATAL_FAILURE(StartMaskora());
    }

    std::vector<std::string> Presses() const { return Events("behind", "press"); }

    // Starts Maskora with the picture and finds the picture, the dialog beside it and the
    // dialog's buttons on screen.
    void StartMaskora() {
        const auto bmp = m_dir.Path() / "block.bmp";
        ASSERT_TRUE(WriteBmp24(bmp, m_pic));
        std::vector<std::string> env = Env();
        env.push_back("QT_QPA_PLATFORM=wayland");
        // The requests to the compositor go to the log: the dialog's title is read there.
        env.push_back("WAYLAND_DEBUG=client");
        ASSERT_TRUE(m_maskora.Start({kAppPath, bmp.string()}, env, m_dir.Path() / "maskora.log"));
        std::optional<Screenshot> shot;
        ASSERT_TRUE(WaitUntil(
            [&] {
                shot = m_desktop.GrabScreen();
                return shot && FindPicture(*shot) && WrongPixels(*shot, nullptr) == 0 &&
                       FindDialog(*shot);
            },
            20s, 100ms))
            << "Maskora's picture and dialog are not on screen as they should be";
        SavePng(*shot, {0, 0, shot->m_nWidth, shot->m_nHeight},
                ArtifactDir() / "weston-started.png");
    }

    // The picture's place: the blue block's bounding box, less the block's offset.
    bool FindPicture(const Screenshot& shot) {
        int l = shot.m_nWidth, t = shot.m_nHeight, r = -1, b = -1;
        for (int y = 0; y < shot.m_nHeight; ++y) {
            for (int x = 0; x < shot.m_nWidth; ++x) {
                if (shot.At(x, y) == kBlue) {
                    l = std::min(l, x), t = std::min(t, y), r = std::max(r, x), b = std::max(b, y);
                }
            }
        }
        if (r - l + 1 != kBlock.w || b - t + 1 != kBlock.h) {
            return false;
        }
        m_rcPic = {l - kBlock.x, t - kBlock.y, m_pic.m_nWidth, m_pic.m_nHeight};
        return true;
    }

    // The dialog stands left of the picture, its top at the picture's: it ends where the window
    // behind shows.
    bool FindDialog(const Screenshot& shot) {
        const int y = m_rcPic.y + 2;
        int x = m_rcPic.x - 1;
        while (x >= 0 && shot.At(x, y) != kBehind) {
            --x;
        }
        int b = m_rcPic.y;
        while (b < shot.m_nHeight && shot.At(x + 3, b) != kBehind) {
            ++b;
        }
        m_rcDlg = {x + 1, m_rcPic.y, m_rcPic.x - (x + 1), b - m_rcPic.y};
        m_layout = m_rcDlg.w > 50 && m_rcDlg.h > 50 ? FindLayout(shot, m_rcDlg) : std::nullopt;
        return m_layout.has_value();
    }

    // Pixels of the picture's rectangle that are not as they should be: the picture's own,
    // except those of the colour *pKeyed, where the window behind shows. -1 off screen.
    long long WrongPixels(const Screenshot& shot, const std::uint32_t* pKeyed) const {
        if (m_rcPic.x < 0 || m_rcPic.y < 0 || m_rcPic.Right() > shot.m_nWidth ||
            m_rcPic.Bottom() > shot.m_nHeight) {
            return -1;
        }
        long long nWrong = 0;
        for (int y = 0; y < m_pic.m_nHeight; ++y) {
            for (int x = 0; x < m_pic.m_nWidth; ++x) {
                const std::uint32_t cr = m_pic.At(x, y);
                nWrong += shot.At(m_rcPic.x + x, m_rcPic.y + y) !=
                          (pKeyed != nullptr && cr == *pKeyed ? kBehind : cr);
            }
        }
        return nWrong;
    }

    // Waits until the picture shows with the pixels of *pKeyed keyed (none: whole); the wrong
    // pixels of the last screenshot, which is saved as sName.png.
    long long WaitForPicture(const std::uint32_t* pKeyed, const std::string& sName) {
        // Qt draws its pointer into the output: it goes to the corner away from the picture.
        const int xPark = m_rcPic.x > kScreenW / 2 ? 0 : kScreenW - 1;
        const int yPark = m_rcPic.y > kScreenH / 2 ? 0 : kScreenH - 1;
        if (!Xdotool(m_desktop.Display(),
                     {"mousemove", "--sync", std::to_string(xPark), std::to_string(yPark)})) {
            return -1;
        }
        std::optional<Screenshot> shot;
        long long nWrong = -1;
        WaitUntil(
            [&] {
                shot = m_desktop.GrabScreen();
                nWrong = shot ? WrongPixels(*shot, pKeyed) : -1;
                return nWrong == 0;
            },
            10s, 50ms);
        if (shot) {
            SavePng(*shot, {0, 0, shot->m_nWidth, shot->m_nHeight},
                    ArtifactDir() / (sName + ".png"));
        }
        return nWrong;
    }

    bool ClickPicture(int x, int y) { return m_desktop.Click(m_rcPic.x + x, m_rcPic.y + y); }

    // The last title the dialog's window sent, as the request log shows it.
    std::string LastTitle() const {
        std::ifstream f(m_dir.Path() / "maskora.log");
        const std::regex title(R"re(set_title\("([^"]*)"\))re");
        std::string sLast;
        std::smatch m;
        for (std::string s; std::getline(f, s);) {
            if (std::regex_search(s, m, title)) {
                sLast = m[1];
            }
        }
        return sLast;
    }

    // A click through the keyed pixel (x, y) of the picture reaches the window behind there.
    void ExpectClickPassesThrough(int x, int y) {
        const std::size_t nBefore = Presses().size();
        ASSERT_TRUE(ClickPicture(x, y));
        const std::string sPress =
            "press 272 " + std::to_string(m_rcPic.x + x) + " " + std::to_string(m_rcPic.y + y);
        EXPECT_TRUE(WaitUntil(
            [&] {
                const auto presses = Presses();
                return presses.size() > nBefore && presses.back() == sPress;
            },
            5s))
            << "the window behind did not get \"" << sPress << "\"";
    }

    Process m_behind;
    Process m_maskora;
    const Picture m_pic = BlockPicture();
    Rect m_rcPic;
    Rect m_rcDlg;
    std::optional<DialogLayout> m_layout;
};

TEST_F(WestonMaskoraTest,
       ClickOnAColourKeysItOutAndAClickThroughAKeyedPixelReachesTheWindowBehind) {
    const std::string sTitleBefore = LastTitle();
    ASSERT_TRUE(ClickPicture(5, 5));
    EXPECT_EQ(WaitForPicture(&kMagenta, "weston-keyed"), 0) << "picture at " << ToString(m_rcPic);
    EXPECT_TRUE(
        WaitUntil([&] { return std::regex_match(LastTitle(), std::regex("Time: [0-9]+")); }, 5s))
        << "the dialog's title is \"" << LastTitle() << "\", was \"" << sTitleBefore << "\"";
    EXPECT_TRUE(Presses().empty());
    ExpectClickPassesThrough(kHole.x + 10, kHole.y + 10);
    EXPECT_TRUE(m_maskora.IsRunning());
}

TEST_F(WestonMaskoraTest, ClickOnAKeptPixelStaysMaskorasAndKeysItsColour) {
    ASSERT_TRUE(ClickPicture(5, 5));
    ASSERT_EQ(WaitForPicture(&kMagenta, "weston-keyed-magenta"), 0);
    ASSERT_TRUE(ClickPicture(kBlock.x + 3, kBlock.y + 3));
    EXPECT_EQ(WaitForPicture(&kBlue, "weston-keyed-blue"), 0)
        << "the second key did not take the blue out and give the magenta back";
    EXPECT_TRUE(Presses().empty()) << "the window behind got " << Presses().front();
    ExpectClickPassesThrough(kBlock.x + 3, kBlock.y + 3);
}

TEST_F(WestonMaskoraTest, ClearRegionGivesTheRectangleBackToMaskora) {
    ASSERT_TRUE(ClickPicture(5, 5));
    ASSERT_EQ(WaitForPicture(&kMagenta, "weston-keyed-before-clear"), 0);
    ASSERT_TRUE(m_desktop.Click(m_rcDlg.x + m_layout->m_nButtonX,
                                m_rcDlg.y + m_layout->m_nButtonY[int(Button::ClearRegion)]));
    EXPECT_EQ(WaitForPicture(nullptr, "weston-cleared"), 0) << "the picture is not whole again";
    // A formerly keyed pixel is the picture's again: the click keys the magenta once more.
    ASSERT_TRUE(ClickPicture(kHole.x + 10, kHole.y + 10));
    EXPECT_EQ(WaitForPicture(&kMagenta, "weston-keyed-after-clear"), 0);
    EXPECT_TRUE(Presses().empty()) << "the window behind got " << Presses().front();
    EXPECT_TRUE(m_maskora.IsRunning());
}

}  // namespace
}  // namespace e2e
