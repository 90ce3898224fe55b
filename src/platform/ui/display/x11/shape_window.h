// A popup's region on X11: which shapes it goes to, the route by which it gets there, the
// window's repaint afterwards, and the compositor that decides the path.
//
// Invariant: on xcb, a popup whose region has been applied has a ShapeState (a QObject child
// of its widget) that records what the server holds: the number of rectangles in the window's
// bounding shape (0 for none) and the shape kinds used. Where a compositing manager runs (the
// _NET_WM_CM_S<n> selection has an owner, or the server is XWayland) and the window has a
// 32-bit visual, the region is the input shape only and the window's pixels outside it are
// transparent; otherwise the region is both the bounding and the input shape. The choice
// follows the compositor while the program runs, the region kept.
#pragma once

#include <QImage>

#include "platform/ui/ui_types.h"

class QWidget;

// Prepares a popup's widget before its native window is made: on xcb it asks for a
// translucent (32-bit) visual, kept for the window's whole life.
void ShapeWindowPrepare(QWidget* pWidget);

// Gives the popup's X window the shapes of its region (h->hRgn; none when null; empty when
// the window has no area) by the route the server does least work on. False when the
// platform is not xcb: the caller then shapes the window its own way.
bool ShapeWindowApply(HWND h);

// Whether the popup's region would take the X server longer to move than a step of a drag
// allows, on the route its shape takes now.
bool ShapeWindowMovesSlowly(HWND h);

// Moves of a shaped popup: made between the construction and the destruction of this object,
// the geometry change goes to the server with the window unmapped or its shape empty when
// moving it in place would cost the server more.
class ShapeWindowMove {
public:
    explicit ShapeWindowMove(HWND h);
    ShapeWindowMove(const ShapeWindowMove&) = delete;
    ShapeWindowMove& operator=(const ShapeWindowMove&) = delete;
    ~ShapeWindowMove();

private:
    HWND m_hWnd;
    int m_nRoute;
};

// The image format a paint of the window uses, and the alpha its pixels need before they
// are shown: 0xFF where the window shows, 0 outside its region on a translucent window, where
// a shown pixel then takes the opacity the paint drew for it (pAlpha, one byte a pixel of the
// image, nAlphaStride bytes a row; null: all opaque). A window that is not translucent shows
// every pixel opaque whatever pAlpha says.
QImage::Format ShapeWindowPaintFormat(HWND h);
void ShapeWindowFinishPaint(HWND h, QImage& image, POINT ptOrigin, const BYTE* pAlpha = nullptr,
                            std::size_t nAlphaStride = 0);
