// Maskora on Qt's Wayland platform, which it chooses on a Wayland session, under weston, where the
// picture, a subsurface beside the dialog, takes pointer input wherever its input region holds the
// point: a click on a colour of the picture keys it out, a click through a keyed pixel reaches the
// window behind, a click on a kept pixel stays Maskora's, and Clear Region gives the whole
// picture back. A drag of the caption, which weston carries out, takes the picture and its input
// along. A region saved through Qt's file dialog (a window of its own here, its name typed on
// the Xvfb's keyboard) holds the kept pixels and loads back.
//
// The window behind is the tests' own Wayland window, filling the output, so its surface points
// are the output's. weston raises a window that is clicked: a click that passes through to it
// is each test's last. The program's requests to weston and the keyboard's focus are read in
// its request log (WAYLAND_DEBUG).
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <thread>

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
        // A session with an X display beside the Wayland one, as XWayland gives: the program
        // chooses Wayland itself, or none of these tests would find it under weston.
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
                    ArtifactDir() / (sName + ".png"));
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

// Pixels of rc on the shot that are not the window behind's colour.
long long PixelsNotBehind(const Screenshot& shot, const Rect& rc) {
    long long nWrong = 0;
    for (int y = rc.y; y < rc.Bottom(); ++y) {
        for (int x = rc.x; x < rc.Right(); ++x) {
            nWrong += shot.At(x, y) != kBehind;
        }
    }
    return nWrong;
}

Rect Moved(const Rect& rc, int dx, int dy) {
    return {rc.x + dx, rc.y + dy, rc.w, rc.h};
}

// The press on the caption is the compositor's, and so is its release: the motions after the
// drag and the next click must still reach the picture where it now stands.
TEST_F(WestonMaskoraTest, DragOfTheCaptionMovesDialogAndPictureTogetherAndClicksFollowThem) {
    ASSERT_TRUE(ClickPicture(5, 5));
    ASSERT_EQ(WaitForPicture(&kMagenta, "weston-keyed-before-drag"), 0);
    const Rect rcDlg = m_rcDlg;
    const Rect rcPic = m_rcPic;
    // Both windows go to the far corner of the output, clear of where they stood: together they
    // take less than half of it either way.
    const Rect both{rcDlg.x, rcDlg.y, rcPic.Right() - rcDlg.x,
                    std::max(rcDlg.Bottom(), rcPic.Bottom()) - rcDlg.y};
    ASSERT_LT(both.w, kScreenW / 2 - 40);
    ASSERT_LT(both.h, kScreenH / 2 - 40);
    const int dx = both.x + both.w / 2 < kScreenW / 2 ? kScreenW - 20 - both.Right() : 20 - both.x;
    const int dy = both.y + both.h / 2 < kScreenH / 2 ? kScreenH - 20 - both.Bottom() : 20 - both.y;

    const int x0 = rcDlg.x + m_layout->m_nCaptionX;
    const int y0 = rcDlg.y + m_layout->m_nCaptionY;
    const std::size_t nMoves = MoveRequests();
    ASSERT_TRUE(m_desktop.Press(x0, y0));
    // weston moves the window from Maskora's request on, by the pointer's way from the press.
    ASSERT_TRUE(WaitUntil([&] { return MoveRequests() > nMoves; }, 5s))
        << "the press on the caption asked no move of the compositor";
    for (int i = 1; i <= 8; ++i) {
        ASSERT_TRUE(m_desktop.MovePointer(x0 + dx * i / 8, y0 + dy * i / 8));
    }
    ASSERT_TRUE(m_desktop.Release());

    m_rcPic = Moved(rcPic, dx, dy);
    EXPECT_EQ(WaitForPicture(&kMagenta, "weston-dragged"), 0)
        << "the keyed picture is not at " << ToString(m_rcPic) << " after a drag by (" << dx << ", "
        << dy << ")";
    const std::optional<Screenshot> shot = m_desktop.GrabScreen();
    ASSERT_TRUE(shot);
    EXPECT_EQ(DialogBeside(*shot), Moved(rcDlg, dx, dy)) << "the dialog beside the picture";
    EXPECT_EQ(PixelsNotBehind(*shot, rcDlg), 0) << "the dialog's old place";
    EXPECT_EQ(PixelsNotBehind(*shot, rcPic), 0) << "the picture's old place";

    // The input region moved with the picture: a kept pixel is Maskora's, a keyed one the
    // window behind's at that point.
    ASSERT_TRUE(ClickPicture(kBlock.x + 3, kBlock.y + 3));
    EXPECT_EQ(WaitForPicture(&kBlue, "weston-dragged-keyed-blue"), 0)
        << "a click on a kept pixel after the drag did not key its colour";
    EXPECT_TRUE(Presses().empty()) << "the window behind got " << Presses().front();
    ExpectClickPassesThrough(kBlock.x + 3, kBlock.y + 3);
    EXPECT_TRUE(m_maskora.IsRunning());
}

