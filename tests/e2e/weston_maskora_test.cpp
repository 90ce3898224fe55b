// Maskora on Wayland under weston, beyond what every nested compositor's tests hold
// (nested_maskora_test.cpp): Clear Region gives the whole picture back; a region saved through
// Qt's file dialog (a window of its own here, its name typed on the Xvfb's keyboard) holds the
// kept pixels and loads back; and the menus open where they are asked for.
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "e2e/nested_maskora.h"

namespace e2e {
namespace {

using WestonMaskoraTest = NestedMaskoraTest<WestonDesktop>;

TEST_F(WestonMaskoraTest, ClearRegionGivesTheRectangleBackToMaskora) {
    ASSERT_TRUE(ClickPicture(5, 5));
    ASSERT_EQ(WaitForPicture(&kMagenta, "keyed-before-clear"), 0);
    ASSERT_TRUE(m_desktop.Click(m_rcDlg.x + m_layout->m_nButtonX,
                                m_rcDlg.y + m_layout->m_nButtonY[int(Button::ClearRegion)]));
    EXPECT_EQ(WaitForPicture(nullptr, "cleared"), 0) << "the picture is not whole again";
    // A formerly keyed pixel is the picture's again: the click keys the magenta once more.
    ASSERT_TRUE(ClickPicture(kHole.x + 10, kHole.y + 10));
    EXPECT_EQ(WaitForPicture(&kMagenta, "keyed-after-clear"), 0);
    EXPECT_TRUE(Presses().empty()) << "the window behind got " << Presses().front();
    EXPECT_TRUE(m_maskora.IsRunning());
}

TEST_F(WestonMaskoraTest, SavedRegionIsTheKeptPixelsAndLoadsBackAfterClearRegion) {
    ASSERT_TRUE(ClickPicture(5, 5));
    ASSERT_EQ(WaitForPicture(&kMagenta, "keyed-before-save"), 0);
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
    ASSERT_EQ(WaitForPicture(nullptr, "cleared-before-load"), 0);
    ASSERT_TRUE(ClickButton(Button::LoadRegion));
    ASSERT_NO_FATAL_FAILURE(ChooseFile("Open", rgn));
    EXPECT_EQ(WaitForPicture(&kMagenta, "loaded"), 0)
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
    Rect rcMenu = MenuAfter(xAt, yAt, 3, m_rcDlg, "combine-menu");
    ASSERT_GT(rcMenu.w, 40) << "no combine menu came";
    // It opens five pixels left of the pointer, down and right of that point, or flipped
    // where the output ends.
    EXPECT_TRUE(rcMenu.x == xAt - 5 || rcMenu.Right() == xAt - 5)
        << "the menu is at " << ToString(rcMenu) << ", the click at " << xAt << ", " << yAt;
    EXPECT_TRUE(rcMenu.y == yAt || rcMenu.Bottom() == yAt)
        << "the menu is at " << ToString(rcMenu) << ", the click at " << xAt << ", " << yAt;
    ASSERT_TRUE(Xdotool(m_desktop.Display(), {"key", "Escape"}));
    ASSERT_EQ(WaitForPicture(nullptr, "combine-menu-gone"), 0);

    // The icon at the caption's left end: its menu stands below the caption at the dialog's
    // left edge; only the icon, the caption and the menu may change.
    rcMenu = MenuAfter(m_rcDlg.x + 8, m_rcDlg.y + 9, 1, Rect{}, "system-menu");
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
