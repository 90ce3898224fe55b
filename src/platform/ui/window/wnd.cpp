// The window functions: making, placing, destroying and asking about windows, their text,
// their regions and the capture. What messages do, what the frame looks like and how the
// widgets translate Qt's events live in files of their own beside this one.
#include "platform/ui/window/wnd.h"

#include <QCursor>
#include <QGuiApplication>
#include <QPixmap>
#include <algorithm>

#include "platform/ui/window/drag_shape.h"
#include "platform/ui/window/qt_access.h"
#include "platform/ui/window/win_app.h"
#include "platform/ui/window/window_shape.h"
#include "platform/ui/window/wnd_impl.h"

bool AfxIsOffscreen() {
    return QGuiApplication::platformName() == QLatin1String("offscreen");
}

// ---- windows ----

POINT WndImpl::ClientOrigin() const {
    if (IsTopLevel()) {
        return POINT{rcWindow.left + rcInsets.left, rcWindow.top + rcInsets.top};
    }
    const POINT o = hParent ? hParent->ClientOrigin() : POINT{};
    return POINT{o.x + rcWindow.left + rcInsets.left, o.y + rcWindow.top + rcInsets.top};
}

HWND AfxCreateWindowImpl(WndKind kind, CWnd* pWnd, HWND hParentOrOwner) {
    auto h = std::make_unique<WndImpl>();
    h->kind = kind;
    if (pWnd == nullptr) {
        h->pPermanent = std::make_unique<CWnd>();
        pWnd = h->pPermanent.get();
    }
    h->pWnd = pWnd;
    QWidget* pParentWidget = hParentOrOwner ? hParentOrOwner->pWidget : nullptr;
    HWND hRaw = h.get();
    switch (kind) {
        case WndKind::Dialog:
            h->hOwner = hParentOrOwner;
            h->pWidget = new WndWidget(hRaw, pParentWidget, Qt::Window | Qt::FramelessWindowHint);
            break;
        case WndKind::Popup:
            // A popup never takes the keyboard from its owner: Esc and Tab stay the dialog's.
            h->hOwner = hParentOrOwner;
            // An owned one is as the display route keeps it with its owner.
            h->pWidget =
                new WndWidget(hRaw, pParentWidget,
                              (pParentWidget ? AfxWindowRoute().OwnedPopupFlags() : Qt::Window) |
                                  Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus);
            break;
        case WndKind::Static:
            h->hParent = hParentOrOwner;
            h->pWidget = new WndWidget(hRaw, pParentWidget, Qt::Widget);
            break;
        case WndKind::Button:
            h->hParent = hParentOrOwner;
            h->pWidget = new ButtonWidget(hRaw, pParentWidget);
            break;
    }
    if (hParentOrOwner != nullptr) {
        (h->IsTopLevel() ? hParentOrOwner->owned : hParentOrOwner->children).push_back(hRaw);
    }
    pWnd->m_hWnd = hRaw;
    return h.release();
}

void AfxDestroyWindowImpl(HWND h) {
    // Owned popups go first, then the window hears WM_DESTROY, then its controls.
    while (!h->owned.empty()) {
        AfxDestroyWindowImpl(h->owned.back());
    }
    if (AfxWindowState().m_hCapture == h) {
        ReleaseCapture();
    }
    AfxCallWndProc(h, WM_DESTROY, 0, 0);
    while (!h->children.empty()) {
        AfxDestroyWindowImpl(h->children.back());
    }
    AfxCallWndProc(h, WM_NCDESTROY, 0, 0);
    if (HWND hUp = h->IsTopLevel() ? h->hOwner : h->hParent) {
        auto& list = h->IsTopLevel() ? hUp->owned : hUp->children;
        list.erase(std::remove(list.begin(), list.end(), h), list.end());
    }
    if (h->pWnd && h->pWnd->m_hWnd == h) {
        h->pWnd->m_hWnd = nullptr;
    }
    if (h->pPermanent) {
        h->pPermanent->m_hWnd = nullptr;
    }
    if (QWidget* w = h->pWidget) {
        if (auto* p = qobject_cast<WndWidget*>(w)) {
            p->m_hWnd = nullptr;
        }
        if (auto* p = qobject_cast<ButtonWidget*>(w)) {
            p->m_hWnd = nullptr;
        }
        if (h->IsTopLevel()) {
            AfxWindowRoute().DetachPopup(h);
            AfxWindowRoute().ForgetMoves(h);
            DragShapeForget(h);
            w->hide();
            // A widget whose event is still on the stack is deleted once the loop is back.
            if (AfxWindowState().m_nDispatchDepth > 0) {
                w->deleteLater();
            } else {
                delete w;
            }
        }
    }
    delete h;
}

