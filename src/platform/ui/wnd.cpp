/*
 * Gives Win32-style windows a body on Qt widgets. A Qt event enters through a widget, becomes a
 * message in AfxCallWndProc, passes to the attached object's WindowProc and its message tables,
 * and falls back to AfxDefWindowProc when no table entry takes it. WndImpl holds the window's
 * rectangle, text and region; the widget is brought in line by AfxApplyGeometry and ApplyShape
 * after these change. The message in progress, the capture, the mouse buttons, the current paint
 * and the window classes are shared globals without locks, so the code belongs on Qt's GUI thread.
 * Handlers may destroy windows while a message is running, which decides much of the order in the
 * creation and destruction code.
 */
#include "platform/ui/wnd.h"

#include <QCoreApplication>
#include <QCursor>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QRegion>
#include <algorithm>
#include <cstdio>
#include <new>

#include "platform/gdi/message_box.h"
#include "platform/ui/app.h"
#include "platform/ui/menu.h"
#include "platform/ui/prompts.h"
#include "platform/ui/qt_access.h"
#include "platform/ui/shape_window.h"
#include "platform/ui/system_menu.h"
#include "platform/ui/wnd_impl.h"

namespace {

// The arguments of the message being handled, kept so that CWnd::Default can repeat them without
// the handler passing them on.
struct CurrentMessage {
    UINT nMsg = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
};
CurrentMessage g_msgCur;
// Counts the AfxCallWndProc calls now on the stack. Above zero, a widget being destroyed may still
// be in use further up, so its deletion is deferred.
int g_nDispatchDepth = 0;
// The window that receives the mouse messages wherever the pointer is, or null. Destroying that
// window releases the capture first, so the handle does not dangle.
HWND g_hCapture = nullptr;
// The buttons held as of the latest mouse event that DispatchMouse saw; GetKeyState answers from
// this and not from the live hardware state.
Qt::MouseButtons g_buttons;
// The surface of the WM_PAINT being handled, null outside a paint. It points at a local of
// paintEvent, so it must not be kept beyond the handler.
PaintSurface* g_pPaint = nullptr;
// Each entry sits in its own heap block, so the class pointers held by windows and the name
// pointers handed to callers survive when the vector grows.
std::vector<std::unique_ptr<WndClassInfo>> g_classes;

constexpr WPARAM MK_LBUTTON = 0x0001;
constexpr WPARAM MK_RBUTTON = 0x0002;
// On platforms without X11 shapes a region becomes a widget mask only up to this size: a
// mask is sent whole, and very large ones cost more than they show.
constexpr std::size_t kMaxMaskRects = 65536;

QEvent::Type AfxMessageType() {
    // The static makes registration happen once. Registering again would give another number, and
    // DeliverMessage would no longer recognise events made with the first.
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
    // Filled in by DeliverMessage and read by SendMessage after sendEvent returns. It stays 0 if
    // the event is not delivered to a window's widget.
    LRESULT lResult = 0;
};

// Runs a message that SendMessage delivered as an event; false for any other event.
bool DeliverMessage(HWND hWnd, QEvent* e) {
    // The type check comes before the cast because the cast itself checks nothing; the registered
    // number is what identifies the class.
    if (e->type() != AfxMessageType())
        return false;
    auto* m = static_cast<AfxMessageEvent*>(e);
    m->lResult = AfxCallWndProc(hWnd, m->nMsg, m->wParam, m->lParam);
    return true;
}

bool IsXcb() {
    return QGuiApplication::platformName() == QLatin1String("xcb");
}
bool IsOffscreen() {
    return QGuiApplication::platformName() == QLatin1String("offscreen");
}

// A COLORREF keeps red in its lowest byte, while Qt's packed colour keeps blue there, so the
// channels are taken apart instead of passing the number through.
QColor ToQColor(COLORREF cr) {
    return QColor(GetRValue(cr), GetGValue(cr), GetBValue(cr));
}

constexpr COLORREF kBtnFace = RGB(0xC0, 0xC0, 0xC0);
constexpr COLORREF kBtnShadow = RGB(0x80, 0x80, 0x80);
constexpr COLORREF kBtnHighlight = RGB(0xFF, 0xFF, 0xFF);
constexpr COLORREF kActiveCaption = RGB(0x00, 0x00, 0x80);
constexpr COLORREF kCaptionText = RGB(0xFF, 0xFF, 0xFF);
constexpr COLORREF kInactiveCaption = RGB(0x80, 0x80, 0x80);
constexpr COLORREF kInactiveCaptionText = RGB(0xC0, 0xC0, 0xC0);

// Caption geometry of a dialog, in window coordinates.
QRect CaptionRect(HWND h) {
    // The frame is taken off both sides, so a dialog narrower than two frames gives an empty or
    // negative width, in which no point can hit.
    return QRect(AFX_CXFRAME, AFX_CXFRAME, h->Width() - 2 * AFX_CXFRAME, AFX_CYCAPTION);
}
QRect CloseBoxRect(HWND h) {
    const QRect rc = CaptionRect(h);
    // QRect::right() is the last column inside the rectangle, not one past it. With a caption
    // covering columns 10 to 109, the box starts at 109 - 2 - 15 = 92 and covers 92 to 107,
    // leaving two columns free on the right.
    return QRect(rc.right() - 2 - 15, rc.top() + 2, 16, 14);
}
QRect SysMenuRect(HWND h) {
    const QRect rc = CaptionRect(h);
    // The hit area is the 16-pixel icon with two columns on either side, over the full caption
    // height, so it is larger than the icon drawn by PaintNonClient.
    return QRect(rc.left(), rc.top(), 2 + 16 + 2, rc.height());
}

// Puts the region of a top-level window on screen. The X11 shape gets the first try; when
// ShapeWindowApply declines, the region becomes a widget mask. It reads rcWindow and hRgn, so both
// must be up to date before the call.
void ApplyShape(HWND h) {
    QWidget* w = h->pWidget;
    if (w == nullptr || !h->IsTopLevel())
        return;
    const bool bEmpty = h->Width() <= 0 || h->Height() <= 0;
    if (ShapeWindowApply(h))
        return;
    // The offscreen platform shows nothing and keeps no mask; the layer keeps the region.
    if (IsOffscreen())
        return;
    // No region and a real area means the whole window shows. An empty window must not stop here:
    // its widget is still 1 x 1 and has to be masked away below.
    if (!h->hRgn && !bEmpty) {
        w->clearMask();
        return;
    }
    // Reached without a region when the window is empty; the empty span then leads to the mask
    // that shows nothing.
    const auto rects = h->hRgn ? GetRegionRects(h->hRgn) : std::span<const RECT>();
    if (rects.size() > kMaxMaskRects) {
        w->clearMask();
        return;
    }
    std::vector<QRect> qrects;
    qrects.reserve(rects.size());
    for (const RECT& rc : rects)
        qrects.emplace_back(rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top);
    QRegion region;
    // setRects takes the rectangles as they stand and expects them in order, top to bottom and
    // then left to right, without overlap, so the sequence from GetRegionRects is passed on
    // unchanged.
    region.setRects(qrects.data(), int(qrects.size()));
    // An empty QRegion would mean "no mask": show nothing with a pixel outside the window.
    w->setMask(region.isEmpty() || bEmpty ? QRegion(-1, -1, 1, 1) : region);
}

// Whether a client point is inside the window's rectangle and its region.
bool PtInWindowShape(HWND h, POINT pt) {
    if (!h->ClientRect().PtInRect(pt))
        return false;
    // The region counts for popups alone; a dialog or control is hit anywhere in its client
    // rectangle. The client point is used directly as a region point.
    return !h->hRgn || h->kind != WndKind::Popup || PtInRegion(h->hRgn, pt.x, pt.y);
}

// Answers WM_NCHITTEST for a screen point: it is first turned into window coordinates, with (0, 0)
// at the outer corner, and then matched against the parts of the window.
UINT DefaultHitTest(HWND h, POINT ptScreen) {
    const POINT origin{h->rcWindow.left, h->rcWindow.top};
    POINT ptWindow{ptScreen.x, ptScreen.y};
    if (!h->IsTopLevel()) {
        const POINT o = h->ClientOrigin();
        // ClientOrigin already includes the insets, so they are added back to count from the outer
        // corner. With a client origin at x = 102 and a left inset of 2, screen x = 105 gives 105
        // - 102 + 2 = 5.
        ptWindow = POINT{ptScreen.x - o.x + h->rcInsets.left, ptScreen.y - o.y + h->rcInsets.top};
    } else {
        ptWindow = POINT{ptScreen.x - origin.x, ptScreen.y - origin.y};
    }
    const QPoint q(ptWindow.x, ptWindow.y);
    if (h->kind == WndKind::Dialog) {
        if (!QRect(0, 0, h->Width(), h->Height()).contains(q))
            return HTNOWHERE;
        if (CaptionRect(h).contains(q)) {
            // The close box and the icon lie inside the caption, so they are tested before the
            // answer falls to HTCAPTION; otherwise each press on them would start a move.
            if (CloseBoxRect(h).contains(q))
                return HTCLOSE;
            if (SysMenuRect(h).contains(q))
                return HTSYSMENU;
            return HTCAPTION;
        }
        // What is neither caption nor client area but still inside the dialog is reported as
        // border. AfxDefWindowProc does nothing with a press there.
        const POINT ptClient{ptWindow.x - h->rcInsets.left, ptWindow.y - h->rcInsets.top};
        return h->ClientRect().PtInRect(ptClient) ? HTCLIENT : HTBORDER;
    }
    const POINT ptClient{ptWindow.x - h->rcInsets.left, ptWindow.y - h->rcInsets.top};
    // Popups and controls have no caption parts. A point outside a popup's region gives HTNOWHERE,
    // and DispatchMouse then sends no mouse message for it.
    return PtInWindowShape(h, ptClient) ? HTCLIENT : HTNOWHERE;
}

// Paints the part outside the client area in window coordinates: frame and caption for a dialog, a
// sunken edge for another window with WS_EX_CLIENTEDGE, nothing for the rest.
void PaintNonClient(HWND h, QPainter& p) {
    const int w = h->Width(), ht = h->Height();
    if (h->kind == WndKind::Dialog) {
        // The whole dialog is filled first, and the edges and caption are drawn over it, so the
        // order of these steps decides what remains visible.
        p.fillRect(QRect(0, 0, w, ht), ToQColor(kBtnFace));
        p.setPen(ToQColor(kBtnHighlight));
        p.drawLine(1, 1, w - 2, 1);
        p.drawLine(1, 1, 1, ht - 2);
        p.setPen(ToQColor(kBtnShadow));
        p.drawLine(1, ht - 2, w - 2, ht - 2);
        p.drawLine(w - 2, 1, w - 2, ht - 2);
        p.setPen(Qt::black);
        p.drawLine(0, ht - 1, w - 1, ht - 1);
        p.drawLine(w - 1, 0, w - 1, ht - 1);
        // The caption shows whether the dialog is the active window, so that two windows never
        // both look active.
        const bool bActive = h->pWidget->isActiveWindow();
        const QRect rcCaption = CaptionRect(h);
        p.fillRect(rcCaption, ToQColor(bActive ? kActiveCaption : kInactiveCaption));
        // The text starts two pixels into the caption. With an icon, which covers offsets 1 to 16,
        // it moves to offset 20.
        int xText = rcCaption.left() + 2;
        if (h->hIconSmall != nullptr) {
            p.drawImage(QRect(rcCaption.left() + 1, rcCaption.top() + 1, 16, 16),
                        AfxPixelArtImage(h->hIconSmall->small));
            xText += 18;
        }
        QFont font = h->pWidget->font();
        font.setBold(true);
        p.setFont(font);
        p.setPen(ToQColor(bActive ? kCaptionText : kInactiveCaptionText));
        const QRect rcClose = CloseBoxRect(h);
        // The width ends two pixels before the close box, so a long title is cut off there and
        // does not run under the box.
        p.drawText(QRect(xText, rcCaption.top(), rcClose.left() - xText - 2, rcCaption.height()),
                   Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                   QString::fromUtf8(h->sText.c_str()));
        p.fillRect(rcClose, ToQColor(kBtnFace));
        p.setPen(ToQColor(kBtnHighlight));
        p.drawLine(rcClose.topLeft(), rcClose.topRight());
        p.drawLine(rcClose.topLeft(), rcClose.bottomLeft());
        p.setPen(Qt::black);
        p.drawLine(rcClose.bottomLeft(), rcClose.bottomRight());
        p.drawLine(rcClose.topRight(), rcClose.bottomRight());
        // The cross reaches three pixels each way from the centre. For a box over columns 92 to
        // 107 the integer centre is 99, so the cross covers columns 96 to 102.
        const QPoint c = rcClose.center();
        p.drawLine(c.x() - 3, c.y() - 3, c.x() + 3, c.y() + 3);
        p.drawLine(c.x() - 3, c.y() + 3, c.x() + 3, c.y() - 3);
    } else if (h->dwExStyle & WS_EX_CLIENTEDGE) {
        // Two nested one-pixel rings, dark at the top left and light at the bottom right, make the
        // edge look sunken. The later lines overwrite the corners they share with earlier ones.
        p.setPen(ToQColor(kBtnShadow));
        p.drawLine(0, 0, w - 1, 0);
        p.drawLine(0, 0, 0, ht - 1);
        p.setPen(ToQColor(kBtnHighlight));
        p.drawLine(0, ht - 1, w - 1, ht - 1);
        p.drawLine(w - 1, 0, w - 1, ht - 1);
        p.setPen(Qt::black);
        p.drawLine(1, 1, w - 2, 1);
        p.drawLine(1, 1, 1, ht - 2);
        p.setPen(ToQColor(kBtnFace));
        p.drawLine(1, ht - 2, w - 2, ht - 2);
        p.drawLine(w - 2, 1, w - 2, ht - 2);
    }
}

enum MouseAction { kPress, kRelease, kMove };

// Turns one Qt mouse event into a message. The order of the tests is the priority: the capture
// first, then a caption move in progress, then the hit test that chooses between client and
// non-client messages.
void DispatchMouse(HWND hFrom, QMouseEvent* e, MouseAction nAction) {
    if (hFrom == nullptr)
        return;
    // Stored before the return for other buttons, so GetKeyState is current even when the event
    // itself sends no message.
    g_buttons = e->buttons();
    const QPoint g = e->globalPosition().toPoint();
    const POINT ptScreen{g.x(), g.y()};
    UINT nClient = 0, nNonClient = 0;
    if (nAction == kMove) {
        nClient = WM_MOUSEMOVE;
        nNonClient = WM_NCMOUSEMOVE;
    } else if (e->button() == Qt::LeftButton) {
        nClient = nAction == kPress ? WM_LBUTTONDOWN : WM_LBUTTONUP;
        nNonClient = nAction == kPress ? WM_NCLBUTTONDOWN : WM_NCLBUTTONUP;
    } else if (e->button() == Qt::RightButton) {
        nClient = nAction == kPress ? WM_RBUTTONDOWN : WM_RBUTTONUP;
        nNonClient = nAction == kPress ? WM_NCRBUTTONDOWN : WM_NCRBUTTONUP;
    } else {
        return;
    }
    WPARAM keys = 0;
    // Qt's buttons() gives the state after the event: a left press includes MK_LBUTTON, and the
    // matching release no longer does.
    if (e->buttons() & Qt::LeftButton)
        keys |= MK_LBUTTON;
    if (e->buttons() & Qt::RightButton)
        keys |= MK_RBUTTON;

    // Under the capture every mouse message goes to the capturing window, in its client
    // coordinates, wherever the pointer is.
    if (g_hCapture != nullptr) {
        // The offsets are negative when the pointer is left of or above the capturing window. The
        // hit test is skipped, so a capturing window receives client messages even over its own
        // caption.
        const POINT o = g_hCapture->ClientOrigin();
        AfxCallWndProc(g_hCapture, nClient, keys, MAKELPARAM(ptScreen.x - o.x, ptScreen.y - o.y));
        return;
    }
    // The window system's own move by the caption.
    if (hFrom->bSysMoving) {
        // Moves by the distance since the last event and then remembers the new point, so the
        // steps add up. From 100 to 104 to 103 the window goes +4, then -1.
        if (nAction == kMove) {
            const int dx = ptScreen.x - hFrom->ptSysMove.x, dy = ptScreen.y - hFrom->ptSysMove.y;
            hFrom->ptSysMove = ptScreen;
            if (CWnd* p = CWnd::FromHandle(hFrom))
                p->SetWindowPos(nullptr, hFrom->rcWindow.left + dx, hFrom->rcWindow.top + dy, 0, 0,
                                SWP_NOSIZE | SWP_NOZORDER);
        } else if (nAction == kRelease) {
            hFrom->bSysMoving = false;
        }
        return;
    }
    // The hit test is sent as a message, so a class can answer through OnNcHitTest, for example to
    // make its client area act as a caption.
    const UINT nHit =
        UINT(AfxCallWndProc(hFrom, WM_NCHITTEST, 0, MAKELPARAM(ptScreen.x, ptScreen.y)));
    if (nHit == HTCLIENT) {
        // A release away from the close box cancels the press begun there. This is done before the
        // message is sent, because the handler may destroy the window.
        if (nAction == kRelease)
            hFrom->bClosePressed = false;
        const POINT o = hFrom->ClientOrigin();
        AfxCallWndProc(hFrom, nClient, keys, MAKELPARAM(ptScreen.x - o.x, ptScreen.y - o.y));
    } else if (nHit != HTNOWHERE && nHit != HTTRANSPARENT) {
        // The helper is given the hit code, place and time of the press and returns the message to
        // send in place of the plain button-down.
        if (nNonClient == WM_NCLBUTTONDOWN)
            nNonClient = AfxNonClientLeftPress(hFrom, nHit, ptScreen, e->timestamp());
        AfxCallWndProc(hFrom, nNonClient, nHit, MAKELPARAM(ptScreen.x, ptScreen.y));
    } else if (nAction == kRelease) {
        hFrom->bClosePressed = false;
    }
}

}  // namespace

