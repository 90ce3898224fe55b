// The widgets behind windows: Qt's events in, messages out, and the paint of a window's frame
// and client area. Apart from the messages and the window functions because this is the only
// part of the layer that Qt calls.
#include "platform/ui/window/wnd_widgets.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include "platform/gdi/message_box.h"
#include "platform/ui/window/dispatch.h"
#include "platform/ui/window/non_client.h"
#include "platform/ui/window/window_state.h"
#include "platform/ui/window/wnd_impl.h"

WndWidget::WndWidget(HWND hWnd, QWidget* pParent, Qt::WindowFlags flags)
    : QWidget(pParent, flags), m_hWnd(hWnd) {
    setMouseTracking(true);
}

namespace {

// A press anywhere in a dialog raises it with its popups where another window covers them.
void NotePress(const QWidget* pWidget, const QEvent* e) {
    if (e->type() != QEvent::MouseButtonPress && e->type() != QEvent::MouseButtonDblClick) {
        return;
    }
    const auto* pTop = qobject_cast<const WndWidget*>(pWidget->window());
    if (pTop != nullptr && pTop->m_hWnd != nullptr && pTop->m_hWnd->kind == WndKind::Dialog) {
        AfxWindowRoute().OwnerPressed(pTop->m_hWnd);
    }
}

}  // namespace

bool WndWidget::event(QEvent* e) {
    if (AfxDeliverMessage(m_hWnd, e)) {
        return true;
    }
    NotePress(this, e);
    // A dialog's caption is drawn active or inactive: every change of activation repaints it.
    if (e->type() == QEvent::ActivationChange && m_hWnd && m_hWnd->kind == WndKind::Dialog) {
        update(CaptionRect(*m_hWnd));
    }
    return QWidget::event(e);
}

void WndWidget::paintEvent(QPaintEvent* e) {
    HWND h = m_hWnd;
    if (h == nullptr) {
        return;
    }
    QPainter painter(this);
    PaintNonClient(*h, painter, isActiveWindow(), font());
    const CRect rcClient = h->ClientRect();
    const QRect rcUpdate = e->rect().translated(-h->rcInsets.left, -h->rcInsets.top) &
                           QRect(0, 0, rcClient.Width(), rcClient.Height());
    if (rcUpdate.isEmpty()) {
        return;
    }
    PaintSurface surface;
    surface.hWnd = h;
    surface.rcPaint =
        RECT{rcUpdate.left(), rcUpdate.top(), rcUpdate.right() + 1, rcUpdate.bottom() + 1};
    surface.image = QImage(rcUpdate.size(), AfxWindowRoute().PaintFormat(h));
    // Windows of a class without background start black: nothing else is erased for them.
    const bool bErase = h->kind != WndKind::Popup || (h->pClass && h->pClass->hbrBackground);
    surface.image.fill(bErase ? ToQColor(kBtnFace) : QColor(Qt::black));
    surface.dc =
        MakeMemoryDC(reinterpret_cast<std::uint32_t*>(surface.image.bits()), rcUpdate.width(),
                     rcUpdate.height(), surface.image.bytesPerLine() / 4);
    surface.dc.ptOrigin = POINT{rcUpdate.left(), rcUpdate.top()};
    surface.dc.rcClip = surface.rcPaint;
    // A translucent window keeps what the paint draws with its own opacity (a PNG's soft edges).
    if (surface.image.hasAlphaChannel()) {
        surface.alpha.assign(std::size_t(rcUpdate.width()) * std::size_t(rcUpdate.height()), 0xFF);
        surface.dc.pAlpha = surface.alpha.data();
        surface.dc.nAlphaStride = rcUpdate.width();
    }
    WindowState& s = AfxWindowState();
    PaintSurface* pSaved = s.m_pPaint;
    s.m_pPaint = &surface;
    AfxCallWndProc(h, WM_PAINT, 0, 0);
    s.m_pPaint = pSaved;
    // The device pixels carry 0 in their fourth byte; Qt wants the alpha there.
    AfxWindowRoute().FinishPaint(h, surface.image, surface.dc.ptOrigin, surface.dc.pAlpha,
                                 std::size_t(surface.dc.nAlphaStride));
    if (surface.image.hasAlphaChannel()) {
        painter.setCompositionMode(QPainter::CompositionMode_Source);
    }
    painter.drawImage(h->rcInsets.left + rcUpdate.left(), h->rcInsets.top + rcUpdate.top(),
                      surface.image);
}

