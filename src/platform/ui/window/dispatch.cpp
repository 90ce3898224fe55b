// Message delivery: the window procedure's call, the default processing, SendMessage and
// PostMessage as Qt events, mouse input as messages, and CWnd's message tables. Apart from the
// window functions because every window's input passes through here and nothing here makes,
// places or destroys a window.
#include "platform/ui/window/dispatch.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QPushButton>
#include <cstdio>
#include <new>

#include "platform/gdi/message_box.h"
#include "platform/ui/resources/resource_images.h"
#include "platform/ui/window/system_menu.h"
#include "platform/ui/window/window_state.h"
#include "platform/ui/window/wnd_impl.h"

namespace {

// The buttons held, as client mouse messages report them in wParam.
constexpr WPARAM MK_LBUTTON = 0x0001;
constexpr WPARAM MK_RBUTTON = 0x0002;

// Qt hands out a new number with each registration; the static keeps the first one, so that events
// made and events received are compared against the same type.
QEvent::Type AfxMessageType() {
    static const QEvent::Type type = QEvent::Type(QEvent::registerEventType());
    return type;
}

// A message sent with SendMessage: QCoreApplication::sendEvent delivers it synchronously.
class AfxMessageEvent : public QEvent {
public:
    AfxMessageEvent(UINT nMsg, WPARAM w, LPARAM l)
        : QEvent(AfxMessageType()), nMsg(nMsg), wParam(w), lParam(l) {}
    UINT nMsg;
    WPARAM wParam;
    LPARAM lParam;
    // Set by AfxDeliverMessage and read by SendMessage once sendEvent has returned. A posted
    // message's result is dropped with the event.
    LRESULT lResult = 0;
};

}  // namespace

void AfxReportOutOfMemory() {
    // Showing the box needs memory too and may fail in turn. The fallback writes a constant text,
    // and no exception leaves this function, which itself runs inside a catch block.
    try {
        // The layer's start routes the core's message box to the prompts.
        MessageBox(nullptr, "Out of memory.", nullptr, MB_OK);
    } catch (...) {
        std::fputs("Out of memory.\n", stderr);
    }
}

LRESULT AfxCallWndProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    CWnd* pWnd = hWnd ? hWnd->pWnd : nullptr;
    if (pWnd == nullptr) {
        return 0;
    }
    WindowState& s = AfxWindowState();
    // Handlers send further messages, so calls nest. The outer message is put back afterwards, or
    // Default() in the outer handler would pass on the inner one.
    const CurrentMessage saved = s.m_msgCur;
    s.m_msgCur = CurrentMessage{message, wParam, lParam};
    ++s.m_nDispatchDepth;
    LRESULT lResult = 0;
    try {
        lResult = pWnd->WindowProc(message, wParam, lParam);
    } catch (const std::bad_alloc&) {
        // The handler's work is abandoned; what it held was released on the way out.
        AfxReportOutOfMemory();
    }
    // From here on only the shared state is touched, not the window: the handler may have
    // destroyed it, as WM_CLOSE does.
    --s.m_nDispatchDepth;
    s.m_msgCur = saved;
    return lResult;
}

