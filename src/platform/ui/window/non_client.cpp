// The frame, caption, hit test and non-client button state of a window, computed from its
// record alone. Nothing here sends a message or touches a widget.
#include "platform/ui/window/non_client.h"

#include <QFont>
#include <QPainter>

#include "platform/ui/resources/resource_images.h"
#include "platform/ui/window/qt_access.h"
#include "platform/ui/window/wnd_impl.h"

namespace {

// Whether a client point is inside the window's rectangle and its region.
bool PtInWindowShape(const WndImpl& w, POINT pt) {
    // The rectangle is tested first, so a region reaching past the client area adds nothing. A
    // region on a window that is not a popup is ignored here.
    if (!w.ClientRect().PtInRect(pt)) {
        return false;
    }
    return !w.hRgn || w.kind != WndKind::Popup || PtInRegion(w.hRgn, pt.x, pt.y);
}

// The one-pixel sides of rc: top and left in one colour, bottom and right in the other, which
// make the raised and sunken edges of frames and buttons.
void DrawEdge(QPainter& p, const QRect& rc, COLORREF crTopLeft, COLORREF crBottomRight) {
    // QRect's right() and bottom() are the last pixels inside, so all four lines stay within rc.
    // The second colour is drawn last and so takes the top-right and bottom-left corners.
    p.setPen(ToQColor(crTopLeft));
    p.drawLine(rc.topLeft(), rc.topRight());
    p.drawLine(rc.topLeft(), rc.bottomLeft());
    p.setPen(ToQColor(crBottomRight));
    p.drawLine(rc.bottomLeft(), rc.bottomRight());
    p.drawLine(rc.topRight(), rc.bottomRight());
}

}  // namespace

QRect CaptionRect(const WndImpl& w) {
    // For a window 200 wide this spans x 3 to 196 and y 3 to 20, both ends included.
    return QRect(AFX_CXFRAME, AFX_CXFRAME, w.Width() - 2 * AFX_CXFRAME, AFX_CYCAPTION);
}

QRect CloseBoxRect(const WndImpl& w) {
    const QRect rc = CaptionRect(w);
    // right() is the last column inside the caption: with it at 196 the box covers 179 to 194,
    // leaving two columns free. Its 14 rows likewise leave two above and two below in the 18-row
    // caption.
    return QRect(rc.right() - 2 - 15, rc.top() + 2, 16, 14);
}

QRect SysMenuRect(const WndImpl& w) {
    const QRect rc = CaptionRect(w);
    return QRect(rc.left(), rc.top(), 2 + 16 + 2, rc.height());
}

UINT DefaultHitTest(const WndImpl& w, POINT ptScreen) {
    POINT ptWindow;
    // A control's rcWindow is relative to its parent, so its window origin is found from the
    // client origin, stepping back by the insets.
    if (!w.IsTopLevel()) {
        const POINT o = w.ClientOrigin();
        ptWindow = POINT{ptScreen.x - o.x + w.rcInsets.left, ptScreen.y - o.y + w.rcInsets.top};
    } else {
        ptWindow = POINT{ptScreen.x - w.rcWindow.left, ptScreen.y - w.rcWindow.top};
    }
    const QPoint q(ptWindow.x, ptWindow.y);
    const POINT ptClient{ptWindow.x - w.rcInsets.left, ptWindow.y - w.rcInsets.top};
    if (w.kind == WndKind::Dialog) {
        // This must come first: the last return of this branch calls everything left over
        // HTBORDER, which would include points outside the window.
        if (!QRect(0, 0, w.Width(), w.Height()).contains(q)) {
            return HTNOWHERE;
        }
        if (CaptionRect(w).contains(q)) {
            // In a caption so narrow that the two boxes overlap, the close box wins.
            if (CloseBoxRect(w).contains(q)) {
                return HTCLOSE;
            }
            if (SysMenuRect(w).contains(q)) {
                return HTSYSMENU;
            }
            return HTCAPTION;
        }
        return w.ClientRect().PtInRect(ptClient) ? HTCLIENT : HTBORDER;
    }
    // The sunken edge of such a window lies outside its client area wherever the insets cover it,
    // and there the result is HTNOWHERE.
    return PtInWindowShape(w, ptClient) ? HTCLIENT : HTNOWHERE;
}