void AfxApplyGeometry(HWND h) {
    QWidget* w = h->pWidget;
    if (w == nullptr) {
        return;
    }
    // X windows are at least 1 x 1; an empty window is hidden by an empty shape instead.
    const int cx = std::max<LONG>(1, h->Width()), cy = std::max<LONG>(1, h->Height());
    h->bInSetWindowPos = true;
    if (h->IsTopLevel()) {
        // A window manager answers far fewer requests than a drag makes only when it is hung.
        if (h->ptPending.size() >= 256) {
            h->ptPending.pop_front();
        }
        h->ptPending.push_back(POINT{h->rcWindow.left, h->rcWindow.top});
        AfxWindowRoute().PlaceTopLevel(h, h->rcWindow.left, h->rcWindow.top, cx, cy);
    } else {
        const RECT in = h->hParent ? h->hParent->rcInsets : RECT{};
        w->setGeometry(in.left + h->rcWindow.left, in.top + h->rcWindow.top, cx, cy);
    }
    h->bInSetWindowPos = false;
}

namespace {

// A shaped window moves unmapped, or with an empty shape, when moving it in place would make
// the server repaint what it leaves rectangle by rectangle.
void SendPlace(HWND h) {
    const QWidget* w = h->pWidget;
    if (w == nullptr ||
        (h->IsTopLevel() && w->pos() == QPoint(h->rcWindow.left, h->rcWindow.top))) {
        return;  // sent already, with a change of size
    }
    AfxWindowRoute().MoveWindow(h, [h] { AfxApplyGeometry(h); });
}

}  // namespace

void AfxFollowSystemMove(HWND h, POINT pt) {
    auto& pending = h->ptPending;
    const auto it = std::find_if(pending.begin(), pending.end(),
                                 [pt](const POINT& p) { return p.x == pt.x && p.y == pt.y; });
    if (it != pending.end()) {
        pending.erase(pending.begin(), it + 1);
        return;
    }
    pending.clear();
    const LONG dx = pt.x - h->rcWindow.left, dy = pt.y - h->rcWindow.top;
    if (dx == 0 && dy == 0) {
        return;
    }
    const LONG w = h->Width(), ht = h->Height();
    h->rcWindow = RECT{pt.x, pt.y, pt.x + w, pt.y + ht};
    if (h->kind != WndKind::Dialog) {
        return;
    }
    // Copied first: a move may run code that changes the list.
    const std::vector<HWND> owned = h->owned;
    for (HWND hPopup : owned) {
        if (CWnd* pPopup = CWnd::FromHandle(hPopup)) {
            pPopup->SetWindowPos(nullptr, hPopup->rcWindow.left + dx, hPopup->rcWindow.top + dy, 0,
                                 0, SWP_NOSIZE | SWP_NOZORDER);
        }
    }
}

QWidget* AfxGetWidget(const CWnd* pWnd) {
    return pWnd && pWnd->m_hWnd ? pWnd->m_hWnd->pWidget : nullptr;
}

// ---- CWnd ----

CWnd::CWnd() = default;

CWnd::~CWnd() {
    if (m_hWnd != nullptr) {
        HWND h = m_hWnd;
        // A subclassing object leaves its control to the control's own object.
        if (h->pPermanent && h->pPermanent.get() != this) {
            h->pWnd = h->pPermanent.get();
            m_hWnd = nullptr;
        } else {
            AfxDestroyWindowImpl(h);
        }
    }
    if (CWinApp* pApp = AfxGetApp(); pApp && pApp->m_pMainWnd == this) {
        pApp->m_pMainWnd = nullptr;
    }
}

CWnd* CWnd::FromHandle(HWND hWnd) {
    return hWnd ? hWnd->pWnd : nullptr;
}

