// Dragging the dialog by its caption or body, the image window travelling along.
#include <QWidget>

#include "platform/gdi/message_box.h"
#include "platform/ui/window/qt_access.h"
#include "res/resource.h"
#include "ui_fixture.h"

namespace {

const Picture kPicture = {{RGB(1, 1, 1), RGB(2, 2, 2)}, {RGB(3, 3, 3), RGB(4, 4, 4)}};

}  // namespace

class Dragging : public DialogTest {
protected:
    void ExpectDocked() {
        ASSERT_NE(m_pDlg->m_pView, nullptr);
        const CRect dlg = DialogRect(), view = ViewRect();
        EXPECT_EQ(view.left, dlg.right);
        EXPECT_EQ(view.top, dlg.top);
        EXPECT_EQ(view.Width(), 2);
        EXPECT_EQ(view.Height(), 2);
    }
    // Presses at a window point of the dialog, moves by the steps, releases at the end.
    void Drag(QPoint ptWindow, const std::vector<QPoint>& steps) {
        QPoint p = DialogPoint(ptWindow.x(), ptWindow.y());
        Press(DialogWindow(), p);
        for (QPoint d : steps) {
            p += d;
            Move(DialogWindow(), p);
        }
        Release(DialogWindow(), p);
    }
};

TEST_F(Dragging, ByTheCaptionMovesBothWindowsByThePointersDisplacement) {
    LoadBitmap(WritePicture("a.bmp", kPicture));
    const CRect before = DialogRect();
    Drag(QPoint(60, AFX_CXFRAME + 8), {QPoint(30, -20)});
    const CRect after = DialogRect();
    EXPECT_EQ(after.left - before.left, 30);
    EXPECT_EQ(after.top - before.top, -20);
    EXPECT_EQ(after.Width(), before.Width());
    ExpectDocked();
    EXPECT_EQ(CWnd::GetCapture(), nullptr);
    EXPECT_EQ(m_pDlg->GetEndResult(), -1);
}

TEST_F(Dragging, ByTheBodyAndInManySteps) {
    LoadBitmap(WritePicture("a.bmp", kPicture));
    const CRect before = DialogRect();
    // Left of the buttons, inside the client area.
    Drag(QPoint(AFX_CXFRAME + 2, 60), {QPoint(1, 0), QPoint(5, 7), QPoint(-20, 3), QPoint(0, 0)});
    EXPECT_EQ(DialogRect().left - before.left, -14);
    EXPECT_EQ(DialogRect().top - before.top, 10);
    ExpectDocked();
}

TEST_F(Dragging, ThePressOnTheSwatchStartsADrag) {
    QWidget* swatch = Item(IDC_COLOR);
    const QPoint inSwatch = swatch->geometry().center();
    const CRect before = DialogRect();
    Drag(inSwatch, {QPoint(-7, 4)});
    EXPECT_EQ(DialogRect().left - before.left, -7);
    EXPECT_EQ(DialogRect().top - before.top, 4);
}

TEST_F(Dragging, APressOnAButtonOperatesItAndStartsNoDrag) {
    const CRect before = DialogRect();
    m_prompts.fileAnswers.push_back(std::nullopt);
    const QPoint centre = Item(IDC_LOADBITMAP)->geometry().center();
    Drag(centre, {QPoint(2, 1), QPoint(-3, 0)});  // released back on the button
    EXPECT_EQ(DialogRect(), before);
    EXPECT_EQ(m_prompts.fileRequests.size(), 1u);
    EXPECT_EQ(CWnd::GetCapture(), nullptr);
}

