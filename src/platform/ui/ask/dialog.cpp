/*
 * Turns a dialog template into a live window and runs it until a result is stored. Create sizes
 * the frame, makes the controls and sends WM_INITDIALOG, which the message map leads to
 * OnInitDialog. DoModal adds a nested event loop around that, and EndDialog ties the two together:
 * it records the result in m_nModalResult and stops the loop if one is running. A result of -1
 * stands for "not ended", so Create resets it first.
 */
#include "platform/ui/ask/dialog.h"

#include <QEventLoop>
#include <QGuiApplication>
#include <QScreen>

#include "platform/gdi/message_box.h"
#include "platform/ui/window/qt_access.h"
#include "platform/ui/window/win_app.h"
#include "platform/ui/window/wnd_impl.h"

namespace {

// a * b / c rounded to the nearest integer, halves away from zero, as the platform's MulDiv
// does; c is positive.
int MulDiv(int a, int b, int c) {
    // The product is formed in 64 bits so that it cannot overflow before the division. Adding or
    // subtracting half of c rounds: 7 * 6 / 4 gives (42 + 2) / 4 = 11, and -7 * 6 / 4 gives -11.
    const std::int64_t n = std::int64_t(a) * b;
    return int(n >= 0 ? (n + c / 2) / c : (n - c / 2) / c);
}

}  // namespace

BEGIN_MESSAGE_MAP(CDialog, CWnd)
ON_MESSAGE(WM_INITDIALOG, HandleInitDialog)
ON_COMMAND(IDOK, OnOK)
ON_COMMAND(IDCANCEL, OnCancel)
END_MESSAGE_MAP()

CDialog::CDialog(UINT nIDTemplate, CWnd* pParentWnd)
    : m_nIDHelp(nIDTemplate), m_pParentWnd(pParentWnd) {}

CDialog::~CDialog() = default;

CRect CDialog::MapDialogRect(const RECT& rc) const {
    // One horizontal unit is a quarter of the base width and one vertical unit an eighth of the
    // base height. With a base of 6 x 13, 50 units across become 75 pixels and 14 units down
    // become 23. Before the window exists the base of 4 x 8 returns the rectangle unchanged.
    SIZE base{4, 8};
    if (m_hWnd && m_hWnd->pWidget) {
        base = AfxGetDialogBaseUnits(m_hWnd->pWidget->font());
    }
    return CRect(MulDiv(rc.left, base.cx, 4), MulDiv(rc.top, base.cy, 8),
                 MulDiv(rc.right, base.cx, 4), MulDiv(rc.bottom, base.cy, 8));
}

