// The fixture puts the window layer back between tests: a capture, a registered class, a
// handler that never returned or the first click of a double click left by one test reaches
// no other.
#include <stdexcept>

#include "platform/ui/window/system_menu.h"
#include "platform/ui/window/window_state.h"
#include "platform/ui/window/wnd_impl.h"
#include "ui_fixture.h"

namespace {

constexpr UINT WM_THROW = WM_USER + 1;
constexpr UINT WM_ECHO = WM_USER + 2;

// A popup whose handler leaves by an exception the layer does not catch.
class Thrower : public CWnd {
public:
    LRESULT OnThrow(WPARAM, LPARAM) { throw std::runtime_error("left"); }
    LRESULT OnEcho(WPARAM w, LPARAM) { return LRESULT(w); }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(Thrower, CWnd)
ON_MESSAGE(WM_THROW, OnThrow)
ON_MESSAGE(WM_ECHO, OnEcho)
END_MESSAGE_MAP()

constexpr UINT kClassStyle = 0x0008;

}  // namespace

class LayerReset : public UiTest {
protected:
    void TearDown() override {
        UiTest::TearDown();
        const WindowState& s = AfxWindowState();
        EXPECT_EQ(CWnd::GetCapture(), nullptr);
        EXPECT_EQ(s.m_hCapture, nullptr);
        EXPECT_EQ(s.m_nDispatchDepth, 0);
        EXPECT_EQ(s.m_msgCur.nMsg, 0u);
        EXPECT_EQ(s.m_pPaint, nullptr);
        EXPECT_TRUE(s.m_classes.empty());
        EXPECT_EQ(s.m_lastPress.hWnd, nullptr);
        // The window the test left behind keeps its class and goes on taking messages; it is
        // destroyed after this, as a fresh layer destroys a window.
        ASSERT_NE(m_left.m_hWnd, nullptr);
        ASSERT_NE(m_left.m_hWnd->pClass, nullptr);
        EXPECT_EQ(m_left.m_hWnd->pClass->nStyle, kClassStyle);
        EXPECT_EQ(m_left.SendMessage(WM_ECHO, 7, 0), 7);
        // A class registered now is the first of the fresh registry.
        EXPECT_STREQ(AfxRegisterWndClass(0), "Afx:0:0");
    }

    Thrower m_left;  // outlives TearDown
};

TEST_F(LayerReset, LeavesNoCaptureNoClassNoMessageAndNoPressBehind) {
    const char* pszClass = AfxRegisterWndClass(kClassStyle);
    AfxRegisterWndClass(0);
    ASSERT_TRUE(
        m_left.CreateEx(0, pszClass, "Left", WS_POPUP | WS_VISIBLE, 10, 20, 8, 6, nullptr, 0));
    m_left.SetCapture();
    EXPECT_THROW(AfxCallWndProc(m_left.m_hWnd, WM_THROW, 0, 0), std::runtime_error);
    AfxNonClientLeftPress(m_left.m_hWnd, HTCAPTION, POINT{12, 22}, 5000);

    // What the test leaves for the fixture to clear.
    const WindowState& s = AfxWindowState();
    ASSERT_EQ(CWnd::GetCapture(), &m_left);
    ASSERT_EQ(s.m_nDispatchDepth, 1);
    ASSERT_EQ(s.m_msgCur.nMsg, WM_THROW);
    ASSERT_EQ(s.m_classes.size(), 2u);
    ASSERT_EQ(s.m_lastPress.hWnd, m_left.m_hWnd);
}