TEST_F(WestonMaskoraTest, SavedRegionIsTheKeptPixelsAndLoadsBackAfterClearRegion) {
    ASSERT_TRUE(ClickPicture(5, 5));
    ASSERT_EQ(WaitForPicture(&kMagenta, "weston-keyed-before-save"), 0);
    const auto rgn = m_dir.Path() / "saved shape.rgn";
    ASSERT_TRUE(ClickButton(Button::SaveRegion));
    ASSERT_NO_FATAL_FAILURE(ChooseFile("Save As", rgn));
    PixelSet saved(m_pic.m_nWidth, m_pic.m_nHeight);
    long long nCount = 0;
    std::string sError = "not written";
    EXPECT_TRUE(WaitUntil(
        [&] {
            saved = PixelSet(m_pic.m_nWidth, m_pic.m_nHeight);
            sError =
                std::filesystem::exists(rgn) ? ReadRegionFile(rgn, &saved, &nCount) : "not written";
            return sError.empty();
        },
        5s))
        << rgn << ": " << sError;
    EXPECT_GT(nCount, 0);
    EXPECT_EQ(saved.Difference(PixelsNotOf(m_pic, kMagenta)), "");

    ASSERT_TRUE(ClickButton(Button::ClearRegion));
    ASSERT_EQ(WaitForPicture(nullptr, "weston-cleared-before-load"), 0);
    ASSERT_TRUE(ClickButton(Button::LoadRegion));
    ASSERT_NO_FATAL_FAILURE(ChooseFile("Open", rgn));
    EXPECT_EQ(WaitForPicture(&kMagenta, "weston-loaded"), 0)
        << "the loaded region does not show as the saved one";
    EXPECT_TRUE(Presses().empty()) << "the window behind got " << Presses().front();
    ExpectClickPassesThrough(kHole.x + 10, kHole.y + 10);
    EXPECT_TRUE(m_maskora.IsRunning());
}

// The box of the pixels that differ between two screenshots of one size, leaving out skip.
Rect ChangedBox(const Screenshot& before, const Screenshot& after, const Rect& skip) {
    int l = after.m_nWidth, t = after.m_nHeight, r = -1, b = -1;
    for (int y = 0; y < after.m_nHeight; ++y) {
        for (int x = 0; x < after.m_nWidth; ++x) {
            if (!skip.Contains(x, y) && before.At(x, y) != after.At(x, y)) {
                l = std::min(l, x), t = std::min(t, y), r = std::max(r, x), b = std::max(b, y);
            }
        }
    }
    return r < 0 ? Rect{} : Rect{l, t, r - l + 1, b - t + 1};
}

// A client on Wayland never learns where its windows are, so a menu's place has to be given
// from its owner's surface: the combine menu opens at the pointer over the picture, and the
// system menu under the caption's icon, not where the program's own idea of the screen puts it.
TEST_F(WestonMaskoraTest, CombineMenuOpensAtThePointerAndTheSystemMenuUnderTheCaptionsIcon) {
    // Where a menu came after the click, against a screenshot from before it.
    const auto MenuAfter = [&](int x, int y, int nButton, const Rect& rcSkip, const char* pszName) {
        if (!ParkPointer()) {
            return Rect{};
        }
        std::this_thread::sleep_for(200ms);
        const std::optional<Screenshot> before = m_desktop.GrabScreen();
        if (!before || !m_desktop.Click(x, y, nButton) || !ParkPointer()) {
            return Rect{};
        }
        Rect rc;
        std::optional<Screenshot> shot;
        WaitUntil(
            [&] {
                shot = m_desktop.GrabScreen();
                rc = shot ? ChangedBox(*before, *shot, rcSkip) : Rect{};
                return rc.w > 40 && rc.h > 15;
            },
            5s);
        if (shot) {
            SavePng(*shot, {0, 0, shot->m_nWidth, shot->m_nHeight},
                    ArtifactDir() / (std::string(pszName) + ".png"));
        }
        return rc;
    };

    // The right button over a kept pixel; the dialog, whose swatch follows the pointer, is left
    // out of the comparison.
    const int xAt = m_rcPic.x + kBlock.x + 3, yAt = m_rcPic.y + kBlock.y + 3;
    Rect rcMenu = MenuAfter(xAt, yAt, 3, m_rcDlg, "weston-combine-menu");
    ASSERT_GT(rcMenu.w, 40) << "no combine menu came";
    // It opens five pixels left of the pointer, down and right of that point, or flipped
    // where the output ends.
    EXPECT_TRUE(rcMenu.x == xAt - 5 || rcMenu.Right() == xAt - 5)
        << "the menu is at " << ToString(rcMenu) << ", the click at " << xAt << ", " << yAt;
    EXPECT_TRUE(rcMenu.y == yAt || rcMenu.Bottom() == yAt)
        << "the menu is at " << ToString(rcMenu) << ", the click at " << xAt << ", " << yAt;
    ASSERT_TRUE(Xdotool(m_desktop.Display(), {"key", "Escape"}));
    ASSERT_EQ(WaitForPicture(nullptr, "weston-combine-menu-gone"), 0);

    // The icon at the caption's left end: its menu stands below the caption at the dialog's
    // left edge; only the icon, the caption and the menu may change.
    rcMenu = MenuAfter(m_rcDlg.x + 8, m_rcDlg.y + 9, 1, Rect{}, "weston-system-menu");
    const Rect rcNear{m_rcDlg.x, m_rcDlg.y, 250, 80};
    EXPECT_TRUE(rcMenu.h > 15 && rcNear.Contains(rcMenu.x, rcMenu.y) &&
                rcNear.Contains(rcMenu.Right() - 1, rcMenu.Bottom() - 1))
        << "the screen changed at " << ToString(rcMenu) << ", the dialog is at "
        << ToString(m_rcDlg);
    ASSERT_TRUE(Xdotool(m_desktop.Display(), {"key", "Escape"}));
    EXPECT_TRUE(m_maskora.IsRunning());
}

}  // namespace
}  // namespace e2e