BOOL CWnd::CreateEx(DWORD dwExStyle, const char* lpszClassName, const char* lpszWindowName,
                    DWORD dwStyle, int x, int y, int nWidth, int nHeight, HWND hWndParent,
                    UINT /*nIDorHMenu*/, void* /*lpParam*/) {
    if (m_hWnd != nullptr || !(dwStyle & WS_POPUP)) {
        return FALSE;
    }
    std::shared_ptr<const WndClassInfo> pClass = AfxFindWndClass(lpszClassName);
    if (pClass == nullptr) {
        return FALSE;
    }
    HWND h = AfxCreateWindowImpl(WndKind::Popup, this, hWndParent);
    h->pClass = pClass;
    h->dwStyle = dwStyle;
    h->dwExStyle = dwExStyle;
    h->sText = lpszWindowName ? lpszWindowName : "";
    auto dflt = [](int v) { return v == CW_USEDEFAULT ? 0 : v; };
    const int cx = std::max(0, dflt(nWidth)), cy = std::max(0, dflt(nHeight));
    h->rcWindow = RECT{dflt(x), dflt(y), dflt(x) + cx, dflt(y) + cy};
    QWidget* w = h->pWidget;
    w->setWindowTitle(QString::fromUtf8(h->sText.c_str()));
    if (pClass->hCursor != nullptr) {
        const CursorResource& c = *pClass->hCursor;
        w->setCursor(
            QCursor(QPixmap::fromImage(AfxPixelArtImage(c.art)), c.ptHotSpot.x, c.ptHotSpot.y));
    }
    if (pClass->hbrBackground == nullptr) {
        w->setAttribute(Qt::WA_OpaquePaintEvent);
        w->setAttribute(Qt::WA_NoSystemBackground);
    }
    w->setFocusPolicy(Qt::NoFocus);
    w->setEnabled(!(dwStyle & WS_DISABLED));
    AfxApplyGeometry(h);
    AfxWindowRoute().PrepareWindow(w);
    if (dwStyle & WS_VISIBLE) {
        w->show();
    }
    AfxApplyWindowShape(h);
    if (h->hOwner != nullptr) {
        AfxWindowRoute().AttachPopup(h);
    }
    return TRUE;
}

BOOL CWnd::DestroyWindow() {
    if (m_hWnd == nullptr) {
        return FALSE;
    }
    AfxDestroyWindowImpl(m_hWnd);
    return TRUE;
}

BOOL CWnd::SubclassDlgItem(UINT nID, CWnd* pParent) {
    if (pParent == nullptr || pParent->m_hWnd == nullptr || m_hWnd != nullptr) {
        return FALSE;
    }
    for (HWND h : pParent->m_hWnd->children) {
        if (h->nID == nID) {
            h->pWnd = this;
            m_hWnd = h;
            if (h->pWidget) {
                h->pWidget->update();
            }
            return TRUE;
        }
    }
    return FALSE;
}

CWnd* CWnd::GetDlgItem(int nID) const {
    if (m_hWnd == nullptr) {
        return nullptr;
    }
    for (HWND h : m_hWnd->children) {
        if (h->nID == UINT(nID)) {
            return h->pWnd;
        }
    }
    return nullptr;
}

CWnd* CWnd::GetParent() const {
    if (m_hWnd == nullptr) {
        return nullptr;
    }
    return FromHandle(m_hWnd->IsTopLevel() ? m_hWnd->hOwner : m_hWnd->hParent);
}

BOOL CWnd::SetWindowPos(const CWnd* /*pWndInsertAfter*/, int x, int y, int cx, int cy,
                        UINT nFlags) {
    HWND h = m_hWnd;
    if (h == nullptr) {
        return FALSE;
    }
    const bool bWasEmpty = h->Width() <= 0 || h->Height() <= 0;
    const RECT rcOld = h->rcWindow;
    RECT rc = h->rcWindow;
    if (!(nFlags & SWP_NOMOVE)) {
        const LONG w = rc.right - rc.left, ht = rc.bottom - rc.top;
        rc = RECT{x, y, x + w, y + ht};
    }
    if (!(nFlags & SWP_NOSIZE)) {
        rc.right = rc.left + std::max(0, cx);
        rc.bottom = rc.top + std::max(0, cy);
    }
    // Stacking order stays: an owned popup is always in front of its owner. Activation is
    // not taken from the dialog, which keeps the keyboard.
    h->rcWindow = rc;
    const bool bEmpty = h->Width() <= 0 || h->Height() <= 0;
    const bool bResized =
        rcOld.right - rcOld.left != h->Width() || rcOld.bottom - rcOld.top != h->Height();
    // A shape sent as a mask is as large as the window; an empty window has an empty shape.
    const bool bShape = bEmpty != bWasEmpty || (bResized && h->hRgn);
    // A window that grows out of nothing is shown by the resize itself: its shape goes first,
    // or the server shows it for a moment with the empty one.
    const bool bShapeFirst = bShape && bWasEmpty;
    if (bShapeFirst) {
        AfxApplyWindowShape(h);
    }
    const bool bMoveOnly = (rc.left != rcOld.left || rc.top != rcOld.top) &&
                           rc.right - rc.left == rcOld.right - rcOld.left &&
                           rc.bottom - rc.top == rcOld.bottom - rcOld.top;
    if (bMoveOnly && h->IsTopLevel()) {
        DragShapeBeforeMove(h);
        AfxWindowRoute().BatchMove(h, SendPlace);
    } else if (bMoveOnly) {
        SendPlace(h);
    } else {
        AfxApplyGeometry(h);
    }
    if (bShape && !bShapeFirst) {
        AfxApplyWindowShape(h);
    }
    return TRUE;
}