// ---- windows ----

POINT WndImpl::ClientOrigin() const {
    // A top-level rectangle is already in screen coordinates. A control's is relative to its
    // parent's client area, so the parent's origin is worked out recursively and added.
    if (IsTopLevel())
        return POINT{rcWindow.left + rcInsets.left, rcWindow.top + rcInsets.top};
    const POINT o = hParent ? hParent->ClientOrigin() : POINT{};
    return POINT{o.x + rcWindow.left + rcInsets.left, o.y + rcWindow.top + rcInsets.top};
}

// Showing a prompt can itself fail for lack of memory, so any exception from it is caught here and
// the text goes to stderr instead.
void AfxReportOutOfMemory() {
    try {
        AfxGetPrompts().AskMessage(nullptr, "Out of memory.", nullptr, MB_OK);
    } catch (...) {
        std::fputs("Out of memory.\n", stderr);
    }
}

// The common entry for handing a message to a window's object. It keeps the context for Default
// and stops std::bad_alloc here; the result is then 0, as for a window without an object.
LRESULT AfxCallWndProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    CWnd* pWnd = hWnd ? hWnd->pWnd : nullptr;
    if (pWnd == nullptr)
        return 0;
    // Handlers send further messages, so the outer message is saved on the stack and put back
    // afterwards; otherwise Default called after a nested send would repeat the inner message.
    // After the handler returns, hWnd is not touched, as the window may be gone.
    const CurrentMessage saved = g_msgCur;
    g_msgCur = CurrentMessage{message, wParam, lParam};
    ++g_nDispatchDepth;
    LRESULT lResult = 0;
    try {
        lResult = pWnd->WindowProc(message, wParam, lParam);
    } catch (const std::bad_alloc&) {
        // The handler's work is abandoned; what it held was released on the way out.
        AfxReportOutOfMemory();
    }
    --g_nDispatchDepth;
    g_msgCur = saved;
    return lResult;
}

