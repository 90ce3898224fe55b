// The Qt prompts themselves, the ones the program shows: driven while they are open.
#include <QApplication>
#include <QMessageBox>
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