void PaintNonClient(const WndImpl& w, QPainter& p, bool bActive, const QFont& font) {
    const int cx = w.Width(), cy = w.Height();
    if (w.kind == WndKind::Dialog) {
        p.fillRect(QRect(0, 0, cx, cy), ToQColor(kBtnFace));
        // The two edges take the outer two pixels of the three-pixel frame; the third keeps the
        // face colour from the fill.
        DrawEdge(p, QRect(1, 1, cx - 2, cy - 2), kBtnHighlight, kBtnShadow);
        DrawEdge(p, QRect(0, 0, cx, cy), kBtnFace, RGB(0, 0, 0));
        // The caption shows whether the dialog is the active window, so that two windows never
        // both look active.
        const QRect rcCaption = CaptionRect(w);
        p.fillRect(rcCaption, ToQColor(bActive ? kActiveCaption : kInactiveCaption));
        // Text starts 2 pixels into the caption, or 20 with an icon, whose 16 columns begin at 1.
        int xText = rcCaption.left() + 2;
        if (w.hIconSmall != nullptr) {
            p.drawImage(QRect(rcCaption.left() + 1, rcCaption.top() + 1, 16, 16),
                        AfxPixelArtImage(w.hIconSmall->small));
            xText += 18;
        }
        QFont bold = font;
        bold.setBold(true);
        p.setFont(bold);
        p.setPen(ToQColor(bActive ? kCaptionText : kInactiveCaptionText));
        const QRect rcClose = CloseBoxRect(w);
        // The width stops the title short of the close box; drawText clips what does not fit.
        p.drawText(QRect(xText, rcCaption.top(), rcClose.left() - xText - 2, rcCaption.height()),
                   Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                   QString::fromUtf8(w.sText.c_str()));
        p.fillRect(rcClose, ToQColor(kBtnFace));
        DrawEdge(p, rcClose, kBtnHighlight, RGB(0, 0, 0));
        p.setPen(Qt::black);
        const QPoint c = rcClose.center();
        p.drawLine(c.x() - 3, c.y() - 3, c.x() + 3, c.y() + 3);
        p.drawLine(c.x() - 3, c.y() + 3, c.x() + 3, c.y() - 3);
    } else if (w.dwExStyle & WS_EX_CLIENTEDGE) {
        DrawEdge(p, QRect(0, 0, cx, cy), kBtnShadow, kBtnHighlight);
        DrawEdge(p, QRect(1, 1, cx - 2, cy - 2), RGB(0, 0, 0), kBtnFace);
    }
}

void NonClientState::Press(UINT nHit, POINT ptScreen) {
    if (nHit == HTCLOSE) {
        m_bClosePressed = true;
    } else if (nHit == HTCAPTION) {
        m_bMoving = true;
        m_ptMove = ptScreen;
    }
}

bool NonClientState::Release(UINT nHit) {
    // The armed state is read before it is cleared, so a release elsewhere returns false and still
    // disarms. A move is not ended here; that takes EndMove.
    const bool bClose = m_bClosePressed && nHit == HTCLOSE;
    m_bClosePressed = false;
    return bClose;
}

SIZE NonClientState::Follow(POINT ptScreen) {
    // Each call measures from the previous one: after a press at (100, 50), calls at (104, 50) and
    // (110, 53) return (4, 0) and (6, 3).
    const SIZE d{ptScreen.x - m_ptMove.x, ptScreen.y - m_ptMove.y};
    m_ptMove = ptScreen;
    return d;
}