// The default processing of a message. It takes the handle and not the CWnd, so messages that
// follow from it, such as WM_CLOSE from SC_CLOSE, go back through AfxCallWndProc and the window's
// table can take them.
LRESULT AfxDefWindowProc(HWND h, UINT message, WPARAM wParam, LPARAM lParam) {
    if (h == nullptr)
        return 0;
    switch (message) {
        case WM_NCHITTEST:
            return DefaultHitTest(h, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
        case WM_SETTEXT: {
            // The text is copied into the window, so the sender's buffer is needed just for the
            // length of the call. A null pointer sets an empty text.
            h->sText = lParam ? reinterpret_cast<const char*>(lParam) : "";
            if (QWidget* w = h->pWidget) {
                if (auto* b = qobject_cast<QPushButton*>(w))
                    b->setText(QString::fromUtf8(h->sText.c_str()));
                if (h->IsTopLevel())
                    w->setWindowTitle(QString::fromUtf8(h->sText.c_str()));
                w->update();
            }
            return TRUE;
        }
        case WM_SETICON: {
            HICON hIcon = reinterpret_cast<HICON>(lParam);
            // Any wParam other than ICON_BIG selects the small icon. The previous handle is
            // returned to the sender, and nothing is freed here.
            HICON& slot = wParam == ICON_BIG ? h->hIconBig : h->hIconSmall;
            HICON hOld = slot;
            slot = hIcon;
            if (h->pWidget && h->IsTopLevel()) {
                // The big icon is preferred for the window system, which gets both picture sizes
                // of that resource; the caption drawing uses hIconSmall.
                h->pWidget->setWindowIcon(
                    AfxIconFromResource(h->hIconBig ? h->hIconBig : h->hIconSmall));
                h->pWidget->update();
            }
            return reinterpret_cast<LRESULT>(hOld);
        }
        case WM_NCLBUTTONDOWN:
            if (wParam == HTCLOSE) {
                // The press just arms the close box. WM_NCLBUTTONUP closes the window if the
                // release falls on the box too, so the user can still slide off it.
                h->bClosePressed = true;
            } else if (wParam == HTSYSMENU && (h->dwStyle & WS_SYSMENU)) {
                AfxShowSystemMenu(h);
            } else if (wParam == HTCAPTION) {
                // Starts the caption move. The later mouse events are handled by DispatchMouse,
                // which measures from this screen point until a button is released.
                h->bSysMoving = true;
                h->ptSysMove = POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            }
            return 0;
        case WM_NCLBUTTONDBLCLK:
            // A double click on the system-menu icon closes the window; elsewhere it is a press.
            if (wParam == HTSYSMENU && (h->dwStyle & WS_SYSMENU))
                return AfxCallWndProc(h, WM_SYSCOMMAND, SC_CLOSE, 0);
            // Calls the default processing directly, so the message table does not see an extra
            // button-down for a double click.
            return AfxDefWindowProc(h, WM_NCLBUTTONDOWN, wParam, lParam);
        case WM_NCLBUTTONUP: {
            // The flag is read and cleared before closing, because the close may delete h and no
            // member may be touched after it.
            const bool bClose = h->bClosePressed && wParam == HTCLOSE;
            h->bClosePressed = false;
            if (bClose)
                AfxCallWndProc(h, WM_SYSCOMMAND, SC_CLOSE, 0);
            return 0;
        }
        case WM_SYSCOMMAND:
            // The low four bits of a system command are reserved by Windows, so they are masked
            // off before comparing.
            if ((wParam & 0xFFF0) == SC_CLOSE)
                AfxCallWndProc(h, WM_CLOSE, 0, 0);
            // Alt+Space: the system menu from the keyboard.
            else if ((wParam & 0xFFF0) == SC_KEYMENU && lParam == ' ' && (h->dwStyle & WS_SYSMENU))
                AfxShowSystemMenu(h);
            return 0;
        case WM_CLOSE:
            // A dialog ends through its cancel command; other windows are destroyed.
            if (h->kind == WndKind::Dialog)
                AfxCallWndProc(h, WM_COMMAND, MAKEWPARAM(WORD(IDCANCEL), BN_CLICKED), 0);
            else if (CWnd* p = CWnd::FromHandle(h))
                p->DestroyWindow();
            return 0;
        default:
            return 0;
    }
}

// Makes the WndImpl and its widget and links them to the object and to the parent or owner. The
// rectangle, style, text and id are still at their defaults on return. The caller receives a raw
// handle, which AfxDestroyWindowImpl must later delete.
HWND AfxCreateWindowImpl(WndKind kind, CWnd* pWnd, HWND hParentOrOwner) {
    auto h = std::make_unique<WndImpl>();
    h->kind = kind;
    if (pWnd == nullptr) {
        // Without an object from the caller the window makes and owns a plain CWnd, so messages
        // have a receiver and FromHandle has something to return.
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
            // Qt::Tool keeps a popup with an owner above that owner. Without an owner's widget it
            // is an ordinary top-level window.
            h->pWidget = new WndWidget(hRaw, pParentWidget,
                                       (pParentWidget ? Qt::Tool : Qt::Window) |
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
    // Owned windows and controls go into separate lists, because destruction handles them at
    // different points and GetDlgItem searches just the controls.
    if (hParentOrOwner != nullptr)
        (h->IsTopLevel() ? hParentOrOwner->owned : hParentOrOwner->children).push_back(hRaw);
    pWnd->m_hWnd = hRaw;
    // Ownership leaves the smart pointer at the very end, so an exception in an earlier step frees
    // the WndImpl.
    return h.release();
}

// Tears a window down recursively. Each nested call takes its window out of the list it is in, and
// that is what ends the two loops.
void AfxDestroyWindowImpl(HWND h) {
    // Owned popups go first, then the window hears WM_DESTROY, then its controls.
    while (!h->owned.empty())
        AfxDestroyWindowImpl(h->owned.back());
    if (g_hCapture == h)
        ReleaseCapture();
    // The controls still exist while WM_DESTROY is handled, so the handler can read their state.
    // By WM_NCDESTROY they are gone, but the object is still attached to this window.
    AfxCallWndProc(h, WM_DESTROY, 0, 0);
    while (!h->children.empty())
        AfxDestroyWindowImpl(h->children.back());
    AfxCallWndProc(h, WM_NCDESTROY, 0, 0);
    if (HWND hUp = h->IsTopLevel() ? h->hOwner : h->hParent) {
        auto& list = h->IsTopLevel() ? hUp->owned : hUp->children;
        list.erase(std::remove(list.begin(), list.end(), h), list.end());
    }
    // After subclassing, two objects can hold this handle: the subclassing one and the window's
    // own. Both are cleared, so neither is left with a pointer to freed memory.
    if (h->pWnd && h->pWnd->m_hWnd == h)
        h->pWnd->m_hWnd = nullptr;
    if (h->pPermanent)
        h->pPermanent->m_hWnd = nullptr;
    // The widget can outlive the window, so its back pointer is cleared. Events that Qt delivers
    // later then find null and stop.
    if (QWidget* w = h->pWidget) {
        if (auto* p = qobject_cast<WndWidget*>(w))
            p->m_hWnd = nullptr;
        if (auto* p = qobject_cast<ButtonWidget*>(w))
            p->m_hWnd = nullptr;
        // A control's widget is not deleted here: it is a Qt child of the dialog's widget and goes
        // with it.
        if (h->IsTopLevel()) {
            w->hide();
            // A widget whose event is still on the stack is deleted once the loop is back.
            if (g_nDispatchDepth > 0)
                w->deleteLater();
            else
                delete w;
        }
    }
    // This also deletes the window's own CWnd. Its handle was cleared above, so its destructor
    // does not start the destruction a second time.
    delete h;
}

void AfxApplyGeometry(HWND h) {
    QWidget* w = h->pWidget;
    if (w == nullptr)
        return;
    // X windows are at least 1 x 1; an empty window is hidden by an empty shape instead.
    const int cx = std::max<LONG>(1, h->Width()), cy = std::max<LONG>(1, h->Height());
    // While this is set, moveEvent leaves rcWindow alone, so a report caused by this very change
    // cannot overwrite the rectangle being applied.
    h->bInSetWindowPos = true;
    if (h->IsTopLevel()) {
        w->setGeometry(h->rcWindow.left, h->rcWindow.top, cx, cy);
    } else {
        // A control's rectangle counts from the dialog's client area, but Qt places a child from
        // the widget's corner, so the dialog's insets are added. With a top inset of 22, a control
        // at y = 10 goes to y = 32.
        const RECT in = h->hParent ? h->hParent->rcInsets : RECT{};
        w->setGeometry(in.left + h->rcWindow.left, in.top + h->rcWindow.top, cx, cy);
    }
    h->bInSetWindowPos = false;
}

// Gives the surface just to the window being painted; another window asking during that paint gets
// null.
PaintSurface* AfxCurrentPaint(HWND hWnd) {
    return g_pPaint && g_pPaint->hWnd == hWnd ? g_pPaint : nullptr;
}

// Turns rows of characters into a picture: a dot is white, # and ~ are black, anything else is
// transparent. Each row must hold at least nWidth characters.
QImage AfxPixelArtImage(const PixelArt& art) {
    QImage image(art.nWidth, art.nHeight, QImage::Format_ARGB32);
    for (int y = 0; y < art.nHeight; ++y) {
        const char* row = art.ppRows[y];
        for (int x = 0; x < art.nWidth; ++x) {
            // X11 cursors cannot invert the screen: the inverting tip is drawn black.
            const char c = row[x];
            image.setPixel(x, y,
                           c == '.'                 ? 0xFFFFFFFFu
                           : (c == '#' || c == '~') ? 0xFF000000u
                                                    : 0u);
        }
    }
    return image;
}

QIcon AfxIconFromResource(HICON hIcon) {
    QIcon icon;
    if (hIcon == nullptr)
        return icon;
    // Both sizes go in, so Qt can pick the nearer one for each use without scaling a single
    // picture.
    icon.addPixmap(QPixmap::fromImage(AfxPixelArtImage(hIcon->large)));
    icon.addPixmap(QPixmap::fromImage(AfxPixelArtImage(hIcon->small)));
    return icon;
}

QWidget* AfxGetWidget(const CWnd* pWnd) {
    return pWnd && pWnd->m_hWnd ? pWnd->m_hWnd->pWidget : nullptr;
}

const QFont& AfxGetSystemFont() {
    static const QFont font = [] {
        QFont f;
        f.setFamilies({QStringLiteral("DejaVu Sans"), QStringLiteral("Sans Serif")});
        f.setPixelSize(13);
        f.setBold(true);
        f.setStyleStrategy(QFont::NoAntialias);
        return f;
    }();
    return font;
}

// Converts points to pixels with rounding to the nearest: 8 points give (768 + 36) / 72 = 11 and
// 10 points give (960 + 36) / 72 = 13. The result is at least 1, because Qt rejects a pixel size
// of zero. The further families are fallbacks when the named face is absent or null.
QFont AfxMakeDialogFont(const char* pszFace, int nPointSize) {
    QFont f;
    f.setFamilies({QString::fromUtf8(pszFace ? pszFace : ""), QStringLiteral("DejaVu Sans"),
                   QStringLiteral("Sans Serif")});
    // Points at the platform's 96 dots per inch, rounded as the platform rounds them.
    f.setPixelSize(std::max(1, (nPointSize * 96 + 36) / 72));
    return f;
}

// The width unit is the average over the 52 letters, rounded to the nearest in whole numbers. A
// total of 338 pixels gives 338 / 26 = 13, then (13 + 1) / 2 = 7 for an average of 6.5.
SIZE AfxGetDialogBaseUnits(const QFont& font) {
    const QFontMetrics fm(font);
    const int nWidth = fm.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    return SIZE{(nWidth / 26 + 1) / 2, fm.height()};
}

// ---- widgets ----

WndWidget::WndWidget(HWND hWnd, QWidget* pParent, Qt::WindowFlags flags)
    : QWidget(pParent, flags), m_hWnd(hWnd) {
    // Without tracking, Qt reports moves just while a button is down, and WM_MOUSEMOVE would be
    // missing for a plain hover.
    setMouseTracking(true);
}

bool WndWidget::event(QEvent* e) {
    // Sent and posted messages arrive here as events and are answered before Qt's own handling,
    // which does not know their type.
    if (DeliverMessage(m_hWnd, e))
        return true;
    // A dialog's caption is drawn active or inactive: every change of activation repaints it.
    if (e->type() == QEvent::ActivationChange && m_hWnd && m_hWnd->kind == WndKind::Dialog)
        update(CaptionRect(m_hWnd));
    return QWidget::event(e);
}

// Paints the frame directly, then lets the WM_PAINT handler draw the client area into an
// off-screen image that is copied over at the end. The image covers just the part that needs
// repainting.
void WndWidget::paintEvent(QPaintEvent* e) {
    HWND h = m_hWnd;
    if (h == nullptr)
        return;
    QPainter painter(this);
    PaintNonClient(h, painter);
    const CRect rcClient = h->ClientRect();
    // Moves the exposed rectangle into client coordinates and clips it there. With insets 3 and
    // 22, an exposed 50 x 40 at (0, 0) becomes columns 0 to 46 and rows 0 to 17, so the image is
    // 47 x 18.
    const QRect rcUpdate = e->rect().translated(-h->rcInsets.left, -h->rcInsets.top) &
                           QRect(0, 0, rcClient.Width(), rcClient.Height());
    if (rcUpdate.isEmpty())
        return;
    PaintSurface surface;
    surface.hWnd = h;
    // QRect's right and bottom are the last pixels inside, while a RECT ends one past them, hence
    // the + 1.
    surface.rcPaint =
        RECT{rcUpdate.left(), rcUpdate.top(), rcUpdate.right() + 1, rcUpdate.bottom() + 1};
    surface.image = QImage(rcUpdate.size(), ShapeWindowPaintFormat(h));
    // Windows of a class without background start black: nothing else is erased for them.
    const bool bErase = h->kind != WndKind::Popup || (h->pClass && h->pClass->hbrBackground);
    surface.image.fill(bErase ? ToQColor(kBtnFace) : QColor(Qt::black));
    // The DC draws straight into the image's memory, so the image must not be replaced or resized
    // while the DC is in use. The row length is given in 4-byte pixels, not bytes.
    surface.dc =
        MakeMemoryDC(reinterpret_cast<std::uint32_t*>(surface.image.bits()), rcUpdate.width(),
                     rcUpdate.height(), surface.image.bytesPerLine() / 4);
    // The image begins at the update rectangle's corner. Setting the origin there lets the handler
    // draw in ordinary client coordinates.
    surface.dc.ptOrigin = POINT{rcUpdate.left(), rcUpdate.top()};
    surface.dc.rcClip = surface.rcPaint;
    // The previous surface is restored afterwards, so a paint that runs inside another window's
    // paint does not take that window's surface away.
    PaintSurface* pSaved = g_pPaint;
    g_pPaint = &surface;
    AfxCallWndProc(h, WM_PAINT, 0, 0);
    g_pPaint = pSaved;
    // The device pixels carry 0 in their fourth byte; Qt wants the alpha there.
    ShapeWindowFinishPaint(h, surface.image, surface.dc.ptOrigin);
    // Source mode replaces the pixels along with their alpha. Blending would let the old contents
    // show through where the new image is transparent.
    if (surface.image.hasAlphaChannel())
        painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(h->rcInsets.left + rcUpdate.left(), h->rcInsets.top + rcUpdate.top(),
                      surface.image);
}

void WndWidget::mousePressEvent(QMouseEvent* e) {
    DispatchMouse(m_hWnd, e, kPress);
}
void WndWidget::mouseReleaseEvent(QMouseEvent* e) {
    DispatchMouse(m_hWnd, e, kRelease);
}
// Without the double-click class style a double click is a second press.
void WndWidget::mouseDoubleClickEvent(QMouseEvent* e) {
    DispatchMouse(m_hWnd, e, kPress);
}
void WndWidget::mouseMoveEvent(QMouseEvent* e) {
    DispatchMouse(m_hWnd, e, kMove);
}

void WndWidget::keyPressEvent(QKeyEvent* e) {
    HWND h = m_hWnd;
    // The keys below are dialog commands. Other windows leave the key to Qt, which passes an
    // unhandled one on to the parent widget.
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
    // The event was refused, so Qt does not hide or close the widget by itself; whether the dialog
    // ends is decided by the handling of the command.
    if (m_hWnd && m_hWnd->kind == WndKind::Dialog)
        AfxCallWndProc(m_hWnd, WM_SYSCOMMAND, SC_CLOSE, 0);
}

void WndWidget::moveEvent(QMoveEvent* e) {
    QWidget::moveEvent(e);
    HWND h = m_hWnd;
    // A window manager may place a top-level window elsewhere than asked: follow it, except
    // while a drag holds the capture (its stale notices would pull the window back).
    if (h && h->IsTopLevel() && IsXcb() && e->spontaneous() && !h->bInSetWindowPos &&
        g_hCapture == nullptr) {
        // The size is kept and just the position is taken over. rcWindow is written directly,
        // without AfxApplyGeometry, because the widget is already there and setting it again could
        // answer one move with another.
        const LONG w = h->Width(), ht = h->Height();
        h->rcWindow = RECT{e->pos().x(), e->pos().y(), e->pos().x() + w, e->pos().y() + ht};
    }
}

ButtonWidget::ButtonWidget(HWND hWnd, QWidget* pParent) : QPushButton(pParent), m_hWnd(hWnd) {
    // Enter is handled by keyPressEvent here and in the dialog's widget, so Qt's own
    // default-button choice is switched off.
    setAutoDefault(false);
    connect(this, &QPushButton::clicked, this, [this] {
        // The handle is looked up at the moment of the click, since it becomes null when the
        // window is destroyed before its widget.
        HWND h = m_hWnd;
        if (h == nullptr || h->hParent == nullptr)
            return;
        CWnd* pParent = CWnd::FromHandle(h->hParent);
        // The dialog gets the id and notification code packed in wParam, which OnWndMsg compares
        // with its WM_COMMAND entries, and the button's handle in lParam. Nothing is read after
        // the send, as the handler may end the dialog.
        pParent->SendMessage(WM_COMMAND, MAKEWPARAM(WORD(h->nID), BN_CLICKED),
                             reinterpret_cast<LPARAM>(h));
    });
}

bool ButtonWidget::event(QEvent* e) {
    if (DeliverMessage(m_hWnd, e))
        return true;
    // A disabled control takes no mouse input: the dialog beneath gets it, so a press there
    // starts a drag. Qt's disabled buttons would swallow it.
    if (!isEnabled()) {
        switch (e->type()) {
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonRelease:
            case QEvent::MouseButtonDblClick:
            case QEvent::MouseMove:
                e->ignore();
                // An ignored event with a false result makes Qt offer the mouse event to the
                // parent widget, where it is dispatched as the dialog's own.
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
        // click() raises the same clicked signal as the mouse, so Enter also ends in BN_CLICKED.
        click();
        return;
    }
    QPushButton::keyPressEvent(e);
}

// ---- CWnd ----

CWnd::CWnd() = default;

// By now the derived parts of the object are gone, and virtual calls reach CWnd's versions. A
// class that must hear its own WM_DESTROY therefore has to destroy the window in its own
// destructor or earlier.
CWnd::~CWnd() {
    if (m_hWnd != nullptr) {
        HWND h = m_hWnd;
        // A subclassing object leaves its control to the control's own object.
        if (h->pPermanent && h->pPermanent.get() != this) {
            // The window's own object has kept its handle through the subclassing, so pointing
            // pWnd back is enough for it to receive messages again.
            h->pWnd = h->pPermanent.get();
            m_hWnd = nullptr;
        } else {
            AfxDestroyWindowImpl(h);
        }
    }
    // Clears the application's pointer as well, so that it does not refer to a deleted main
    // window.
    if (CWinApp* pApp = AfxGetApp(); pApp && pApp->m_pMainWnd == this)
        pApp->m_pMainWnd = nullptr;
}

CWnd* CWnd::FromHandle(HWND hWnd) {
    return hWnd ? hWnd->pWnd : nullptr;
}

const AFX_MSGMAP* CWnd::GetThisMessageMap() {
    static const AFX_MSGMAP_ENTRY entries[] = {{0, 0, 0, AfxSig::end, {}}};
    // The null base function ends the search through the classes; this table holds nothing but its
    // end mark.
    static const AFX_MSGMAP map = {nullptr, &entries[0]};
    return &map;
}
const AFX_MSGMAP* CWnd::GetMessageMap() const {
    return GetThisMessageMap();
}

// Walks from the most derived class to CWnd and, within a table, from top to bottom. The first
// match wins, so a derived entry hides a base entry for the same message.
bool CWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    for (const AFX_MSGMAP* pMap = GetMessageMap(); pMap != nullptr;
         pMap = pMap->pfnGetBaseMap ? pMap->pfnGetBaseMap() : nullptr) {
        for (const AFX_MSGMAP_ENTRY* e = pMap->lpEntries; e->nSig != AfxSig::end; ++e) {
            if (e->nMessage != message)
                continue;
            // The low word of wParam is the id and the high word is the code. Both must match, so
            // a button's entry ignores that button's other notifications.
            if (message == WM_COMMAND && (e->nID != LOWORD(wParam) || e->nCode != HIWORD(wParam)))
                continue;
            // The signature tag says which member of the union was stored; calling through another
            // would use the wrong argument list. Handlers without a return value report 0.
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
            // A matched message counts as handled whatever the handler did. A handler that also
            // wants the default processing has to call Default itself.
            return true;
        }
    }
    return false;
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT lResult = 0;
    if (!OnWndMsg(message, wParam, lParam, &lResult))
        lResult = DefWindowProc(message, wParam, lParam);
    return lResult;
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    return AfxDefWindowProc(m_hWnd, message, wParam, lParam);
}

LRESULT CWnd::Default() {
    // Uses the arguments as they arrived, not values the handler has changed since. It makes sense
    // just inside a handler, because AfxCallWndProc restores the previous message on return.
    return DefWindowProc(g_msgCur.nMsg, g_msgCur.wParam, g_msgCur.lParam);
}

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    if (m_hWnd == nullptr || m_hWnd->pWidget == nullptr)
        return 0;
    // The event can live on the stack because sendEvent returns after the handling is finished.
    // Going through Qt, and not directly to AfxCallWndProc, lets event filters see the message.
    AfxMessageEvent ev(message, wParam, lParam);
    QCoreApplication::sendEvent(m_hWnd->pWidget, &ev);
    return ev.lResult;
}

BOOL CWnd::PostMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    if (m_hWnd == nullptr || m_hWnd->pWidget == nullptr)
        return FALSE;
    // Qt drops the event if the widget goes first; a window destroyed in between hears nothing.
    QCoreApplication::postEvent(m_hWnd->pWidget, new AfxMessageEvent(message, wParam, lParam));
    return TRUE;
}

// Makes a popup from a registered class. An object that already has a window, a style without
// WS_POPUP or an unknown class name gives FALSE before anything is created. The id and the extra
// parameter are not used.
BOOL CWnd::CreateEx(DWORD dwExStyle, const char* lpszClassName, const char* lpszWindowName,
                    DWORD dwStyle, int x, int y, int nWidth, int nHeight, HWND hWndParent,
                    UINT /*nIDorHMenu*/, void* /*lpParam*/) {
    if (m_hWnd != nullptr || !(dwStyle & WS_POPUP))
        return FALSE;
    const WndClassInfo* pClass = nullptr;
    for (const auto& c : g_classes)
        if (lpszClassName && c->sName == lpszClassName)
            pClass = c.get();
    if (pClass == nullptr)
        return FALSE;
    HWND h = AfxCreateWindowImpl(WndKind::Popup, this, hWndParent);
    h->pClass = pClass;
    h->dwStyle = dwStyle;
    h->dwExStyle = dwExStyle;
    h->sText = lpszWindowName ? lpszWindowName : "";
    auto dflt = [](int v) { return v == CW_USEDEFAULT ? 0 : v; };
    // Negative sizes become 0, so right and bottom are not less than left and top. An empty window
    // is allowed and is hidden through its shape.
    const int cx = std::max(0, dflt(nWidth)), cy = std::max(0, dflt(nHeight));
    h->rcWindow = RECT{dflt(x), dflt(y), dflt(x) + cx, dflt(y) + cy};
    QWidget* w = h->pWidget;
    w->setWindowTitle(QString::fromUtf8(h->sText.c_str()));
    if (pClass->hCursor != nullptr) {
        const CursorResource& c = *pClass->hCursor;
        w->setCursor(
            QCursor(QPixmap::fromImage(AfxPixelArtImage(c.art)), c.ptHotSpot.x, c.ptHotSpot.y));
    }
    // Tells Qt not to fill behind a window that has no background. paintEvent covers what it
    // repaints, starting from black.
    if (pClass->hbrBackground == nullptr) {
        w->setAttribute(Qt::WA_OpaquePaintEvent);
        w->setAttribute(Qt::WA_NoSystemBackground);
    }
    w->setFocusPolicy(Qt::NoFocus);
    w->setEnabled(!(dwStyle & WS_DISABLED));
    // rcWindow has to be filled in before this call, which takes position and size from it.
    AfxApplyGeometry(h);
    ShapeWindowPrepare(w);
    if (dwStyle & WS_VISIBLE)
        w->show();
    ApplyShape(h);
    return TRUE;
}

BOOL CWnd::DestroyWindow() {
    if (m_hWnd == nullptr)
        return FALSE;
    // This also clears m_hWnd, so a second call returns FALSE.
    AfxDestroyWindowImpl(m_hWnd);
    return TRUE;
}

// Attaches this object to an existing control, found by id among the parent's direct children. The
// dialog's controls must therefore be created first. An object already attached to a window is
// refused.
BOOL CWnd::SubclassDlgItem(UINT nID, CWnd* pParent) {
    if (pParent == nullptr || pParent->m_hWnd == nullptr || m_hWnd != nullptr)
        return FALSE;
    for (HWND h : pParent->m_hWnd->children) {
        if (h->nID == nID) {
            // Just the receiver changes. The control keeps its own CWnd, to which the destructor
            // hands it back.
            h->pWnd = this;
            m_hWnd = h;
            // The new object may paint differently, so the control is redrawn.
            if (h->pWidget)
                h->pWidget->update();
            return TRUE;
        }
    }
    return FALSE;
}

CWnd* CWnd::GetDlgItem(int nID) const {
    if (m_hWnd == nullptr)
        return nullptr;
    for (HWND h : m_hWnd->children)
        if (h->nID == UINT(nID))
            return h->pWnd;
    return nullptr;
}

CWnd* CWnd::GetParent() const {
    if (m_hWnd == nullptr)
        return nullptr;
    return FromHandle(m_hWnd->IsTopLevel() ? m_hWnd->hOwner : m_hWnd->hParent);
}

// Updates rcWindow first and then the widget, and reapplies the shape just where the size makes it
// necessary. Coordinates are screen ones for top-level windows and the parent's client ones for
// controls.
BOOL CWnd::SetWindowPos(const CWnd* /*pWndInsertAfter*/, int x, int y, int cx, int cy,
                        UINT nFlags) {
    HWND h = m_hWnd;
    if (h == nullptr)
        return FALSE;
    // Taken before the change, because going from empty to non-empty or back alters the shape even
    // without a region.
    const bool bWasEmpty = h->Width() <= 0 || h->Height() <= 0;
    const RECT rcOld = h->rcWindow;
    RECT rc = h->rcWindow;
    if (!(nFlags & SWP_NOMOVE)) {
        const LONG w = rc.right - rc.left, ht = rc.bottom - rc.top;
        rc = RECT{x, y, x + w, y + ht};
    }
    // Comes after the move and uses the new corner. A 20 x 30 window moved to (100, 50) with cx =
    // 5 and cy = -1 becomes (100, 50) to (105, 50): the negative height turns into 0 and the
    // window is empty.
    if (!(nFlags & SWP_NOSIZE)) {
        rc.right = rc.left + std::max(0, cx);
        rc.bottom = rc.top + std::max(0, cy);
    }
    // Stacking order stays: an owned popup is always in front of its owner. Activation is
    // not taken from the dialog, which keeps the keyboard.
    h->rcWindow = rc;
    // True when the position changed and the size did not; an unchanged rectangle is not a move
    // and takes the plain path.
    const bool bMoveOnly = (rc.left != rcOld.left || rc.top != rcOld.top) &&
                           rc.right - rc.left == rcOld.right - rcOld.left &&
                           rc.bottom - rc.top == rcOld.bottom - rcOld.top;
    if (bMoveOnly) {
        // A shaped window moves unmapped, or with an empty shape, when moving it in place
        // would make the server repaint what it leaves rectangle by rectangle.
        ShapeWindowMove move(h);
        // The guard object lives until the end of this block, so the geometry must be applied
        // inside it.
        AfxApplyGeometry(h);
    } else {
        AfxApplyGeometry(h);
    }
    const bool bEmpty = h->Width() <= 0 || h->Height() <= 0;
    const bool bResized =
        rcOld.right - rcOld.left != h->Width() || rcOld.bottom - rcOld.top != h->Height();
    // A shape sent as a mask is as large as the window; an empty window has an empty shape.
    if (bEmpty != bWasEmpty || (bResized && h->hRgn))
        ApplyShape(h);
    return TRUE;
}

void CWnd::GetWindowRect(RECT* lpRect) const {
    if (m_hWnd == nullptr) {
        *lpRect = RECT{};
        return;
    }
    RECT rc = m_hWnd->rcWindow;
    // A control's stored rectangle is relative to its dialog, so the dialog's client origin is
    // added to get screen coordinates.
    if (!m_hWnd->IsTopLevel() && m_hWnd->hParent) {
        const POINT o = m_hWnd->hParent->ClientOrigin();
        rc = RECT{rc.left + o.x, rc.top + o.y, rc.right + o.x, rc.bottom + o.y};
    }
    *lpRect = rc;
}

void CWnd::GetClientRect(RECT* lpRect) const {
    *lpRect = m_hWnd ? RECT(m_hWnd->ClientRect()) : RECT{};
}

// The rectangle is in client coordinates and is shifted by the insets into the widget's. Qt
// gathers the request and paints later. The erase flag has no effect, since paintEvent fills the
// background of each update itself.
void CWnd::InvalidateRect(const RECT* lpRect, BOOL /*bErase*/) {
    if (m_hWnd == nullptr || m_hWnd->pWidget == nullptr)
        return;
    if (lpRect == nullptr) {
        m_hWnd->pWidget->update();
    } else {
        m_hWnd->pWidget->update(QRect(lpRect->left + m_hWnd->rcInsets.left,
                                      lpRect->top + m_hWnd->rcInsets.top,
                                      lpRect->right - lpRect->left, lpRect->bottom - lpRect->top));
    }
}

BOOL CWnd::EnableWindow(BOOL bEnable) {
    if (m_hWnd == nullptr || m_hWnd->pWidget == nullptr)
        return FALSE;
    // As in Windows, the result is the earlier state, TRUE if the window was disabled, and not
    // success. Qt also counts a control as disabled while its dialog is.
    const BOOL bWasDisabled = !m_hWnd->pWidget->isEnabled();
    m_hWnd->pWidget->setEnabled(bEnable != FALSE);
    // The style bit is kept in step with the widget, so both tell the same state.
    if (bEnable)
        m_hWnd->dwStyle &= ~WS_DISABLED;
    else
        m_hWnd->dwStyle |= WS_DISABLED;
    return bWasDisabled;
}

BOOL CWnd::IsWindowEnabled() const {
    return m_hWnd && m_hWnd->pWidget && m_hWnd->pWidget->isEnabled();
}

void CWnd::SetWindowText(const char* lpszString) {
    // Sent as a message and not written directly, so a class can take WM_SETTEXT in its table; the
    // default processing stores the text.
    SendMessage(WM_SETTEXT, 0, reinterpret_cast<LPARAM>(lpszString));
}

void CWnd::GetWindowText(CString& rString) const {
    rString = m_hWnd ? CString(m_hWnd->sText) : CString();
}

// The region is stored before ApplyShape, which reads it from the window. A null region removes
// the old one and shows the whole window again.
int CWnd::SetWindowRgn(HRGN hRgn, BOOL bRedraw) {
    if (m_hWnd == nullptr)
        return 0;
    m_hWnd->hRgn = std::move(hRgn);
    ApplyShape(m_hWnd);
    if (bRedraw && m_hWnd->pWidget)
        m_hWnd->pWidget->update();
    return 1;
}

int CWnd::GetWindowRgn(const HRGN& hRgn) const {
    if (m_hWnd == nullptr || !m_hWnd->hRgn || !hRgn)
        return ERROR;
    // Copies into the region the caller supplied, which must already exist. The caller's copy can
    // then be changed without touching the window's.
    return CombineRgn(hRgn, m_hWnd->hRgn, nullptr, RGN_COPY);
}

// Directs the mouse to this window and returns the previous holder, or null. Without a window the
// capture stays as it was.
CWnd* CWnd::SetCapture() {
    CWnd* pOld = GetCapture();
    if (m_hWnd == nullptr)
        return pOld;
    // The old window's grab is given up before the new one starts. The offscreen platform has no
    // real pointer to grab, so there the handle alone carries the capture.
    if (g_hCapture && g_hCapture != m_hWnd && g_hCapture->pWidget && !IsOffscreen())
        g_hCapture->pWidget->releaseMouse();
    // Set even when the widget is hidden and no grab follows; DispatchMouse still redirects the
    // events that reach any of these widgets.
    g_hCapture = m_hWnd;
    // X11 then keeps sending the pointer's reports here after the button is released.
    if (QWidget* w = m_hWnd->pWidget; w && w->isVisible() && !IsOffscreen())
        w->grabMouse();
    return pOld;
}

CWnd* CWnd::GetCapture() {
    return FromHandle(g_hCapture);
}

BOOL ReleaseCapture() {
    // Without a capture there is nothing to undo, and the result is TRUE all the same.
    if (g_hCapture != nullptr) {
        if (QWidget* w = g_hCapture->pWidget; w && !IsOffscreen())
            w->releaseMouse();
        g_hCapture = nullptr;
    }
    return TRUE;
}

SHORT GetKeyState(int nVirtKey) {
    const Qt::MouseButton b = nVirtKey == VK_LBUTTON   ? Qt::LeftButton
                              : nVirtKey == VK_RBUTTON ? Qt::RightButton
                                                       : Qt::NoButton;
    // -32768 sets just the top bit of the 16-bit result, which makes it negative as callers expect
    // for a key that is down. Codes other than the two mouse buttons give 0.
    return (b != Qt::NoButton && (g_buttons & b)) ? SHORT(-32768) : SHORT(0);
}

BOOL GetCursorPos(POINT* lpPoint) {
    const QPoint p = QCursor::pos();
    *lpPoint = POINT{p.x(), p.y()};
    return TRUE;
}

const char* AfxRegisterWndClass(UINT nClassStyle, HCURSOR hCursor, const void* hbrBackground,
                                HICON hIcon) {
    // All four attributes must match for a class to be reused, so repeated registration does not
    // make the list grow.
    for (const auto& c : g_classes)
        if (c->nStyle == nClassStyle && c->hCursor == hCursor &&
            c->hbrBackground == hbrBackground && c->hIcon == hIcon)
            return c->sName.c_str();
    auto c = std::make_unique<WndClassInfo>();
    // The count before insertion makes the name unique: with two classes present, style 3 gives
    // "Afx:2:3". CreateEx finds the class again by this text.
    c->sName = "Afx:" + std::to_string(g_classes.size()) + ":" + std::to_string(nClassStyle);
    c->nStyle = nClassStyle;
    c->hCursor = hCursor;
    c->hbrBackground = hbrBackground;
    c->hIcon = hIcon;
    g_classes.push_back(std::move(c));
    return g_classes.back()->sName.c_str();
}
