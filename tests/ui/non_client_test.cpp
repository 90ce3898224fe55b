// The non-client area on its own, from window records made by hand: no widget, no event loop.
// Where points fall (the default hit test), what the frame and caption look like, and the
// close box and caption move state.
#include <QFont>
#include <QImage>
#include <QPainter>

#include "platform/ui/window/non_client.h"
#include "platform/ui/window/qt_access.h"
#include "platform/ui/window/wnd_impl.h"
#include "ui_fixture.h"

namespace {

// A captioned dialog of 200 x 150 at (100, 50): caption from (3, 3) to (196, 20), its close
// box from (179, 5) to (194, 18), its icon box from (3, 3) to (22, 20), the client area from
// (3, 21) to (196, 146).
void MakeDialog(WndImpl& w) {
    w.kind = WndKind::Dialog;
    w.dwStyle = WS_CAPTION | WS_SYSMENU;
    w.rcWindow = RECT{100, 50, 300, 200};
    w.rcInsets = RECT{AFX_CXFRAME, AFX_CXFRAME + AFX_CYCAPTION, AFX_CXFRAME, AFX_CXFRAME};
}

POINT Screen(const WndImpl& w, int x, int y) {
    if (w.IsTopLevel()) {
        return POINT{w.rcWindow.left + x, w.rcWindow.top + y};
    }
    const POINT o = w.hParent->ClientOrigin();
    return POINT{o.x + w.rcWindow.left + x, o.y + w.rcWindow.top + y};
}

QRgb Rgb(COLORREF cr) {
    return ToQColor(cr).rgb();
}

}  // namespace

TEST(NonClientHitTest, EveryPartOfEveryKindOfWindowAnswersItsCode) {
    WndImpl dialog;
    MakeDialog(dialog);

    // A popup of 8 x 6 whose region is the square (2, 2)-(4, 4), and one without a region.
    WndImpl shaped;
    shaped.rcWindow = RECT{10, 20, 18, 26};
    shaped.hRgn = CreateRectRgn(2, 2, 4, 4);
    WndImpl plain;
    plain.rcWindow = RECT{10, 20, 18, 26};

    // A control with a sunken edge (2 pixels) at (10, 10) in the dialog's client area, 30 x 20.
    // A region does not cut controls.
    WndImpl control;
    control.kind = WndKind::Static;
    control.hParent = &dialog;
    control.dwExStyle = WS_EX_CLIENTEDGE;
    control.rcWindow = RECT{10, 10, 40, 30};
    control.rcInsets = RECT{2, 2, 2, 2};
    control.hRgn = CreateRectRgn(0, 0, 0, 0);

    struct Case {
        const char* pszWhat;
        const WndImpl* pWnd;
        int x, y;  // from the window's top-left
        UINT nHit;
    };
    const Case cases[] = {
        {"dialog frame corner", &dialog, 0, 0, HTBORDER},
        {"dialog frame left of the caption", &dialog, 2, 10, HTBORDER},
        {"dialog frame above the caption", &dialog, 100, 2, HTBORDER},
        {"dialog frame right of the caption", &dialog, 197, 10, HTBORDER},
        {"dialog frame below the client area", &dialog, 100, 147, HTBORDER},
        {"dialog frame right of the client area", &dialog, 197, 146, HTBORDER},
        {"dialog last pixel", &dialog, 199, 149, HTBORDER},
        {"left of the dialog", &dialog, -1, 10, HTNOWHERE},
        {"right of the dialog", &dialog, 200, 10, HTNOWHERE},
        {"below the dialog", &dialog, 50, 150, HTNOWHERE},
        {"icon box top-left", &dialog, 3, 3, HTSYSMENU},
        {"icon box bottom-right", &dialog, 22, 20, HTSYSMENU},
        {"caption right of the icon box", &dialog, 23, 10, HTCAPTION},
        {"caption top row", &dialog, 100, 3, HTCAPTION},
        {"caption bottom row", &dialog, 100, 20, HTCAPTION},
        {"caption left of the close box", &dialog, 178, 10, HTCAPTION},
        {"caption above the close box", &dialog, 186, 4, HTCAPTION},
        {"caption below the close box", &dialog, 186, 19, HTCAPTION},
        {"caption right of the close box", &dialog, 195, 10, HTCAPTION},
        {"caption right end", &dialog, 196, 10, HTCAPTION},
        {"close box top-left", &dialog, 179, 5, HTCLOSE},
        {"close box bottom-right", &dialog, 194, 18, HTCLOSE},
        {"client area top-left", &dialog, 3, 21, HTCLIENT},
        {"client area bottom-right", &dialog, 196, 146, HTCLIENT},
        {"popup region top-left", &shaped, 2, 2, HTCLIENT},
        {"popup region bottom-right", &shaped, 3, 3, HTCLIENT},
        {"popup right of the region", &shaped, 4, 3, HTNOWHERE},
        {"popup outside the region", &shaped, 0, 0, HTNOWHERE},
        {"popup without region, top-left", &plain, 0, 0, HTCLIENT},
        {"popup without region, bottom-right", &plain, 7, 5, HTCLIENT},
        {"right of the popup", &plain, 8, 5, HTNOWHERE},
        {"above the popup", &plain, 0, -1, HTNOWHERE},
        {"control edge", &control, 0, 0, HTNOWHERE},
        {"control client top-left", &control, 2, 2, HTCLIENT},
        {"control client bottom-right", &control, 27, 17, HTCLIENT},
        {"control edge at the right", &control, 28, 17, HTNOWHERE},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DefaultHitTest(*c.pWnd, Screen(*c.pWnd, c.x, c.y)), c.nHit) << c.pszWhat;
    }
}

