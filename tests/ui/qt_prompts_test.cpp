// The Qt prompts themselves, the ones the program shows: driven while they are open.
#include <QApplication>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>

#include "platform/gdi/message_box.h"
#include "ui_fixture.h"

namespace {

// Asks with the Qt prompts and runs fn on the box while it is open. If fn leaves it open, it
// is hidden, so that the question always returns.
int AskWhileOpen(const char* pCaption, UINT nType, const std::function<void(QMessageBox&)>& fn) {
    bool bRan = false;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr) {
            ADD_FAILURE() << "no message box is open";
            return;
        }
        bRan = true;
        fn(*box);
        if (box->isVisible()) {
            ADD_FAILURE() << "the message box is still open";
            box->hide();
        }
    });
    const int nAnswer = AfxGetPrompts().AskMessage(nullptr, "Continue?", pCaption, nType);
    EXPECT_TRUE(bRan);
    return nAnswer;
}

class QtPromptsTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        m_pScripted = AfxSetPrompts(nullptr);
    }
    void TearDown() override {
        AfxSetPrompts(m_pScripted);
        UiTest::TearDown();
    }
    Prompts* m_pScripted = nullptr;
};

}  // namespace

// A question of Yes and No has no Cancel: Esc and closing its window answer nothing, so only
// a button gives the answer (No ends the program after a bitmap cannot be opened).
TEST_F(QtPromptsTest, AYesNoQuestionIsAnsweredOnlyByItsButtons) {
    for (const QMessageBox::StandardButton button : {QMessageBox::No, QMessageBox::Yes}) {
        const int nAnswer = AskWhileOpen(nullptr, MB_YESNO, [&](QMessageBox& box) {
            EXPECT_EQ(box.windowTitle().toStdString(), "Error");
            EXPECT_EQ(box.icon(), QMessageBox::NoIcon);
            QTest::keyClick(&box, Qt::Key_Escape);
            EXPECT_TRUE(box.isVisible()) << "Esc answered the question";
            box.close();
            EXPECT_TRUE(box.isVisible()) << "closing the window answered the question";
            ASSERT_NE(box.button(button), nullptr);
            box.button(button)->click();
        });
        EXPECT_EQ(nAnswer, button == QMessageBox::No ? IDNO : IDYES);
    }
}

TEST_F(QtPromptsTest, AMessageWithOkAloneClosesWithEsc) {
    const int nAnswer = AskWhileOpen("Maskora", MB_OK, [](QMessageBox& box) {
        EXPECT_EQ(box.windowTitle().toStdString(), "Maskora");
        QTest::keyClick(&box, Qt::Key_Escape);
        EXPECT_FALSE(box.isVisible());
    });
    EXPECT_EQ(nAnswer, IDOK);
}

namespace {

QMenu* OpenMenu() {
    return qobject_cast<QMenu*>(QApplication::activePopupWidget());
}

QAction* ActionNamed(QMenu& menu, const char* pszText) {
    for (QAction* a : menu.actions()) {
        if (a->text() == QString::fromUtf8(pszText)) {
            return a;
        }
    }
    return nullptr;
}

// "&Combine" holding "&And", then "Cancel": the shape of the combine menu.
MenuRequest CombineLikeMenu(UINT nButtons) {
    MenuRequest request;
    MenuEntry combine;
    combine.sText = "&Combine";
    MenuEntry andEntry;
    andEntry.sText = "&And";
    andEntry.nID = 11;
    combine.popup.push_back(andEntry);
    MenuEntry cancel;
    cancel.sText = "Cancel";
    cancel.nID = 12;
    request.entries = {combine, cancel};
    request.pt = POINT{40, 40};
    request.nButtons = nButtons;
    return request;
}

}  // namespace

// A menu tracked with the left button: the release of the right button over an entry (as after
// a right press that opened the menu and dragged onto it) chooses nothing and the menu stays
// open; the left button chooses. Tracked with the right button too, its release chooses.
TEST_F(QtPromptsTest, OnlyTheTrackingButtonsChooseAnEntry) {
    struct Case {
        UINT nButtons;
        bool bInSubmenu;
        Qt::MouseButton button;
        UINT nWant;  // 0: the release chose nothing
    } cases[] = {
        {TPM_LEFTBUTTON, false, Qt::RightButton, 0},  {TPM_LEFTBUTTON, true, Qt::RightButton, 0},
        {TPM_LEFTBUTTON, false, Qt::MiddleButton, 0}, {TPM_LEFTBUTTON, false, Qt::LeftButton, 12},
        {TPM_LEFTBUTTON, true, Qt::LeftButton, 11},   {TPM_RIGHTBUTTON, false, Qt::RightButton, 12},
        {TPM_RIGHTBUTTON, true, Qt::RightButton, 11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "buttons " << c.nButtons << ", submenu "
                                          << c.bInSubmenu << ", button " << int(c.button));
        bool bStillOpen = false;
        QTimer::singleShot(0, [&] {
            QMenu* menu = OpenMenu();
            ASSERT_NE(menu, nullptr) << "no menu is open";
            QAction* a = ActionNamed(*menu, c.bInSubmenu ? "&Combine" : "Cancel");
            ASSERT_NE(a, nullptr);
            if (c.bInSubmenu) {
                menu->setActiveAction(a);
                a->menu()->popup(menu->mapToGlobal(menu->actionGeometry(a).topRight()));
                QTest::qWait(1);
                menu = a->menu();
                a = ActionNamed(*menu, "&And");
                ASSERT_NE(a, nullptr);
            }
            // The press happened elsewhere (it opened the menu): the pointer is dragged onto
            // the entry with the button held, and released there.
            const QPoint pt = menu->actionGeometry(a).center();
            QMouseEvent drag(QEvent::MouseMove, QPointF(pt), QPointF(menu->mapToGlobal(pt)),
                             Qt::NoButton, c.button, Qt::NoModifier);
            QApplication::sendEvent(menu, &drag);
            QTest::mouseRelease(menu, c.button, {}, pt);
            bStillOpen = menu->isVisible();
            if (bStillOpen) {
                OpenMenu()->close();
            }
            while (QMenu* m = OpenMenu()) {
                m->close();
            }
        });
        const UINT nCmd = AfxGetPrompts().TrackMenu(CombineLikeMenu(c.nButtons));
        EXPECT_EQ(nCmd, c.nWant);
        EXPECT_EQ(bStillOpen, c.nWant == 0);
    }
}

// The keyboard chooses whatever the buttons.
TEST_F(QtPromptsTest, TheKeyboardChoosesAnEntry) {
    QTimer::singleShot(0, [&] {
        QMenu* menu = OpenMenu();
        ASSERT_NE(menu, nullptr) << "no menu is open";
        QTest::keyClick(menu, Qt::Key_C);  // the mnemonic opens "&Combine"
        QMenu* sub = OpenMenu();
        ASSERT_NE(sub, menu) << "the submenu did not open";
        QTest::keyClick(sub, Qt::Key_A);
    });
    EXPECT_EQ(AfxGetPrompts().TrackMenu(CombineLikeMenu(TPM_LEFTBUTTON)), 11u);
}
