// Where the dialog goes so that the picture docked at its right edge fits the screen, and which
// monitor holds a window. Plain functions: no window is made.
#include <gtest/gtest.h>

#include <vector>

#include "app/pair_placement.h"
#include "platform/ui/display/monitor.h"

namespace {

// A 1920 x 1080 monitor with a 30-pixel panel along its top.
const MONITORINFO kMonitor{RECT{0, 0, 1920, 1080}, RECT{0, 30, 1920, 1080}};
constexpr LONG kDlgW = 192, kDlgH = 188;

struct PlacementCase {
    const char* pszName;
    CPoint ptDialog;  // where the dialog stands
    SIZE sizePicture;
    CPoint ptExpected;  // where it goes
};

class PairPlacement : public ::testing::TestWithParam<PlacementCase> {};

TEST_P(PairPlacement, DialogGoesWhereThePairFitsOrGetsTheMostOfTheMonitor) {
    const PlacementCase& c = GetParam();
    const CRect rcDialog(c.ptDialog.x, c.ptDialog.y, c.ptDialog.x + kDlgW, c.ptDialog.y + kDlgH);
    const CPoint pt = PlaceDialogBesidePicture(rcDialog, c.sizePicture, kMonitor);
    EXPECT_EQ(pt.x, c.ptExpected.x);
    EXPECT_EQ(pt.y, c.ptExpected.y);
}

// The centred dialog stands at (864, 446).
INSTANTIATE_TEST_SUITE_P(
    Cases, PairPlacement,
    ::testing::Values(
        PlacementCase{"FitsBesideTheCentredDialog", {864, 446}, {300, 300}, {864, 446}},
        PlacementCase{"FitsExactlyToTheRightEdge", {864, 446}, {864, 634}, {864, 446}},
        PlacementCase{"OnePixelTooWideMovesOnePixel", {864, 446}, {865, 300}, {863, 446}},
        PlacementCase{"FitsOnlyWhenTheDialogMoves", {864, 446}, {1024, 1024}, {704, 56}},
        PlacementCase{"WiderThanTheMonitor", {864, 446}, {1800, 1000}, {0, 80}},
        PlacementCase{"TallerThanTheWorkArea", {864, 446}, {640, 1300}, {864, 30}},
        PlacementCase{"LargerBothWays", {864, 446}, {4000, 3000}, {0, 30}},
        PlacementCase{"UnderThePanelComesDown", {100, 0}, {50, 50}, {100, 30}},
        PlacementCase{"LeftOfTheMonitorComesBack", {-150, 200}, {100, 100}, {0, 200}},
        PlacementCase{"BelowTheMonitorComesUp", {100, 1000}, {100, 100}, {100, 892}},
        PlacementCase{"NoPictureKeepsADialogThatFits", {10, 40}, {0, 0}, {10, 40}}),
    [](const auto& info) { return std::string(info.param.pszName); });

TEST(PickMonitor, TheMonitorWithTheLargestPartThenTheNearest) {
    const std::vector<MONITORINFO> two = {
        MONITORINFO{RECT{0, 0, 1920, 1080}, RECT{0, 0, 1920, 1050}},
        MONITORINFO{RECT{1920, 0, 3840, 1080}, RECT{1920, 0, 3840, 1080}},
    };
    struct Case {
        RECT rc;
        int nExpected;
    };
    const Case cases[] = {
        {RECT{100, 100, 300, 300}, 0},      // on the first only
        {RECT{1800, 100, 2100, 300}, 1},    // straddles, more on the second
        {RECT{1700, 100, 2000, 300}, 0},    // straddles, more on the first
        {RECT{4000, 100, 4100, 200}, 1},    // off to the right: the nearest
        {RECT{-500, -500, -400, -400}, 0},  // off to the top left
        {RECT{1820, 0, 2020, 10}, 0},       // equal parts: the first
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PickMonitor(c.rc, two), c.nExpected)
            << c.rc.left << "," << c.rc.top << "," << c.rc.right << "," << c.rc.bottom;
    }
    EXPECT_EQ(PickMonitor(RECT{0, 0, 10, 10}, {}), -1);
}

}  // namespace
