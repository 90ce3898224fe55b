// The main dialog: its state at start, its keyboard rules and how it ends.
#include <QGuiApplication>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <functional>

#include "platform/gdi/message_box.h"
#include "platform/ui/window/qt_access.h"
#include "res/resource.h"
#include "ui_fixture.h"
#include "view/messages.h"

namespace {

const UINT kButtons[] = {IDC_LOADBITMAP, IDC_LOADREGION, IDC_SAVEREGION, IDC_CLEARREGION};

}  // namespace

using StartState = DialogTest;

TEST_F(StartState, OnlyLoadBitmapIsEnabledAndFocused) {
    EXPECT_TRUE(Enabled(IDC_LOADBITMAP));
    EXPECT_FALSE(Enabled(IDC_LOADREGION));
    EXPECT_FALSE(Enabled(IDC_SAVEREGION));
    EXPECT_FALSE(Enabled(IDC_CLEARREGION));
    EXPECT_EQ(DialogWidget()->focusWidget(), Item(IDC_LOADBITMAP));
    EXPECT_EQ(m_pDlg->m_pView, nullptr);
    EXPECT_EQ(m_pDlg->m_wndColor.GetColor(), 0u);
    EXPECT_EQ(Caption(), "Maskora");
    EXPECT_EQ(DialogWidget()->windowTitle().toStdString(), "Maskora");
    EXPECT_TRUE(m_pDlg->m_sTitle.IsEmpty());
}

TEST_F(StartState, ControlsStandInOneColumnInScreenOrder) {
    // Top to bottom: Load Bitmap, Clear Region, Load Region, Save Region, the swatch.
    const UINT order[] = {IDC_LOADBITMAP, IDC_CLEARREGION, IDC_LOADREGION, IDC_SAVEREGION,
                          IDC_COLOR};
    const QRect first = Item(order[0])->geometry();
    for (std::size_t i = 1; i < std::size(order); ++i) {
        const QRect a = Item(order[i - 1])->geometry(), b = Item(order[i])->geometry();
        EXPECT_LT(a.bottom(), b.top()) << order[i];
        EXPECT_EQ(b.left(), first.left());
        // Corners are mapped one by one, so a side may round one pixel apart.
        EXPECT_NEAR(b.width(), first.width(), 1);
        EXPECT_NEAR(b.height(), first.height(), 1);
        EXPECT_TRUE(QRect(QPoint(), DialogWidget()->size()).contains(b));
    }
    EXPECT_EQ(static_cast<QPushButton*>(Item(IDC_SAVEREGION))->text().toStdString(), "Save Region");
    // The template's 92 x 14 units in the dialog font's base units.
    const CRect rc = m_pDlg->MapDialogRect(RECT{7, 80, 7 + 92, 80 + 14});
    EXPECT_EQ(Item(IDC_COLOR)->size(), QSize(rc.Width(), rc.Height()));
}

TEST_F(StartState, DialogIsCentredWithItsIconInTheCaption) {
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    const CRect rc = DialogRect();
    EXPECT_LE(std::abs((rc.left + rc.right) - (screen.left() * 2 + screen.width())), 1);
    EXPECT_LE(std::abs((rc.top + rc.bottom) - (screen.top() * 2 + screen.height())), 1);
    EXPECT_FALSE(DialogWidget()->windowIcon().isNull());
    // The crop symbol's 16 x 16 picture stands at the caption's left end.
    const QImage shot = DialogWidget()->grab().toImage();
    int nBlack = 0, nWhite = 0;
    for (int y = AFX_CXFRAME + 1; y < AFX_CXFRAME + 17; ++y) {
        for (int x = AFX_CXFRAME + 1; x < AFX_CXFRAME + 17; ++x) {
            const QRgb c = shot.pixel(x, y) & 0xFFFFFF;
            nBlack += c == 0;
            nWhite += c == 0xFFFFFF;
        }
    }
    EXPECT_EQ(nBlack + nWhite, 256);
    EXPECT_GT(nBlack, 20);
}

using CaptionColours = DialogTest;

