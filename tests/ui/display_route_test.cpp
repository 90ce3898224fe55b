// What a display route is told of the window core's windows: the host answers with the window
// as it is at that moment, and finds the window a widget shows.
#include <QWidget>

#include "platform/ui/display/display_route.h"
#include "platform/ui/window/qt_access.h"
#include "support/pixel_oracle.h"
#include "ui_fixture.h"

namespace {

using DisplayHosts = UiTest;

TEST_F(DisplayHosts, DescribeTheWindowAsItIsNowAndFindTheWindowOfAWidget) {
    const char* pszClass = AfxRegisterWndClass(0);
    CWnd owner;
    ASSERT_TRUE(owner.CreateEx(0, pszClass, "Owner", WS_POPUP, 0, 0, 20, 10, nullptr, 0));
    CWnd popup;
    ASSERT_TRUE(
        popup.CreateEx(0, pszClass, "Popup", WS_POPUP, 30, 5, 8, 6, owner.GetSafeHwnd(), 0));
    const DisplayHost& host = AfxDisplayHost();

    DisplayWindow d = host.Describe(popup.GetSafeHwnd());
    EXPECT_EQ(d.pWidget, AfxGetWidget(&popup));
    EXPECT_EQ(d.nWidth, 8);
    EXPECT_EQ(d.nHeight, 6);
    EXPECT_TRUE(d.HasArea());
    EXPECT_EQ(d.pRgn, nullptr);
    EXPECT_EQ(d.pShownRgn, nullptr);
    EXPECT_TRUE(d.bPopup);
    EXPECT_EQ(d.hOwner, owner.GetSafeHwnd());
    EXPECT_EQ(d.pOwnerWidget, AfxGetWidget(&owner));
    EXPECT_EQ(host.Describe(owner.GetSafeHwnd()).hOwner, nullptr);

    // The region the window took, and its new size, are what the next question sees.
    popup.SetWindowRgn(CreateRectRgn(1, 1, 4, 3), FALSE);
    popup.SetWindowPos(nullptr, 0, 0, 0, 6, SWP_NOMOVE | SWP_NOZORDER);
    d = host.Describe(popup.GetSafeHwnd());
    ASSERT_NE(d.pRgn, nullptr);
    EXPECT_TRUE(RegionIs(*d.pRgn, RectList{{1, 1, 4, 3}}));
    EXPECT_EQ(d.pShownRgn, d.pRgn);
    EXPECT_EQ(d.nWidth, 0);
    EXPECT_FALSE(d.HasArea());

    EXPECT_EQ(host.WindowOf(AfxGetWidget(&popup)), popup.GetSafeHwnd());
    EXPECT_EQ(host.WindowOf(AfxGetWidget(&owner)), owner.GetSafeHwnd());
    QWidget stranger;
    EXPECT_EQ(host.WindowOf(&stranger), nullptr);
    EXPECT_EQ(host.WindowOf(nullptr), nullptr);
}

}  // namespace
