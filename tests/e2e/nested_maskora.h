// Maskora on Wayland itself under a compositor nested on an Xvfb (weston, mutter or kwin of
// e2e/wayland.h), with the tests' own Wayland window filling the output behind it, so that its
// surface points are the output's. The fixture starts Maskora with a small picture, a blue block
// with a magenta hole on magenta, finds the picture and the dialog beside it on screen, and reads
// the program's requests and the keyboard's focus in its request log (WAYLAND_DEBUG). Each of
// these compositors raises a window that is clicked: a click that passes through to the window
// behind is a test's last on that layout.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "e2e/maskora_driver.h"
#include "e2e/wayland_session.h"

namespace e2e {

inline constexpr int kScreenW = 1024;
inline constexpr int kScreenH = 768;
inline constexpr std::uint32_t kBehind = 0x3080C0;
inline constexpr std::uint32_t kMagenta = 0xFF00FF;
inline constexpr std::uint32_t kBlue = 0x204080;
// A blue block on magenta with a magenta hole in it, 160 x 120.
inline constexpr Rect kBlock{40, 30, 80, 60};
inline constexpr Rect kHole{70, 50, 20, 20};

inline Picture BlockPicture() {
    return MakePicture(160, 120, [](int x, int y) {
        return kBlock.Contains(x, y) && !kHole.Contains(x, y) ? kBlue : kMagenta;
    });
}

template <class Desktop>
class NestedMaskoraTest : public CompositorSessionTest<Desktop> {
protected:
    using Base = CompositorSessionTest<Desktop>;
    using Base::Env;
    using Base::Events;
    using Base::m_desktop;
    using Base::m_dir;
    using Base::StartWindow;

    NestedMaskoraTest() {
        this->m_nScreenW = kScreenW;
        this->m_nScreenH = kScreenH;
    }

    void SetUp() override {
        if (kAppPath == nullptr) {
            GTEST_SKIP() << "the window program is not built";
        }
        Base::SetUp();
        if (::testing::Test::IsSkipped() || ::testing::Test::HasFatalFailure()) {
            return;
        }
        ASSERT_TRUE(
            StartWindow(m_behind, "behind", kBehind, kScreenW, kScreenH, Base::WindowKind::Fixed));
        // The pointer away from where Maskora may come, so its swatch stays black.
        ASSERT_TRUE(Xdotool(m_desktop.Display(), {"mousemove", "--sync", "0", "0"}));
        ASSERT_NO_FATAL_FAILURE(StartMaskora());
    }

    std::string Name() const { return CompositorName(m_desktop); }
    std::vector<std::string> Presses() const { return Events("behind", "press"); }

    // Starts Maskora with the picture and finds the picture, the dialog beside it and the
    // dialog's buttons on screen.
    void StartMaskora() {
        const auto bmp = m_dir.Path() / "block.bmp";
        ASSERT_TRUE(WriteBmp24(bmp, m_pic));
        std::vector<std::string> env = Env();
        // A session with an X display beside the Wayland one, as XWayland gives: the program
        // chooses Wayland itself, or none of these tests would find it under the compositor.
        env.push_back("DISPLAY=" + m_desktop.Display());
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
    // behind shows. Empty when the window behind shows next to the picture.
    Rect DialogBeside(const Screenshot& shot) const {
        const int y = m_rcPic.y + 2;
        int x = m_rcPic.x - 1;
        while (x >= 0 && shot.At(x, y) != kBehind) {
            --x;
        }
        if (x + 3 >= m_rcPic.x) {
            return {};
        }
        int b = m_rcPic.y;
        while (b < shot.m_nHeight && shot.At(x + 3, b) != kBehind) {
            ++b;
        }
        return {x + 1, m_rcPic.y, m_rcPic.x - (x + 1), b - m_rcPic.y};
    }

    // The dialog beside the picture and its buttons, found while its colour swatch is black.
    bool FindDialog(const Screenshot& shot) {
        m_rcDlg = DialogBeside(shot);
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
        if (!ParkPointer()) {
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
                    ArtifactDir() / (Name() + "-" + sName + ".png"));
        }
        return nWrong;
    }

    // Qt draws its pointer into the output: it goes to the corner away from the picture.
    // xdotool waits for a move to the place the pointer already has until it gives up, so the
    // pointer goes to the corner from the pixel beside it.
    bool ParkPointer() {
        const int xPark = m_rcPic.x > kScreenW / 2 ? 0 : kScreenW - 1;
        const int yPark = m_rcPic.y > kScreenH / 2 ? 0 : kScreenH - 1;
        const int xBeside = xPark == 0 ? 1 : xPark - 1;
        return Xdotool(m_desktop.Display(),
                       {"mousemove", "--sync", std::to_string(xBeside), std::to_string(yPark)}) &&
               Xdotool(m_desktop.Display(),
                       {"mousemove", "--sync", std::to_string(xPark), std::to_string(yPark)});
    }

    bool ClickPicture(int x, int y) { return m_desktop.Click(m_rcPic.x + x, m_rcPic.y + y); }

    // Maskora's requests to the compositor and the events it got, line by line.
    std::vector<std::string> LogLines() const {
        std::ifstream f(m_dir.Path() / "maskora.log");
        std::vector<std::string> lines;
        for (std::string s; std::getline(f, s);) {
            lines.push_back(s);
        }
        return lines;
    }

