// Inside the window layer: a window's non-client area. The layer draws the frame and caption of
// its dialogs itself, decides which part a point falls on (the default hit test) and runs the
// left button's work there (the close box, the move by the caption). These are plain functions
// over a window's record and a small state of its own: they need no widget and no event loop,
// so that they can be tried on their own; the widgets and the dispatch call them.
#pragma once

#include <QColor>
#include <QRect>

#include "platform/ui/window/wnd.h"

class QFont;
class QPainter;

// The colours of frames, captions and the erased background.
inline constexpr COLORREF kBtnFace = RGB(0xC0, 0xC0, 0xC0);
inline constexpr COLORREF kBtnShadow = RGB(0x80, 0x80, 0x80);
inline constexpr COLORREF kBtnHighlight = RGB(0xFF, 0xFF, 0xFF);
inline constexpr COLORREF kActiveCaption = RGB(0x00, 0x00, 0x80);
inline constexpr COLORREF kCaptionText = RGB(0xFF, 0xFF, 0xFF);
inline constexpr COLORREF kInactiveCaption = RGB(0x80, 0x80, 0x80);
inline constexpr COLORREF kInactiveCaptionText = RGB(0xC0, 0xC0, 0xC0);

inline QColor ToQColor(COLORREF cr) {
    return QColor(GetRValue(cr), GetGValue(cr), GetBValue(cr));
}

// A captioned dialog's caption, its close box at the right end and its system-menu box (the
// icon) at the left end, in window coordinates.
QRect CaptionRect(const WndImpl& w);
QRect CloseBoxRect(const WndImpl& w);
QRect SysMenuRect(const WndImpl& w);

// Which part of the window a screen point is on. A dialog: HTCLOSE, HTSYSMENU, HTCAPTION on
// the caption, HTCLIENT in the client area, HTBORDER on the rest of its frame. Any other
// window: HTCLIENT in its client area (and, for a popup with a region, in the region), else
// HTNOWHERE.
UINT DefaultHitTest(const WndImpl& w, POINT ptScreen);

// Draws the frame of a dialog (raised, with the caption active or inactive as bActive says,
// its text in a bold form of font) or of another window with WS_EX_CLIENTEDGE (sunken, 2
// pixels) on a painter whose origin is the window's top-left. Other windows have no frame:
// nothing is drawn.
void PaintNonClient(const WndImpl& w, QPainter& p, bool bActive, const QFont& font);

// The left button on one window's non-client area, as the window system runs it. A press on
// the close box arms it, and only a release over the close box while it is armed closes the
// window; any release disarms it. A press on the caption moves the window with the pointer
// until the button is released.
class NonClientState {
public:
    // A left press on part nHit at a screen point: HTCLOSE arms the close box, HTCAPTION starts
    // the move; other parts change nothing.
    void Press(UINT nHit, POINT ptScreen);
    // A release over part nHit: true when it closes the window.
    bool Release(UINT nHit);

    bool IsMoving() const { return m_bMoving; }
    // While moving: how far the pointer went since the press or the last call.
    SIZE Follow(POINT ptScreen);
    void EndMove() { m_bMoving = false; }

private:
    bool m_bClosePressed = false;
    bool m_bMoving = false;
    POINT m_ptMove{};
};