class NonClientPaint : public ::testing::Test {
protected:
    static constexpr QRgb kUntouched = 0xFF123456;
    void SetUp() override { EnsureApplication(); }
    // The window's non-client area painted on an image of its size, filled before with
    // kUntouched.
    static QImage Paint(const WndImpl& w, bool bActive) {
        QImage image(w.Width(), w.Height(), QImage::Format_RGB32);
        image.fill(kUntouched);
        QPainter p(&image);
        PaintNonClient(w, p, bActive, AfxMakeDialogFont("MS Sans Serif", 8));
        return image;
    }
    // How many pixels of the rectangle have the colour.
    static int Count(const QImage& image, QRect rc, QRgb rgb) {
        int n = 0;
        for (int y = rc.top(); y <= rc.bottom(); ++y) {
            for (int x = rc.left(); x <= rc.right(); ++x) {
                n += image.pixel(x, y) == rgb;
            }
        }
        return n;
    }
};

TEST_F(NonClientPaint, TheCaptionShowsWhetherTheDialogIsActive) {
    WndImpl dialog;
    MakeDialog(dialog);
    dialog.sText = "Maskora";
    // The text starts 2 pixels into the caption and stays clear of x = 100.
    const QRect rcText(5, 3, 95, 18);
    struct Case {
        bool bActive;
        COLORREF crCaption, crText, crOtherText;
    };
    for (const Case& c : {Case{true, kActiveCaption, kCaptionText, kInactiveCaptionText},
                          Case{false, kInactiveCaption, kInactiveCaptionText, kCaptionText}}) {
        SCOPED_TRACE(c.bActive ? "active" : "inactive");
        const QImage image = Paint(dialog, c.bActive);
        // Past the text, up to the close box, the caption is its colour alone.
        EXPECT_EQ(Count(image, QRect(100, 3, 78, 18), Rgb(c.crCaption)), 78 * 18);
        EXPECT_GT(Count(image, rcText, Rgb(c.crText)), 20);
        EXPECT_EQ(Count(image, rcText, Rgb(c.crOtherText)), 0);
        // The close box is raised, with its cross in black.
        EXPECT_EQ(image.pixel(179, 5), Rgb(kBtnHighlight));
        EXPECT_EQ(image.pixel(180, 6), Rgb(kBtnFace));
        EXPECT_EQ(image.pixel(194, 18), qRgb(0, 0, 0));
        EXPECT_EQ(image.pixel(186, 11), qRgb(0, 0, 0));
        EXPECT_EQ(image.pixel(183, 8), qRgb(0, 0, 0));
        EXPECT_EQ(image.pixel(189, 8), qRgb(0, 0, 0));
        // The raised frame: face, a highlight inside the top and left edge, a shadow inside
        // the bottom and right one, black outside them.
        EXPECT_EQ(image.pixel(0, 0), Rgb(kBtnFace));
        EXPECT_EQ(image.pixel(5, 1), Rgb(kBtnHighlight));
        EXPECT_EQ(image.pixel(1, 5), Rgb(kBtnHighlight));
        EXPECT_EQ(image.pixel(5, 148), Rgb(kBtnShadow));
        EXPECT_EQ(image.pixel(198, 5), Rgb(kBtnShadow));
        EXPECT_EQ(image.pixel(5, 149), qRgb(0, 0, 0));
        EXPECT_EQ(image.pixel(199, 5), qRgb(0, 0, 0));
        EXPECT_EQ(image.pixel(100, 100), Rgb(kBtnFace));
    }
}

