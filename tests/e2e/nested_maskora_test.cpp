// Maskora on Wayland itself under each compositor nested on an Xvfb: weston, GNOME's mutter and
// KDE's kwin. The picture, a subsurface docked at the dialog's right edge, takes a click wherever
// its input region holds the point: a click on a colour keys it out (the keyed pixels show the
// window behind), a click through a keyed pixel reaches the window behind, a click on a kept
// pixel stays Maskora's, and a drag of the caption, which the compositor carries out, takes the
// picture and its input along. mutter's pick of a point on the very edge of an input rectangle
// goes either way (the pointer stands at whole pixels), so every click here is a few pixels
// inside its colour.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <regex>
#include <thread>

#include "e2e/nested_maskora.h"

namespace e2e {
namespace {

using Desktops = ::testing::Types<WestonDesktop, MutterDesktop, KWinDesktop>;
TYPED_TEST_SUITE(NestedMaskoraTest, Desktops, CompositorTypeName);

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

// The press on the caption is the compositor's, and so is its release: the motions after the
// drag and the next click must still reach the picture where it now stands.
TYPED_TEST(NestedMaskoraTest, DragOfTheCaptionMovesDialogAndPictureTogetherAndClicksFollowThem) {
    ASSERT_TRUE(this->ClickPicture(5, 5));
    ASSERT_EQ(this->WaitForPicture(&kMagenta, "keyed-before-drag"), 0);
    const Rect rcDlg = this->m_rcDlg;
    const Rect rcPic = this->m_rcPic;
    // Both windows go to the far corner of the output, clear of where they stood: together they
    // take less than half of it either way.
    const Rect both{rcDlg.x, rcDlg.y, rcPic.Right() - rcDlg.x,
                    std::max(rcDlg.Bottom(), rcPic.Bottom()) - rcDlg.y};
    ASSERT_LT(both.w, kScreenW / 2 - 40);
    ASSERT_LT(both.h, kScreenH / 2 - 40);
    const int dx = both.x + both.w / 2 < kScreenW / 2 ? kScreenW - 20 - both.Right() : 20 - both.x;
    const int dy = both.y + both.h / 2 < kScreenH / 2 ? kScreenH - 20 - both.Bottom() : 20 - both.y;

    const int x0 = rcDlg.x + this->m_layout->m_nCaptionX;
    const int y0 = rcDlg.y + this->m_layout->m_nCaptionY;
    const std::size_t nMoves = this->MoveRequests();
    ASSERT_TRUE(this->m_desktop.Press(x0, y0));
    // weston moves the window from Maskora's request on, by the pointer's way from the press.
    ASSERT_TRUE(WaitUntil([&] { return this->MoveRequests() > nMoves; }, 5s))
        << "the press on the caption asked no move of the compositor";
    for (int i = 1; i <= 8; ++i) {
        ASSERT_TRUE(this->m_desktop.MovePointer(x0 + dx * i / 8, y0 + dy * i / 8));
    }
    ASSERT_TRUE(this->m_desktop.Release());

    this->m_rcPic = Moved(rcPic, dx, dy);
    EXPECT_EQ(this->WaitForPicture(&kMagenta, "dragged"), 0)
        << "the keyed picture is not at " << ToString(this->m_rcPic) << " after a drag by (" << dx
        << ", " << dy << ")";
    const std::optional<Screenshot> shot = this->m_desktop.GrabScreen();
    ASSERT_TRUE(shot);
    EXPECT_EQ(this->DialogBeside(*shot), Moved(rcDlg, dx, dy)) << "the dialog beside the picture";
    EXPECT_EQ(PixelsNotBehind(*shot, rcDlg), 0) << "the dialog's old place";
    EXPECT_EQ(PixelsNotBehind(*shot, rcPic), 0) << "the picture's old place";

    // The input region moved with the picture: a kept pixel is Maskora's, a keyed one the
    // window behind's at that point.
    ASSERT_TRUE(this->ClickPicture(kBlock.x + 3, kBlock.y + 3));
    EXPECT_EQ(this->WaitForPicture(&kBlue, "dragged-keyed-blue"), 0)
        << "a click on a kept pixel after the drag did not key its colour";
    EXPECT_TRUE(this->Presses().empty()) << "the window behind got " << this->Presses().front();
    this->ExpectClickPassesThrough(kBlock.x + 3, kBlock.y + 3);
    EXPECT_TRUE(this->m_maskora.IsRunning());
}

// A compositor that holds a frame back for a while (busy with a large frame, or stopped, as here)
// must not leave the picture as it was: every key after the stall shows. The stall comes a little
// later after each click, so that one of them falls between Maskora's frame and the compositor's
// answer to it.
TYPED_TEST(NestedMaskoraTest, ThePictureKeepsRepaintingAfterTheCompositorHeldItsFrameBack) {
    const pid_t pid = this->m_desktop.Pid();
    ASSERT_GT(pid, 0);
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE("stall " + std::to_string(i));
        const bool bMagenta = i % 2 == 0;
        ASSERT_TRUE(bMagenta ? this->ClickPicture(5, 5)
                             : this->ClickPicture(kBlock.x + 3, kBlock.y + 3));
        std::this_thread::sleep_for(std::chrono::milliseconds(5 * i));
        ASSERT_EQ(kill(pid, SIGSTOP), 0);
        std::this_thread::sleep_for(300ms);
        ASSERT_EQ(kill(pid, SIGCONT), 0);
        ASSERT_EQ(
            this->WaitForPicture(bMagenta ? &kMagenta : &kBlue, "after-stall-" + std::to_string(i)),
            0);
    }
}

}  // namespace
}  // namespace e2e