// Larger actions go on as new messages through AfxCallWndProc, so that the program's handlers can
// step in at each stage. A double click on the system-menu icon runs WM_NCLBUTTONDBLCLK,
// WM_SYSCOMMAND with SC_CLOSE, WM_CLOSE and, in a dialog, WM_COMMAND with IDCANCEL.
LRESULT AfxDefWindowProc(HWND h, UINT message, WPARAM wParam, LPARAM lParam) {
    if (h == nullptr) {
        return 0;
    }
    switch (message) {
        case WM_NCHITTEST:
            return DefaultHitTest(*h, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
        case WM_SETTEXT: {
            // lParam is the address of the text, null meaning empty. If the message is posted, the
            // text has to stay alive until delivery.
            h->sText = lParam ? reinterpret_cast<const char*>(lParam) : "";
            if (QWidget* w = h->pWidget) {
                if (auto* b = qobject_cast<QPushButton*>(w)) {
                    b->setText(QString::fromUtf8(h->sText.c_str()));
                }
                if (h->IsTopLevel()) {
                    w->setWindowTitle(QString::fromUtf8(h->sText.c_str()));
                }
                w->update();
            }
            return TRUE;
        }
        case WM_SETICON: {
            HICON hIcon = reinterpret_cast<HICON>(lParam);
            // Any wParam other than ICON_BIG means the small icon. The previous handle is
            // returned, so the caller can put it back later.
            HICON& slot = wParam == ICON_BIG ? h->hIconBig : h->hIconSmall;
            HICON hOld = slot;
            slot = hIcon;
            if (h->pWidget && h->IsTopLevel()) {
                h->pWidget->setWindowIcon(
                    AfxIconFromResource(h->hIconBig ? h->hIconBig : h->hIconSmall));
                h->pWidget->update();
            }
            return reinterpret_cast<LRESULT>(hOld);
        }
        case WM_NCLBUTTONDOWN:
            if (wParam == HTSYSMENU && (h->dwStyle & WS_SYSMENU)) {
                AfxShowSystemMenu(h);
            } else if (wParam == HTCAPTION && h->IsTopLevel() &&
                       AfxWindowRoute().StartSystemMove(h)) {
                // The display system moves the window; no move of the program's own.
            } else {
                // Everything the two cases above did not take, including a caption press when
                // StartSystemMove declines; the mouse dispatch then carries out the move through
                // m_nonClient.
                h->m_nonClient.Press(UINT(wParam),
                                     POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
            }
            return 0;
        case WM_NCLBUTTONDBLCLK:
            // A double click on the system-menu icon closes the window; elsewhere it is a press.
            if (wParam == HTSYSMENU && (h->dwStyle & WS_SYSMENU)) {
                return AfxCallWndProc(h, WM_SYSCOMMAND, SC_CLOSE, 0);
            }
            // Called directly rather than through AfxCallWndProc, so the program's own
            // WM_NCLBUTTONDOWN handler does not see this second press.
            return AfxDefWindowProc(h, WM_NCLBUTTONDOWN, wParam, lParam);
        case WM_NCLBUTTONUP:
            if (h->m_nonClient.Release(UINT(wParam))) {
                AfxCallWndProc(h, WM_SYSCOMMAND, SC_CLOSE, 0);
            }
            return 0;
        case WM_SYSCOMMAND:
            // The low four bits are ignored: 0xF063 counts as SC_CLOSE just as 0xF060 does.
            if ((wParam & 0xFFF0) == SC_CLOSE) {
                AfxCallWndProc(h, WM_CLOSE, 0, 0);
            }
            // Alt+Space: the system menu from the keyboard.
            else if ((wParam & 0xFFF0) == SC_KEYMENU && lParam == ' ' &&
                     (h->dwStyle & WS_SYSMENU)) {
                AfxShowSystemMenu(h);
            }
            return 0;
        case WM_CLOSE:
            // A dialog ends through its cancel command; other windows are destroyed.
            if (h->kind == WndKind::Dialog) {
                // The same parameters as a click on the cancel button, so one table entry for
                // IDCANCEL with BN_CLICKED serves both.
                AfxCallWndProc(h, WM_COMMAND, MAKEWPARAM(WORD(IDCANCEL), BN_CLICKED), 0);
            } else if (CWnd* p = CWnd::FromHandle(h)) {
                p->DestroyWindow();
            }
            return 0;
        default:
            return 0;
    }
}

bool AfxDeliverMessage(HWND hWnd, QEvent* e) {
    // The cast below relies on this test: the registered type number is given to AfxMessageEvent
    // alone.
    if (e->type() != AfxMessageType()) {
        return false;
    }
    auto* m = static_cast<AfxMessageEvent*>(e);
    m->lResult = AfxCallWndProc(hWnd, m->nMsg, m->wParam, m->lParam);
    return true;
}

void AfxDispatchMouse(HWND hFrom, QMouseEvent* e, MouseAction nAction) {
    if (hFrom == nullptr) {
        return;
    }
    WindowState& s = AfxWindowState();
    // Recorded before the returns below, so GetKeyState and the pointer's position stay current
    // even when no message follows.
    s.m_buttons = e->buttons();
    HWND hTop = hFrom;
    // Climbs to the top-level window, whose route turns Qt's global position into the layer's
    // screen coordinates. A window without a parent ends the climb.
    while (!hTop->IsTopLevel() && hTop->hParent != nullptr) {
        hTop = hTop->hParent;
    }
    const POINT ptScreen = AfxWindowRoute().ScreenPoint(hTop, e->globalPosition().toPoint());
    s.m_ptPointer = ptScreen;
    UINT nClient = 0, nNonClient = 0;
    if (nAction == MouseAction::Move) {
        nClient = WM_MOUSEMOVE;
        nNonClient = WM_NCMOUSEMOVE;
    } else if (e->button() == Qt::LeftButton) {
        nClient = nAction == MouseAction::Press ? WM_LBUTTONDOWN : WM_LBUTTONUP;
        nNonClient = nAction == MouseAction::Press ? WM_NCLBUTTONDOWN : WM_NCLBUTTONUP;
    } else if (e->button() == Qt::RightButton) {
        nClient = nAction == MouseAction::Press ? WM_RBUTTONDOWN : WM_RBUTTONUP;
        nNonClient = nAction == MouseAction::Press ? WM_NCRBUTTONDOWN : WM_NCRBUTTONUP;
    } else {
        return;
    }
    // Qt's buttons() is the state after the event: a left press already includes the left button,
    // while its release no longer does.
    WPARAM keys = 0;
    if (e->buttons() & Qt::LeftButton) {
        keys |= MK_LBUTTON;
    }
    if (e->buttons() & Qt::RightButton) {
        keys |= MK_RBUTTON;
    }

    // Under the capture every mouse message goes to the capturing window, in its client
    // coordinates, wherever the pointer is.
    if (HWND hCapture = s.m_hCapture) {
        // No hit test here, and the client message is used even over a frame. The result may be
        // negative: with the origin at (100, 50), a pointer at (90, 60) arrives as (-10, 10).
        const POINT o = hCapture->ClientOrigin();
        AfxCallWndProc(hCapture, nClient, keys, MAKELPARAM(ptScreen.x - o.x, ptScreen.y - o.y));
        return;
    }
    // The window system's own move by the caption.
    NonClientState& nc = hFrom->m_nonClient;
    // Returns before the hit test, so the window receives no mouse messages while it is being
    // moved, not even the release that ends the move.
    if (nc.IsMoving()) {
        if (nAction == MouseAction::Move) {
            const SIZE d = nc.Follow(ptScreen);
            if (CWnd* p = CWnd::FromHandle(hFrom)) {
                // Follow gives a distance, not a position: with the left edge at 200 and d.cx at
                // 5, the window goes to 205.
                p->SetWindowPos(nullptr, hFrom->rcWindow.left + d.cx, hFrom->rcWindow.top + d.cy, 0,
                                0, SWP_NOSIZE | SWP_NOZORDER);
            }
        } else if (nAction == MouseAction::Release) {
            nc.EndMove();
        }
        return;
    }
    const UINT nHit =
        UINT(AfxCallWndProc(hFrom, WM_NCHITTEST, 0, MAKELPARAM(ptScreen.x, ptScreen.y)));
    if (nHit == HTCLIENT) {
        if (nAction == MouseAction::Release) {
            // The answer is ignored: a release over the client area ends a press begun on the
            // frame without closing the window. It comes before the handler, which may destroy the
            // window that nc belongs to.
            nc.Release(nHit);
        }
        const POINT o = hFrom->ClientOrigin();
        AfxCallWndProc(hFrom, nClient, keys, MAKELPARAM(ptScreen.x - o.x, ptScreen.y - o.y));
    } else if (nHit != HTNOWHERE && nHit != HTTRANSPARENT) {
        if (nNonClient == WM_NCLBUTTONDOWN) {
            // Only left presses outside the client area come here, after the hit test, because two
            // presses make a double click only on the same part of the same window.
            nNonClient = AfxNonClientLeftPress(hFrom, nHit, ptScreen, e->timestamp());
        }
        AfxCallWndProc(hFrom, nNonClient, nHit, MAKELPARAM(ptScreen.x, ptScreen.y));
    } else if (nAction == MouseAction::Release) {
        // A release over no part of the window also ends a pending press without acting on it.
        nc.Release(nHit);
    }
}

// Answers from the buttons of the last mouse event dispatched, not from the device. A held button
// gives -32768, the top bit alone, so callers can test for a negative value; other keys give 0.
SHORT GetKeyState(int nVirtKey) {
    const Qt::MouseButton b = nVirtKey == VK_LBUTTON   ? Qt::LeftButton
                              : nVirtKey == VK_RBUTTON ? Qt::RightButton
                                                       : Qt::NoButton;
    return (b != Qt::NoButton && (AfxWindowState().m_buttons & b)) ? SHORT(-32768) : SHORT(0);
}

// ---- CWnd's messages ----

const AFX_MSGMAP* CWnd::GetThisMessageMap() {
    // The end of every search: an entry list holding only its end mark, and a map without a base.
    static const AFX_MSGMAP_ENTRY entries[] = {{0, 0, 0, AfxSig::end, {}}};
    static const AFX_MSGMAP map = {nullptr, &entries[0]};
    return &map;
}
const AFX_MSGMAP* CWnd::GetMessageMap() const {
    return GetThisMessageMap();
}

// Walks from the most derived class's table to its bases, and the first matching entry takes the
// message. False tells WindowProc to run the default processing.
bool CWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    for (const AFX_MSGMAP* pMap = GetMessageMap(); pMap != nullptr;
         pMap = pMap->pfnGetBaseMap ? pMap->pfnGetBaseMap() : nullptr) {
        for (const AFX_MSGMAP_ENTRY* e = pMap->lpEntries; e->nSig != AfxSig::end; ++e) {
            if (e->nMessage != message) {
                continue;
            }
            // Commands share one message number, so the control and its notification code have to
            // match as well; for other messages the number alone decides.
            if (message == WM_COMMAND && (e->nID != LOWORD(wParam) || e->nCode != HIWORD(wParam))) {
                continue;
            }
            // nSig says which member of pfn holds the handler and how the parameters are unpacked
            // for it. Handlers without a result answer 0.
            switch (e->nSig) {
                case AfxSig::vv:
                    (this->*e->pfn.vv)();
                    *pResult = 0;
                    break;
                case AfxSig::lwl:
                    *pResult = (this->*e->pfn.lwl)(wParam, lParam);
                    break;
                case AfxSig::vwp:
                    (this->*e->pfn.vwp)(UINT(wParam), CPoint(lParam));
                    *pResult = 0;
                    break;
                case AfxSig::wp:
                    *pResult = LRESULT((this->*e->pfn.wp)(CPoint(lParam)));
                    break;
                case AfxSig::end:
                    break;
            }
            return true;
        }
    }
    return false;
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT lResult = 0;
    if (!OnWndMsg(message, wParam, lParam, &lResult)) {
        lResult = DefWindowProc(message, wParam, lParam);
    }
    return lResult;
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    return AfxDefWindowProc(m_hWnd, message, wParam, lParam);
}

// Repeats the message as it arrived, even if the handler has changed its own parameters. It is
// meaningful only while AfxCallWndProc is running a message for this window.
LRESULT CWnd::Default() {
    const CurrentMessage& m = AfxWindowState().m_msgCur;
    return DefWindowProc(m.nMsg, m.wParam, m.lParam);
}

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    if (m_hWnd == nullptr || m_hWnd->pWidget == nullptr) {
        return 0;
    }
    // The event can live on the stack, because sendEvent returns only after delivery. If the
    // widget does not deliver it, the result stays 0.
    AfxMessageEvent ev(message, wParam, lParam);
    QCoreApplication::sendEvent(m_hWnd->pWidget, &ev);
    return ev.lResult;
}

// The event is allocated because Qt takes it over and deletes it after delivery. TRUE means
// queued, not handled, and whatever wParam or lParam points to must last until then.
BOOL CWnd::PostMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    if (m_hWnd == nullptr || m_hWnd->pWidget == nullptr) {
        return FALSE;
    }
    // Qt drops the event if the widget goes first; a window destroyed in between hears nothing.
    QCoreApplication::postEvent(m_hWnd->pWidget, new AfxMessageEvent(message, wParam, lParam));
    return TRUE;
}