BOOL CDialog::Create() {
    const DialogTemplate* t = FindDialogTemplate(AfxGetInstanceHandle(), m_nIDHelp);
    // A second call while the window exists also fails, and leaves that window as it is.
    if (t == nullptr || m_hWnd != nullptr) {
        return FALSE;
    }
    m_nModalResult = -1;
    HWND h =
        AfxCreateWindowImpl(WndKind::Dialog, this, m_pParentWnd ? m_pParentWnd->m_hWnd : nullptr);
    h->dwStyle = t->dwStyle;
    h->dwExStyle = t->dwExStyle;
    h->sText = t->pszCaption ? t->pszCaption : "";
    if (t->dwStyle & WS_CAPTION) {
        h->rcInsets = RECT{AFX_CXFRAME, AFX_CXFRAME + AFX_CYCAPTION, AFX_CXFRAME, AFX_CXFRAME};
    }
    QWidget* w = h->pWidget;
    // The font has to be set before MapDialogRect is called below, since the base units are
    // measured from the widget's font.
    w->setFont(AfxMakeDialogFont(t->pszFont, t->wPointSize));
    w->setWindowTitle(QString::fromUtf8(h->sText.c_str()));

    // The template's size is that of the client area, so the frame and caption insets are added to
    // it to get the window's size.
    const CRect rcClient = MapDialogRect(RECT{t->x, t->y, t->x + t->cx, t->y + t->cy});
    const int cx = rcClient.Width() + h->rcInsets.left + h->rcInsets.right;
    const int cy = rcClient.Height() + h->rcInsets.top + h->rcInsets.bottom;
    int x = rcClient.left, y = rcClient.top;
    if (t->dwStyle & DS_CENTER) {
        if (QScreen* s = QGuiApplication::primaryScreen()) {
            const QRect work = s->availableGeometry();
            // Centres the whole window, frame included: in a work area 1920 wide starting at 0, a
            // window 400 wide gets x = 760. Without a primary screen the template's position
            // stays.
            x = work.left() + (work.width() - cx) / 2;
            y = work.top() + (work.height() - cy) / 2;
        }
    }
    h->rcWindow = RECT{x, y, x + cx, y + cy};
    AfxApplyGeometry(h);

    QWidget* pPrevTab = nullptr;
    for (std::size_t i = 0; i < t->nItems; ++i) {
        const DialogItemTemplate& item = t->pItems[i];
        const bool bButton = std::string_view(item.pszClass) == "button";
        // Every class other than "button" becomes a static control. The controls get no CWnd of
        // their own and hang below the dialog's window h.
        HWND hc = AfxCreateWindowImpl(bButton ? WndKind::Button : WndKind::Static, nullptr, h);
        hc->nID = item.id;
        hc->dwStyle = item.dwStyle;
        hc->dwExStyle = item.dwExStyle;
        hc->sText = item.pszText ? item.pszText : "";
        if (item.dwExStyle & WS_EX_CLIENTEDGE) {
            hc->rcInsets = RECT{2, 2, 2, 2};
        }
        hc->rcWindow = MapDialogRect(RECT{item.x, item.y, item.x + item.cx, item.y + item.cy});
        QWidget* c = hc->pWidget;
        if (auto* b = qobject_cast<QPushButton*>(c)) {
            b->setText(QString::fromUtf8(hc->sText.c_str()));
        }
        // A static control without the notify style takes no mouse input: its owner does.
        if (!bButton) {
            c->setAttribute(Qt::WA_TransparentForMouseEvents);
        }
        c->setFocusPolicy((item.dwStyle & WS_TABSTOP) ? Qt::StrongFocus : Qt::NoFocus);
        c->setEnabled(!(item.dwStyle & WS_DISABLED));
        c->setVisible((item.dwStyle & WS_VISIBLE) != 0);
        AfxApplyGeometry(hc);
        if (item.dwStyle & WS_TABSTOP) {
            if (pPrevTab) {
                QWidget::setTabOrder(pPrevTab, c);
            }
            pPrevTab = c;
        }
    }

    // Sent only now because OnInitDialog may need the controls. It may also destroy the window, so
    // m_hWnd is tested again before w and h are used.
    const BOOL bSetFocus = BOOL(SendMessage(WM_INITDIALOG, 0, 0));
    if (m_hWnd == nullptr) {
        return FALSE;
    }
    w->show();
    w->activateWindow();
    // FALSE from OnInitDialog keeps the focus where the handler put it; otherwise the first
    // enabled tab stop in template order gets it.
    if (bSetFocus) {
        for (HWND hc : h->children) {
            if ((hc->dwStyle & WS_TABSTOP) && hc->pWidget->isEnabled()) {
                hc->pWidget->setFocus(Qt::TabFocusReason);
                break;
            }
        }
    }
    return TRUE;
}

INT_PTR CDialog::DoModal() {
    if (!Create()) {
        return -1;
    }
    // OnInitDialog may already have called EndDialog. No loop was running for it to stop, so
    // starting one here would wait for an end that has already happened.
    if (m_nModalResult == -1) {
        QEventLoop loop;
        m_pLoop = &loop;
        m_bInModalLoop = true;
        loop.exec(QEventLoop::DialogExec);
        m_bInModalLoop = false;
        // The loop lives on this stack frame, so the pointer is cleared before the frame's block
        // ends and a later EndDialog cannot reach it.
        m_pLoop = nullptr;
    }
    DestroyWindow();
    return m_nModalResult;
}

void CDialog::EndDialog(int nResult) {
    m_nModalResult = nResult;
    // The window stays until DoModal destroys it. Without a loop only the result is recorded, for
    // callers of Create to read through GetEndResult.
    if (m_pLoop) {
        static_cast<QEventLoop*>(m_pLoop)->exit(0);
    }
}

BOOL CDialog::OnInitDialog() {
    return TRUE;
}

LRESULT CDialog::HandleInitDialog(WPARAM, LPARAM) {
    return OnInitDialog();
}

void CDialog::OnOK() {
    EndDialog(IDOK);
}

void CDialog::OnCancel() {
    EndDialog(IDCANCEL);
}
