// display/: the display route, apart from the window core so that a display system is a route
// beside the others and nothing above it changes.
//
// The display route: what turns a window's region, place and stacking into what the display
// system holds. The window core calls only this interface; each display system has a route of
// its own behind it (X11 in x11/), chosen once when the layer starts, so that a second display
// system is a second route beside the first and the core does not change.
//
// A route knows windows only by their handle and asks the core (the DisplayHost) what it needs
// to know of one at the moment it needs it: the window's fields belong to the core.
#pragma once

#include <QImage>
#include <QPoint>
#include <Qt>
#include <cstddef>
#include <functional>
#include <vector>

#include "platform/gdi/region.h"
#include "platform/ui/display/monitor.h"
#include "platform/ui/ui_types.h"

class QWidget;

// One top-level window as a route sees it, valid until the core changes the window. pRgn is
// the window's region and pShownRgn what the display shows of it now (a light stand-in while
// the window is dragged); either is null when there is none. A window of nWidth or nHeight 0
// has no area.
struct DisplayWindow {
    QWidget* pWidget = nullptr;
    POINT ptPos{};  // the top-left corner, in the program's own coordinates
    LONG nWidth = 0;
    LONG nHeight = 0;
    const HRGN* pRgn = nullptr;
    const HRGN* pShownRgn = nullptr;
    bool bPopup = false;
    HWND hOwner = nullptr;  // popups: the owner; null otherwise
    QWidget* pOwnerWidget = nullptr;

    bool HasArea() const { return nWidth > 0 && nHeight > 0; }
};

// What a route asks of the window core.
class DisplayHost {
public:
    virtual ~DisplayHost() = default;
    // The window as it is now.
    virtual DisplayWindow Describe(HWND hWnd) const = 0;
    // The window a widget shows; null when it shows none (any more).
    virtual HWND WindowOf(const QWidget* pWidget) const = 0;
};

class DisplayRoute {
public:
    virtual ~DisplayRoute() = default;

    // Prepares a popup's widget (CWnd::CreateEx) before its native window is made.
    virtual void PrepareWindow(QWidget* pWidget);
    // The window flags of a popup owned by another window.
    virtual Qt::WindowFlags OwnedPopupFlags() const;

    // Shows the top-level window only within its region (the whole window when it has none,
    // nothing when it has no area).
    virtual void ApplyRegion(HWND hWnd) = 0;
    // Whether the window's region would take the display longer to move than a step of a drag
    // allows: the core then shows a light stand-in while the window is dragged.
    virtual bool MovesSlowly(HWND hWnd);
    // The most rectangles that stand-in may have.
    virtual std::size_t LightShapeRects() const;

    // Gives a top-level window's widget its place and size (x, y, cx, cy).
    virtual void PlaceTopLevel(HWND hWnd, int x, int y, int cx, int cy);
    // The point of the screen, in the program's own coordinates, at ptGlobal as Qt reports it
    // for a pointer event in the top-level window hTop.
    virtual POINT ScreenPoint(HWND hTop, QPoint ptGlobal);
    // The other way: where Qt places a point of the screen given in the program's own
    // coordinates, for a popup of the window hTop (a menu at that point).
    virtual QPoint GlobalPoint(HWND hTop, POINT ptScreen);
    // Prepares a popup menu of the top-level window hTop before it opens.
    virtual void PrepareMenu(HWND hTop, QWidget* pMenu);
    // Whether Qt can tell where the pointer is on the screen at any moment (QCursor::pos). Where
    // it cannot, the pointer is where the last pointer event put it.
    virtual bool ReadsPointer() const;
    // A left press on the window is to move it: true when the display system moves it with the
    // pointer from now on (the program then does not), false when the program moves it.
    virtual bool StartSystemMove(HWND hWnd);

    // Carries out a move of the window: fnPlace gives the widget its new place, the route does
    // what the move needs around it.
    virtual void MoveWindow(HWND hWnd, const std::function<void()>& fnPlace);
    // A top-level window's place changed: fnSend sends it, now or with a later batch of moves
    // (it is the same function on every call). ForgetMoves: the window goes, nothing of it is
    // sent any more. MovesUnderWay: a move is waiting to be sent or not yet carried out.
    virtual void BatchMove(HWND hWnd, const std::function<void(HWND)>& fnSend);
    virtual void ForgetMoves(HWND hWnd);
    virtual bool MovesUnderWay() const;
    // Whether the widget's spontaneous moves are places the window system chose, which the
    // window then takes.
    virtual bool FollowsSystemMoves() const;

    // An owned popup is shown (Attach) or goes (Detach, before its widget goes); a mouse button
    // went down in a dialog that may own popups. The route keeps owned popups with their owner.
    virtual void AttachPopup(HWND hPopup);
    virtual void DetachPopup(HWND hPopup);
    virtual void OwnerPressed(HWND hOwner);

    // The image format a paint of the window uses, and the alpha its pixels need before they
    // are shown: 0xFF where the window shows, 0 outside its region on a translucent window,
    // where a shown pixel then takes the opacity the paint drew for it (pAlpha, one byte a
    // pixel of the image, nAlphaStride bytes a row; null: all opaque).
    virtual QImage::Format PaintFormat(HWND hWnd);
    virtual void FinishPaint(HWND hWnd, QImage& image, POINT ptOrigin, const BYTE* pAlpha,
                             std::size_t nAlphaStride);

    // Hands the screen's pixel format to the graphics services (SetScreenFormat).
    virtual void ReadScreenFormat();
    // The monitors and their work areas.
    virtual std::vector<MONITORINFO> Monitors();
};

// The route of the display system the program runs on: X11 on Qt's xcb platform, Wayland's on
// Qt's Wayland platform, the offscreen route on Qt's offscreen platform (it shows nothing and keeps
// only the regions), Qt's widget masks elsewhere. Chosen once Qt's application object exists.
DisplayRoute& AfxDisplayRoute();

// The core's answers; set once, before the core calls a route.
void AfxSetDisplayHost(const DisplayHost* pHost);
const DisplayHost& AfxDisplayHost();

// Before Qt's application object exists: asks for the platform the session offers unless the
// user chose one (QT_QPA_PLATFORM): Wayland itself on a Wayland session, X11 otherwise and where
// Wayland's display cannot be reached (see session.h), and checks that its display opens. False,
// with the reason in one line on standard error, when the program cannot show a window.
bool AfxPrepareDisplay();