void CWnd::GetWindowRect(RECT* lpRect) const {
    if (m_hWnd == nullptr) {
        *lpRect = RECT{};
        return;
    }
    RECT rc = m_hWnd->rcWindow;
    if (!m_hWnd->IsTopLevel() && m_hWnd->hParent) {
        const POINT o = m_hWnd->hParent->ClientOrigin();
        rc = RECT{rc.left + o.x, rc.top + o.y, rc.right + o.x, rc.bottom + o.y};
    }
    *lpRect = rc;
}

void CWnd::GetClientRect(RECT* lpRect) const {
    *lpRect = m_hWnd ? RECT(m_hWnd->ClientRect()) : RECT{};
}

void CWnd::InvalidateRect(const RECT* lpRect, BOOL /*bErase*/) {
    if (m_hWnd == nullptr || m_hWnd->pWidget == nullptr) {
        return;
    }
    if (lpRect == nullptr) {
        m_hWnd->pWidget->update();
    } else {
        m_hWnd->pWidget->update(QRect(lpRect->left + m_hWnd->rcInsets.left,
                                      lpRect->top + m_hWnd->rcInsets.top,
                                      lpRect->right - lpRect->left, lpRect->bottom - lpRect->top));
    }
}

BOOL CWnd::EnableWindow(BOOL bEnable) {
    if (m_hWnd == nullptr || m_hWnd->pWidget == nullptr) {
        return FALSE;
    }
    const BOOL bWasDisabled = !m_hWnd->pWidget->isEnabled();
    m_hWnd->pWidget->setEnabled(bEnable != FALSE);
    if (bEnable) {
        m_hWnd->dwStyle &= ~WS_DISABLED;
    } else {
        m_hWnd->dwStyle |= WS_DISABLED;
    }
    return bWasDisabled;
}

BOOL CWnd::IsWindowEnabled() const {
    return m_hWnd && m_hWnd->pWidget && m_hWnd->pWidget->isEnabled();
}

void CWnd::SetWindowText(const char* lpszString) {
    SendMessage(WM_SETTEXT, 0, reinterpret_cast<LPARAM>(lpszString));
}

void CWnd::GetWindowText(CString& rString) const {
    rString = m_hWnd ? CString(m_hWnd->sText) : CString();
}

int CWnd::SetWindowRgn(HRGN hRgn, BOOL bRedraw) {
    if (m_hWnd == nullptr) {
        return 0;
    }
    DragShapeForget(m_hWnd);
    m_hWnd->hRgn = std::move(hRgn);
    AfxApplyWindowShape(m_hWnd);
    if (bRedraw && m_hWnd->pWidget) {
        m_hWnd->pWidget->update();
    }
    return 1;
}

int CWnd::GetWindowRgn(const HRGN& hRgn) const {
    if (m_hWnd == nullptr || !m_hWnd->hRgn || !hRgn) {
        return ERROR;
    }
    return CombineRgn(hRgn, m_hWnd->hRgn, nullptr, RGN_COPY);
}

BOOL CWnd::StartSystemMove() {
    return m_hWnd != nullptr && m_hWnd->IsTopLevel() && AfxWindowRoute().StartSystemMove(m_hWnd);
}

CWnd* CWnd::SetCapture() {
    CWnd* pOld = GetCapture();
    if (m_hWnd == nullptr) {
        return pOld;
    }
    HWND& hCapture = AfxWindowState().m_hCapture;
    if (hCapture && hCapture != m_hWnd && hCapture->pWidget && !AfxIsOffscreen()) {
        hCapture->pWidget->releaseMouse();
    }
    hCapture = m_hWnd;
    // X11 then keeps sending the pointer's reports here after the button is released.
    if (QWidget* w = m_hWnd->pWidget; w && w->isVisible() && !AfxIsOffscreen()) {
        w->grabMouse();
    }
    return pOld;
}

CWnd* CWnd::GetCapture() {
    return FromHandle(AfxWindowState().m_hCapture);
}

BOOL ReleaseCapture() {
    HWND& hCapture = AfxWindowState().m_hCapture;
    if (hCapture != nullptr) {
        if (QWidget* w = hCapture->pWidget; w && !AfxIsOffscreen()) {
            w->releaseMouse();
        }
        hCapture = nullptr;
    }
    return TRUE;
}

BOOL GetCursorPos(POINT* lpPoint) {
    if (!AfxWindowRoute().ReadsPointer()) {
        *lpPoint = AfxWindowState().m_ptPointer;
        return TRUE;
    }
    const QPoint p = QCursor::pos();
    *lpPoint = POINT{p.x(), p.y()};
    return TRUE;
}