namespace {

// What the window shows: its pixels as last painted, not a fresh rendering.
QImage OnScreen(QWidget* w) {
    return w->screen()->grabWindow(w->winId()).toImage();
}

bool Activate(QWidget* w) {
    w->activateWindow();
    return QTest::qWaitForWindowActive(w, 2000);
}

}  // namespace

// The caption is drawn in the active colours while the dialog is the active window and in the
// inactive ones while another window is, and it is repainted on every change.
TEST_F(CaptionColours, FollowTheDialogsActivation) {
    QWidget other;
    other.setGeometry(20, 20, 100, 60);
    other.show();
    const QRect rcCaption(AFX_CXFRAME + 18, AFX_CXFRAME,
                          DialogWidget()->width() - 2 * AFX_CXFRAME - 18 - 20, AFX_CYCAPTION);
    struct Look {
        QWidget* pActive;
        QRgb fill, text;
    };
    const QRgb kNavy = 0x000080, kWhite = 0xFFFFFF, kGrey = 0x808080, kSilver = 0xC0C0C0;
    const Look looks[] = {{DialogWidget(), kNavy, kWhite},
                          {&other, kGrey, kSilver},
                          {DialogWidget(), kNavy, kWhite},
                          {&other, kGrey, kSilver}};
    for (const Look& look : looks) {
        const bool bDialog = look.pActive == DialogWidget();
        SCOPED_TRACE(bDialog ? "the dialog is active" : "another window is active");
        ASSERT_TRUE(Activate(look.pActive));
        EXPECT_EQ(DialogWidget()->isActiveWindow(), bDialog);
        QCoreApplication::processEvents();
        const QImage shot = OnScreen(DialogWidget());
        int nFill = 0, nText = 0, nOther = 0;
        for (int y = rcCaption.top(); y <= rcCaption.bottom(); ++y) {
            for (int x = rcCaption.left(); x <= rcCaption.right(); ++x) {
                const QRgb c = shot.pixel(x, y) & 0xFFFFFF;
                nFill += c == look.fill;
                nText += c == look.text;
                nOther += c == (bDialog ? kGrey : kNavy) || c == (bDialog ? kSilver : kWhite);
            }
        }
        EXPECT_GT(nFill, rcCaption.width() * rcCaption.height() / 2);
        EXPECT_GT(nText, 20) << "the caption's text";
        EXPECT_EQ(nOther, 0) << "pixels of the other state's colours";
    }
}

using Keyboard = DialogTest;

TEST_F(Keyboard, TabWalksTheEnabledButtonsInTemplateOrder) {
    // Only Load Bitmap is enabled: Tab stays on it.
    QTest::keyClick(DialogWindow(), Qt::Key_Tab);
    EXPECT_EQ(DialogWidget()->focusWidget(), Item(IDC_LOADBITMAP));

    LoadBitmap(WritePicture("a.bmp", {{RGB(1, 2, 3), RGB(4, 5, 6)}}));
    Click(ViewWindow(), ViewPoint(0, 0));
    for (UINT id : kButtons) {
        ASSERT_TRUE(Enabled(id)) << id;
    }
    Item(IDC_LOADBITMAP)->setFocus();
    // Template order, not the order on screen; the swatch never takes the focus.
    const UINT expected[] = {IDC_LOADREGION, IDC_SAVEREGION, IDC_CLEARREGION, IDC_LOADBITMAP};
    for (UINT id : expected) {
        QTest::keyClick(DialogWindow(), Qt::Key_Tab);
        EXPECT_EQ(DialogWidget()->focusWidget(), Item(id)) << id;
    }
}

TEST_F(Keyboard, EnterPressesTheFocusedButton) {
    // Both Enter keys: the main one and the keypad's.
    for (const auto& [key, mods] :
         {std::pair{Qt::Key_Return, Qt::KeyboardModifiers()},
          std::pair{Qt::Key_Enter, Qt::KeyboardModifiers(Qt::KeypadModifier)}}) {
        m_prompts.fileRequests.clear();
        m_prompts.fileAnswers.push_back(std::nullopt);
        QTest::keyClick(DialogWindow(), key, mods);
        ASSERT_EQ(m_prompts.fileRequests.size(), 1u) << key;
        EXPECT_EQ(m_prompts.fileRequests[0].sDefExt, "bmp");
        EXPECT_EQ(m_pDlg->GetEndResult(), -1) << key;
    }
}