    // The last title the dialog's window sent, as the request log shows it.
    std::string LastTitle() const {
        const std::regex title(R"re(set_title\("([^"]*)"\))re");
        std::string sLast;
        std::smatch m;
        for (const std::string& s : LogLines()) {
            if (std::regex_search(s, m, title)) {
                sLast = m[1];
            }
        }
        return sLast;
    }

    // The interactive moves Maskora has asked of the compositor so far.
    std::size_t MoveRequests() const {
        const std::regex move(R"re(-> xdg_toplevel@[0-9]+\.move\()re");
        const auto lines = LogLines();
        return std::size_t(std::count_if(lines.begin(), lines.end(), [&](const std::string& s) {
            return std::regex_search(s, move);
        }));
    }

    // What the log shows of the last window titled sTitle: its surface is found from its
    // toplevel back to its xdg_surface, then the keyboard's entries and leaves and the
    // toplevel's end are followed from its title on (the numbers of ended objects come back).
    struct LoggedWindow {
        bool m_bFocused = false;
        bool m_bGone = false;
    };
    LoggedWindow FindLoggedWindow(const std::string& sTitle) const {
        const auto lines = LogLines();
        const std::regex title(R"re(-> xdg_toplevel@([0-9]+)\.set_title\("([^"]*)"\))re");
        std::smatch m;
        std::size_t iTitle = lines.size();
        std::string sToplevel;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (std::regex_search(lines[i], m, title) && m[2] == sTitle) {
                iTitle = i;
                sToplevel = m[1];
            }
        }
        LoggedWindow window;
        if (iTitle == lines.size()) {
            return window;
        }
        const std::regex toplevel("xdg_surface@([0-9]+)\\.get_toplevel\\(new id xdg_toplevel@" +
                                  sToplevel + "\\)");
        std::string sSurface;
        for (std::size_t i = iTitle; i-- > 0 && sSurface.empty();) {
            if (std::regex_search(lines[i], m, toplevel)) {
                const std::regex xdg("get_xdg_surface\\(new id xdg_surface@" + m[1].str() +
                                     ", wl_surface@([0-9]+)\\)");
                for (std::size_t j = i + 1; j-- > 0;) {
                    if (std::regex_search(lines[j], m, xdg)) {
                        sSurface = m[1];
                        break;
                    }
                }
            }
        }
        if (sSurface.empty()) {
            return window;
        }
        const std::regex enter(R"re(wl_keyboard@[0-9]+\.enter\([0-9]+, wl_surface@)re" + sSurface +
                               ",");
        const std::regex leave(R"re(wl_keyboard@[0-9]+\.leave\([0-9]+, wl_surface@)re" + sSurface +
                               "\\)");
        const std::regex end("-> xdg_toplevel@" + sToplevel + "\\.destroy\\(\\)");
        for (std::size_t i = iTitle; i < lines.size() && !window.m_bGone; ++i) {
            if (std::regex_search(lines[i], enter)) {
                window.m_bFocused = true;
            } else if (std::regex_search(lines[i], leave)) {
                window.m_bFocused = false;
            } else if (std::regex_search(lines[i], end)) {
                window.m_bGone = true;
                window.m_bFocused = false;
            }
        }
        return window;
    }

    bool ClickButton(Button button) {
        return m_desktop.Click(m_rcDlg.x + m_layout->m_nButtonX,
                               m_rcDlg.y + m_layout->m_nButtonY[int(button)]);
    }

    // Answers the file dialog titled sTitle that a button opened, through the Xvfb's keyboard,
    // once it holds the keyboard focus.
    void ChooseFile(const std::string& sTitle, const std::filesystem::path& file) {
        ASSERT_TRUE(WaitUntil(
            [&] {
                const LoggedWindow window = FindLoggedWindow(sTitle);
                return window.m_bFocused && !window.m_bGone;
            },
            10s))
            << "no file dialog \"" << sTitle << "\" with the keyboard focus";
        const std::string sError = AnswerFileDialog(
            m_desktop.Display(), file, [&] { return FindLoggedWindow(sTitle).m_bGone; });
        ASSERT_EQ(sError, "");
    }

    // A click through the keyed pixel (x, y) of the picture reaches the window behind there.
    void ExpectClickPassesThrough(int x, int y) {
        const std::size_t nBefore = Presses().size();
        ASSERT_TRUE(ClickPicture(x, y));
        const int xAt = m_rcPic.x + x, yAt = m_rcPic.y + y;
        EXPECT_TRUE(this->WaitForLeftPress("behind", xAt, yAt, nBefore))
            << "the window behind did not get \"" << Base::LeftPressEvent(xAt, yAt) << "\"";
    }

    Process m_behind;
    Process m_maskora;
    const Picture m_pic = BlockPicture();
    Rect m_rcPic;
    Rect m_rcDlg;
    std::optional<DialogLayout> m_layout;
};

// Pixels of rc on the shot that are not the window behind's colour.
inline long long PixelsNotBehind(const Screenshot& shot, const Rect& rc) {
    long long nWrong = 0;
    for (int y = rc.y; y < rc.Bottom(); ++y) {
        for (int x = rc.x; x < rc.Right(); ++x) {
            nWrong += shot.At(x, y) != kBehind;
        }
    }
    return nWrong;
}

inline Rect Moved(const Rect& rc, int dx, int dy) {
    return {rc.x + dx, rc.y + dy, rc.w, rc.h};
}

}  // namespace e2e