// A disabled button takes no mouse input, so a press on it belongs to the dialog's body.
TEST_F(Dragging, APressOnADisabledButtonStartsADragAndOperatesNothing) {
    for (UINT nID : {IDC_LOADREGION, IDC_SAVEREGION, IDC_CLEARREGION}) {
        SCOPED_TRACE(nID);
        ASSERT_FALSE(Enabled(nID));
        const CRect before = DialogRect();
        Drag(Item(nID)->geometry().center(), {QPoint(6, -3), QPoint(-2, 5)});
        EXPECT_EQ(DialogRect().left - before.left, 4);
        EXPECT_EQ(DialogRect().top - before.top, 2);
        EXPECT_EQ(CWnd::GetCapture(), nullptr);
        EXPECT_FALSE(Enabled(nID));
    }
    EXPECT_TRUE(m_prompts.fileRequests.empty());
    EXPECT_EQ(m_pDlg->m_pView, nullptr);
}

TEST_F(Dragging, ReleaseOutsideTheDialogEndsItAndLaterMovesMoveNothing) {
    LoadBitmap(WritePicture("a.bmp", kPicture));
    QPoint p = DialogPoint(60, AFX_CXFRAME + 8);
    Press(DialogWindow(), p);
    p += QPoint(400, 300);
    Move(DialogWindow(), p);
    // Released over the image window, outside the dialog: the capture brings it to the dialog.
    Release(ViewWindow(), p + QPoint(250, 0));
    EXPECT_EQ(CWnd::GetCapture(), nullptr);
    const CRect moved = DialogRect();
    Move(DialogWindow(), p + QPoint(10, 10));
    Move(ViewWindow(), p + QPoint(20, 10));
    EXPECT_EQ(DialogRect(), moved);
    ExpectDocked();
}

TEST_F(Dragging, BeforeTheFirstLoadOnlyTheDialogMoves) {
    const CRect before = DialogRect();
    Drag(QPoint(60, 10), {QPoint(3, 4)});
    EXPECT_EQ(DialogRect().left - before.left, 3);
    EXPECT_EQ(m_pDlg->m_pView, nullptr);
}

TEST_F(Dragging, WhileAnotherWindowHoldsTheCaptureNothingMoves) {
    LoadBitmap(WritePicture("a.bmp", kPicture));
    const CRect before = DialogRect();
    m_pDlg->m_pView->SetCapture();
    Move(DialogWindow(), DialogPoint(60, 60));
    Move(DialogWindow(), DialogPoint(90, 70));
    EXPECT_EQ(DialogRect(), before);
    ReleaseCapture();
}

TEST_F(Dragging, TheCaptionAnswersAsClientButTheCloseBoxStaysAndTheIconOpensTheMenu) {
    const CRect rc = DialogRect();
    auto hit = [&](int x, int y) {
        return UINT(m_pDlg->SendMessage(WM_NCHITTEST, 0, MAKELPARAM(rc.left + x, rc.top + y)));
    };
    EXPECT_EQ(hit(60, AFX_CXFRAME + 8), HTCLIENT);  // the caption
    EXPECT_EQ(hit(rc.Width() - AFX_CXFRAME - 8, AFX_CXFRAME + 8), HTCLOSE);
    EXPECT_EQ(hit(AFX_CXFRAME + 6, AFX_CXFRAME + 8), HTSYSMENU);
    EXPECT_EQ(hit(60, 60), HTCLIENT);
    EXPECT_EQ(hit(1, 60), HTBORDER);
    // The icon opens the system menu; dismissed, nothing ends.
    m_prompts.menuAnswers.push_back(0);
    Click(DialogWindow(), DialogPoint(AFX_CXFRAME + 6, AFX_CXFRAME + 8));
    EXPECT_EQ(m_prompts.menuRequests.size(), 1u);
    EXPECT_EQ(m_pDlg->GetEndResult(), -1);
    EXPECT_EQ(DialogRect(), rc);
    // The close box closes.
    Click(DialogWindow(), DialogPoint(rc.Width() - AFX_CXFRAME - 8, AFX_CXFRAME + 8));
    EXPECT_EQ(m_pDlg->GetEndResult(), IDCANCEL);
}