TEST_F(Keyboard, EscapeEndsTheDialogWithCancel) {
    QTest::keyClick(DialogWindow(), Qt::Key_Escape);
    EXPECT_EQ(m_pDlg->GetEndResult(), IDCANCEL);
}

// Each way of closing, run inside DoModal's own loop.
struct Ending {
    const char* pszName;
    std::function<void(CMaskoraDlg&, ScriptedPrompts&)> act;
};

class Endings : public UiTest, public ::testing::WithParamInterface<Ending> {};

TEST_P(Endings, EndDialogWithCancelAndTakeTheImageWindowAlong) {
    CMaskoraDlg dlg;
    QPointer<QWidget> pView;
    const std::string sPicture = WritePicture("p.bmp", {{RGB(9, 9, 9), RGB(200, 0, 0)}});
    bool bActed = false;
    QTimer::singleShot(0, [&] {
        QWidget* w = AfxGetWidget(&dlg);
        ASSERT_NE(w, nullptr);
        // A picture and a region are showing when the dialog ends.
        m_prompts.fileAnswers.push_back(sPicture);
        QPushButton* b = static_cast<QPushButton*>(AfxGetWidget(dlg.GetDlgItem(IDC_LOADBITMAP)));
        b->click();
        ASSERT_NE(dlg.m_pView, nullptr);
        dlg.SendMessage(WM_MAKEREGION, 0, 0);
        pView = AfxGetWidget(dlg.m_pView);
        GetParam().act(dlg, m_prompts);
        bActed = true;
    });
    // Should the action not end it, end it after a while so that the test fails, not hangs.
    QTimer::singleShot(3000, [&] { dlg.EndDialog(-2); });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    EXPECT_TRUE(bActed);
    EXPECT_EQ(dlg.m_hWnd, nullptr);
    EXPECT_EQ(dlg.m_pView, nullptr);  // OnDestroy deleted it
    EXPECT_TRUE(pView.isNull());
}

namespace {

QWindow* WindowOf(CMaskoraDlg& dlg) {
    return AfxGetWidget(&dlg)->windowHandle();
}
QPoint CloseBox(CMaskoraDlg& dlg) {
    return QPoint(AfxGetWidget(&dlg)->width() - AFX_CXFRAME - 8, AFX_CXFRAME + 8);
}

const Ending kEndings[] = {
    {"Escape",
     [](CMaskoraDlg& dlg, ScriptedPrompts&) { QTest::keyClick(WindowOf(dlg), Qt::Key_Escape); }},
    {"AltF4",
     [](CMaskoraDlg& dlg, ScriptedPrompts&) {
         QTest::keyClick(WindowOf(dlg), Qt::Key_F4, Qt::AltModifier);
     }},
    {"CloseBox",
     [](CMaskoraDlg& dlg, ScriptedPrompts&) {
         QTest::mouseClick(WindowOf(dlg), Qt::LeftButton, {}, CloseBox(dlg));
     }},
    {"SystemMenuClose",
     [](CMaskoraDlg& dlg, ScriptedPrompts& prompts) {
         prompts.menuAnswers.push_back(SC_CLOSE);
         QTest::mouseClick(WindowOf(dlg), Qt::LeftButton, {}, QPoint(AFX_CXFRAME + 6, 10));
         ASSERT_EQ(prompts.menuRequests.size(), 1u);
         ASSERT_EQ(prompts.menuRequests[0].entries.size(), 1u);
         EXPECT_EQ(prompts.menuRequests[0].entries[0].sText, "&Close\tAlt+F4");
     }},
    {"WindowManagerClose", [](CMaskoraDlg& dlg, ScriptedPrompts&) { AfxGetWidget(&dlg)->close(); }},
    // The first click opens the system menu (dismissed here); the second one, a double click,
    // closes instead of opening it again.
    {"SystemMenuIconDoubleClick",
     [](CMaskoraDlg& dlg, ScriptedPrompts& prompts) {
         prompts.menuAnswers.push_back(0);
         QTest::mouseDClick(WindowOf(dlg), Qt::LeftButton, {}, QPoint(AFX_CXFRAME + 6, 10));
         EXPECT_EQ(prompts.menuRequests.size(), 1u);
     }},
    {"AltSpaceThenClose",
     [](CMaskoraDlg& dlg, ScriptedPrompts& prompts) {
         prompts.menuAnswers.push_back(SC_CLOSE);
         QTest::keyClick(WindowOf(dlg), Qt::Key_Space, Qt::AltModifier);
         ASSERT_EQ(prompts.menuRequests.size(), 1u);
         EXPECT_EQ(prompts.menuRequests[0].entries.size(), 1u);
     }},
};

}  // namespace