TEST_F(NonClientPaint, AClientEdgeIsSunkenAndAWindowWithoutOneHasNoFrame) {
    WndImpl control;
    control.kind = WndKind::Static;
    control.dwExStyle = WS_EX_CLIENTEDGE;
    control.rcWindow = RECT{0, 0, 30, 20};
    const QImage image = Paint(control, true);
    EXPECT_EQ(image.pixel(5, 0), Rgb(kBtnShadow));
    EXPECT_EQ(image.pixel(0, 5), Rgb(kBtnShadow));
    EXPECT_EQ(image.pixel(5, 19), Rgb(kBtnHighlight));
    EXPECT_EQ(image.pixel(29, 5), Rgb(kBtnHighlight));
    EXPECT_EQ(image.pixel(5, 1), qRgb(0, 0, 0));
    EXPECT_EQ(image.pixel(1, 5), qRgb(0, 0, 0));
    EXPECT_EQ(image.pixel(5, 18), Rgb(kBtnFace));
    EXPECT_EQ(image.pixel(28, 5), Rgb(kBtnFace));
    EXPECT_EQ(Count(image, QRect(2, 2, 26, 16), kUntouched), 26 * 16);

    WndImpl popup;
    popup.rcWindow = RECT{0, 0, 30, 20};
    EXPECT_EQ(Count(Paint(popup, true), QRect(0, 0, 30, 20), kUntouched), 30 * 20);
}

TEST(NonClientButtons, OnlyAReleaseOnTheArmedCloseBoxCloses) {
    const POINT pt{0, 0};
    struct Step {
        bool bPress;
        UINT nHit;
        bool bCloses;  // for a release
    };
    struct Case {
        const char* pszWhat;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"press and release on the box", {{true, HTCLOSE, false}, {false, HTCLOSE, true}}},
        {"release without a press", {{false, HTCLOSE, false}}},
        {"released on the caption, then again on the box",
         {{true, HTCLOSE, false}, {false, HTCAPTION, false}, {false, HTCLOSE, false}}},
        {"released in the client area, then on the box",
         {{true, HTCLOSE, false}, {false, HTCLIENT, false}, {false, HTCLOSE, false}}},
        {"released outside the window, then on the box",
         {{true, HTCLOSE, false}, {false, HTNOWHERE, false}, {false, HTCLOSE, false}}},
        {"pressed on the icon", {{true, HTSYSMENU, false}, {false, HTCLOSE, false}}},
    };
    for (const Case& c : cases) {
        NonClientState nc;
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            const Step& s = c.steps[i];
            if (s.bPress) {
                nc.Press(s.nHit, pt);
            } else {
                EXPECT_EQ(nc.Release(s.nHit), s.bCloses) << c.pszWhat << ", step " << i;
            }
        }
        // A press on the close box moves nothing.
        EXPECT_FALSE(nc.IsMoving()) << c.pszWhat;
    }
}

TEST(NonClientButtons, APressOnTheCaptionMovesByThePointersSteps) {
    NonClientState nc;
    nc.Press(HTCLIENT, POINT{1, 1});
    nc.Press(HTBORDER, POINT{1, 1});
    EXPECT_FALSE(nc.IsMoving());
    nc.Press(HTCAPTION, POINT{10, 10});
    ASSERT_TRUE(nc.IsMoving());
    const SIZE d1 = nc.Follow(POINT{15, 7});
    EXPECT_EQ(d1.cx, 5);
    EXPECT_EQ(d1.cy, -3);
    const SIZE d2 = nc.Follow(POINT{15, 7});
    EXPECT_EQ(d2.cx, 0);
    EXPECT_EQ(d2.cy, 0);
    const SIZE d3 = nc.Follow(POINT{-5, 0});
    EXPECT_EQ(d3.cx, -20);
    EXPECT_EQ(d3.cy, -7);
    nc.EndMove();
    EXPECT_FALSE(nc.IsMoving());
    // A new move starts from its own press.
    nc.Press(HTCAPTION, POINT{100, 100});
    const SIZE d4 = nc.Follow(POINT{101, 99});
    EXPECT_EQ(d4.cx, 1);
    EXPECT_EQ(d4.cy, -1);
}
