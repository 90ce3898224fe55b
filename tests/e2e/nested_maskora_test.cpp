// Maskora on Wayland itself under GNOME's mutter and KDE's kwin, nested on an Xvfb: the picture,
// a subsurface docked at the dialog's right edge, takes a click wherever its input region holds
// the point. A click on a colour keys it out (the keyed pixels show the window behind), a click
// through a keyed pixel reaches the window behind, and a click on a kept pixel stays Maskora's.
//
// The window behind is the tests' own Wayland window, filling the output, so its surface points
// are the output's. Both compositors raise a window that is clicked: a click that passes through
// to it is each test's last. mutter's pick of a point on the very edge of an input rectangle
// goes either way (the pointer stands at whole pixels), so every click here is a few pixels
// inside its colour.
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

template <class Desktop>
class NestedMaskoraTest : public CompositorSessionTest<Desktop> {
protected:
    using Base = CompositorSessionTest<Desktop>;

    NestedMaskoraTest() {
        this->m_nScreenW = kScreenW;
        this->m_nScreenH = kScreenH;
    }

    void SetUp() override {
        if (kAppPath == nullptr) {
            GTEST_SKIP() << "the window program is not built";
        }
        Base::SetUp();
        if (this->IsSkipped() || this->HasFatalFailure()) {
            return;
        }
        ASSERT_TRUE(this->StartWindow(m_behind, "behind", kBehind, kScreenW, kScreenH,
                                      Base::WindowKind::Fixed));
        // The pointer away from where Maskora may come, so its swatch stays black.
        ASSERT_TRUE(Xdotool(this->m_desktop.Display(), {"mousemove", "--sync", "0", "0"}));
        ASSERT_NO_FATAL_FAILURE(StartMaskora());
    }

    std::string Name() const { return this->m_desktop.Name(); }
    std::vector<std::string> Presses() const { return this->Events("behind", "press"); }

    // Starts Maskora with the picture and finds the picture whole on screen with the dialog
    // beside it, the picture's top at the dialog's and its left at the dialog's right edge.
    void StartMaskora() {
        const auto bmp = this->m_dir.Path() / "block.bmp";
        ASSERT_TRUE(WriteBmp24(bmp, m_pic));
        std::vector<std::string> env = this->Env();
        env.push_back("QT_QPA_PLATFORM=wayland");
        // The requests to the compositor go to the log: the dialog's title is read there.
        env.push_back("WAYLAND_DEBUG=client");
        ASSERT_TRUE(
            m_maskora.Start({kAppPath, bmp.string()}, env, this->m_dir.Path() / "maskora.log"));
        std::optional<Screenshot> shot;
        ASSERT_TRUE(WaitUntil(
            [&] {
                shot = this->m_desktop.GrabScreen();
                return shot && FindPicture(*shot) && WrongPixels(*shot, nullptr) == 0 &&
                       FindDialog(*shot);
            },
            20s, 100ms))
            << "Maskora's picture and dialog are not on screen as they should be";
        SavePng(*shot, {0, 0, shot->m_nWidth, shot->m_nHeight},
                ArtifactDir() / (Name() + "-started.png"));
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
    // behind shows, and its buttons are where Maskora puts them.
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
        const Rect rcDlg{x + 1, m_rcPic.y, m_rcPic.x - (x + 1), b - m_rcPic.y};
        return rcDlg.w > 50 && rcDlg.h > 50 && FindLayout(shot, rcDlg).has_value();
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

    // Waits until the picture shows with the pixels of *pKeyed keyed; the wrong pixels of the
    // last screenshot, which is saved as <compositor>-sName.png.
    long long WaitForPicture(const std::uint32_t* pKeyed, const std::string& sName) {
        // A pointer drawn into the output goes to the corner away from the picture.
        const int xPark = m_rcPic.x > kScreenW / 2 ? 0 : kScreenW - 1;
        const int yPark = m_rcPic.y > kScreenH / 2 ? 0 : kScreenH - 1;
        if (!Xdotool(this->m_desktop.Display(),
                     {"mousemove", "--sync", std::to_string(xPark), std::to_string(yPark)})) {
            return -1;
        }
        std::optional<Screenshot> shot;
        long long nWrong = -1;
        WaitUntil(
            [&] {
                shot = this->m_desktop.GrabScreen();
                nWrong = shot ? WrongPixels(*shot, pKeyed) : -1;
                return nWrong == 0;
            },
            10s, 50ms);
        if (shot) {
            SavePng(*shot, {0, 0, shot->m_nWidth, shot->m_nHeight},
                    ArtifactDir() / (Name() + "-" + sName + ".png"));
        }
        return nWrong;
    }

    bool ClickPicture(int x, int y) { return this->m_desktop.Click(m_rcPic.x + x, m_rcPic.y + y); }

    // The last title the dialog's window sent, as the request log shows it.
    std::string LastTitle() const {
        std::ifstream f(this->m_dir.Path() / "maskora.log");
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
};

struct DesktopName {
    template <class Desktop>
    static std::string GetName(int) {
        return Desktop().Name();
    }
};

using Desktops = ::testing::Types<MutterDesktop, KWinDesktop>;
TYPED_TEST_SUITE(NestedMaskoraTest, Desktops, DesktopName);

TYPED_TEST(NestedMaskoraTest,
           ClickOnAColourKeysItOutAndAClickThroughAKeyedPixelReachesTheWindowBehind) {
    const std::string sTitleBefore = this->LastTitle();
    ASSERT_TRUE(this->ClickPicture(5, 5));
    EXPECT_EQ(this->WaitForPicture(&kMagenta, "keyed"), 0)
        << "picture at " << ToString(this->m_rcPic);
    EXPECT_TRUE(WaitUntil(
        [&] { return std::regex_match(this->LastTitle(), std::regex("Time: [0-9]+")); }, 5s))
        << "the dialog's title is \"" << this->LastTitle() << "\", was \"" << sTitleBefore << "\"";
    EXPECT_TRUE(this->Presses().empty());
    this->ExpectClickPassesThrough(kHole.x + 10, kHole.y + 10);
    EXPECT_TRUE(this->m_maskora.IsRunning());
}

TYPED_TEST(NestedMaskoraTest, ClickOnAKeptPixelStaysMaskorasAndKeysItsColour) {
    ASSERT_TRUE(this->ClickPicture(5, 5));
    ASSERT_EQ(this->WaitForPicture(&kMagenta, "keyed-magenta"), 0);
    ASSERT_TRUE(this->ClickPicture(kBlock.x + 3, kBlock.y + 3));
    EXPECT_EQ(this->WaitForPicture(&kBlue, "keyed-blue"), 0)
        << "the second key did not take the blue out and give the magenta back";
    EXPECT_TRUE(this->Presses().empty()) << "the window behind got " << this->Presses().front();
    this->ExpectClickPassesThrough(kBlock.x + 3, kBlock.y + 3);
}

}  // namespace
}  // namespace e2e