INSTANTIATE_TEST_SUITE_P(Ways, Endings, ::testing::ValuesIn(kEndings),
                         [](const auto& info) { return std::string(info.param.pszName); });

// Alt+Space opens the system menu below the caption's left end, also while a push button has
// the focus (which it does not press); two clicks on the icon far apart in time open the menu
// twice and close nothing.
TEST_F(Keyboard, AltSpaceAndSingleClicksOpenTheSystemMenu) {
    ASSERT_EQ(DialogWidget()->focusWidget(), Item(IDC_LOADBITMAP));
    m_prompts.menuAnswers.push_back(0);
    QTest::keyClick(DialogWindow(), Qt::Key_Space, Qt::AltModifier);
    ASSERT_EQ(m_prompts.menuRequests.size(), 1u);
    const MenuRequest& r = m_prompts.menuRequests[0];
    ASSERT_EQ(r.entries.size(), 1u);
    EXPECT_EQ(r.entries[0].nID, SC_CLOSE);
    const CRect rc = DialogRect();
    EXPECT_EQ(r.pt, (POINT{rc.left + AFX_CXFRAME, rc.top + AFX_CXFRAME + AFX_CYCAPTION}));
    EXPECT_TRUE(m_prompts.fileRequests.empty()) << "Alt+Space pressed the focused button";

    const QPoint icon = DialogPoint(AFX_CXFRAME + 6, 10);
    for (int i = 0; i < 2; ++i) {
        m_prompts.menuAnswers.push_back(0);
        Click(DialogWindow(), icon);
    }
    EXPECT_EQ(m_prompts.menuRequests.size(), 3u);
    EXPECT_EQ(m_pDlg->GetEndResult(), -1);
}

// The system menu holds the pointer: the second click of a double click on the icon only
// dismisses it and reaches no window. Seen as the menu's dismissal, it still closes the dialog,
// but not when it comes too late or lands elsewhere.
TEST_F(Keyboard, ASecondClickOnTheIconThatDismissesTheSystemMenuCloses) {
    const QPoint icon = DialogPoint(AFX_CXFRAME + 6, 10);
    const QPoint caption = DialogPoint(DialogWidget()->width() / 2, 10);
    struct Case {
        const char* pName;
        QPoint pt;
        unsigned long nAfter;  // milliseconds after the press that opened the menu
        int nEnd;
    } cases[] = {
        {"elsewhere on the caption", caption, 100, -1},
        {"on the icon, too late", icon, 500, -1},
        {"on the icon, in time", icon, 100, IDCANCEL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pName);
        const unsigned long nPress = InputTime() + 10;
        m_prompts.menuAnswers.push_back(0);
        m_prompts.menuDismissals.push_back(
            MenuDismissal{POINT{c.pt.x(), c.pt.y()}, nPress + c.nAfter});
        Click(DialogWindow(), icon);
        EXPECT_EQ(m_prompts.menuRequests.size(), std::size_t(&c - cases + 1));
        EXPECT_EQ(m_pDlg->GetEndResult(), c.nEnd);
    }
}

TEST_F(Keyboard, APressOnTheCloseBoxReleasedElsewhereDoesNotClose) {
    const QPoint box = DialogPoint(DialogWidget()->width() - AFX_CXFRAME - 8, AFX_CXFRAME + 8);
    Press(DialogWindow(), box);
    Release(DialogWindow(), DialogPoint(60, 60));
    EXPECT_EQ(m_pDlg->GetEndResult(), -1);
}