void WndWidget::mousePressEvent(QMouseEvent* e) {
    AfxDispatchMouse(m_hWnd, e, MouseAction::Press);
}
void WndWidget::mouseReleaseEvent(QMouseEvent* e) {
    AfxDispatchMouse(m_hWnd, e, MouseAction::Release);
}
// Without the double-click class style a double click is a second press.
void WndWidget::mouseDoubleClickEvent(QMouseEvent* e) {
    AfxDispatchMouse(m_hWnd, e, MouseAction::Press);
}
void WndWidget::mouseMoveEvent(QMouseEvent* e) {
    AfxDispatchMouse(m_hWnd, e, MouseAction::Move);
}

void WndWidget::keyPressEvent(QKeyEvent* e) {
    HWND h = m_hWnd;
    if (h == nullptr || h->kind != WndKind::Dialog) {
        QWidget::keyPressEvent(e);
        return;
    }
    if (e->key() == Qt::Key_Escape) {
        AfxCallWndProc(h, WM_COMMAND, MAKEWPARAM(WORD(IDCANCEL), BN_CLICKED), 0);
    } else if (e->key() == Qt::Key_F4 && (e->modifiers() & Qt::AltModifier)) {
        AfxCallWndProc(h, WM_SYSCOMMAND, SC_CLOSE, 0);
    } else if (e->key() == Qt::Key_Space && (e->modifiers() & Qt::AltModifier)) {
        AfxCallWndProc(h, WM_SYSCOMMAND, SC_KEYMENU, ' ');
    } else if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        // No push button had the focus (it would have taken the key): the OK command.
        AfxCallWndProc(h, WM_COMMAND, MAKEWPARAM(WORD(IDOK), BN_CLICKED), 0);
    } else {
        QWidget::keyPressEvent(e);
    }
}

void WndWidget::closeEvent(QCloseEvent* e) {
    // The window manager's close (its Alt+F4, its close button) is Close on the system menu.
    e->ignore();
    if (m_hWnd && m_hWnd->kind == WndKind::Dialog) {
        AfxCallWndProc(m_hWnd, WM_SYSCOMMAND, SC_CLOSE, 0);
    }
}

void WndWidget::moveEvent(QMoveEvent* e) {
    QWidget::moveEvent(e);
    HWND h = m_hWnd;
    // A window manager may place a top-level window elsewhere than asked: follow it, except
    // while a drag holds the capture (its stale notices would pull the window back).
    if (h && h->IsTopLevel() && AfxWindowRoute().FollowsSystemMoves() && e->spontaneous() &&
        !h->bInSetWindowPos && AfxWindowState().m_hCapture == nullptr) {
        AfxFollowSystemMove(h, POINT{e->pos().x(), e->pos().y()});
    }
}

ButtonWidget::ButtonWidget(HWND hWnd, QWidget* pParent) : QPushButton(pParent), m_hWnd(hWnd) {
    setAutoDefault(false);
    connect(this, &QPushButton::clicked, this, [this] {
        HWND h = m_hWnd;
        if (h == nullptr || h->hParent == nullptr) {
            return;
        }
        CWnd* pParent = CWnd::FromHandle(h->hParent);
        pParent->SendMessage(WM_COMMAND, MAKEWPARAM(WORD(h->nID), BN_CLICKED),
                             reinterpret_cast<LPARAM>(h));
    });
}

bool ButtonWidget::event(QEvent* e) {
    if (AfxDeliverMessage(m_hWnd, e)) {
        return true;
    }
    NotePress(this, e);
    // A disabled control takes no mouse input: the dialog beneath gets it, so a press there
    // starts a drag. Qt's disabled buttons would swallow it.
    if (!isEnabled()) {
        switch (e->type()) {
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonRelease:
            case QEvent::MouseButtonDblClick:
            case QEvent::MouseMove:
                e->ignore();
                return false;
            default:
                break;
        }
    }
    return QPushButton::event(e);
}

void ButtonWidget::keyPressEvent(QKeyEvent* e) {
    // Alt+Space belongs to the dialog (its system menu); Qt's button would take it as Space.
    if (e->key() == Qt::Key_Space && (e->modifiers() & Qt::AltModifier)) {
        e->ignore();
        return;
    }
    // The dialog rule: Enter, the keypad's too, presses the push button that has the focus.
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) &&
        (e->modifiers() & ~Qt::KeypadModifier) == 0) {
        click();
        return;
    }
    QPushButton::keyPressEvent(e);
}
