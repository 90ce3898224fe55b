// Inside the window layer: what one window is (WndImpl) and the functions that make, place and
// destroy windows. Not for the program's code. The layer's other parts have headers of their
// own, included here so that a file of the layer sees the whole of it: dispatch.h (messages),
// non_client.h (frame, caption, hit test), wnd_widgets.h (the widgets), window_state.h (what
// the layer holds for all windows), resource_images.h (cursor and icon pictures).
#pragma once

#include <QWidget>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/display/display_route.h"
#include "platform/ui/resources/resource_images.h"
#include "platform/ui/resources/resource_types.h"
#include "platform/ui/window/dispatch.h"
#include "platform/ui/window/non_client.h"
#include "platform/ui/window/window_state.h"
#include "platform/ui/window/wnd.h"
#include "platform/ui/window/wnd_widgets.h"

enum class WndKind { Dialog, Button, Static, Popup };

// One window. Top-level windows (dialogs, popups) keep rcWindow in screen coordinates,
// controls in their parent's client coordinates. rcInsets is the non-client thickness.
// m_nonClient is written only by the non-client functions, through its own members.
struct WndImpl {
    WndKind kind = WndKind::Popup;
    CWnd* pWnd = nullptr;              // the object that gets the messages
    std::unique_ptr<CWnd> pPermanent;  // the plain object of a control nobody subclassed
    QWidget* pWidget = nullptr;
    HWND hParent = nullptr;  // controls: the dialog
    HWND hOwner = nullptr;   // popups: the owner
    std::vector<HWND> children;
    std::vector<HWND> owned;
    UINT nID = 0;
    DWORD dwStyle = 0;
    DWORD dwExStyle = 0;
    std::string sText;
    RECT rcWindow{};
    RECT rcInsets{};
    HRGN hRgn;
    // Popups: a light stand-in for hRgn that the display shows while the window is dragged;
    // null otherwise. hRgn stays the window's region for everything else.
    HRGN hRgnLight;
    std::shared_ptr<const WndClassInfo> pClass;
    HICON hIconBig = nullptr;
    HICON hIconSmall = nullptr;
    NonClientState m_nonClient;
    bool bInSetWindowPos = false;
    // Top-level windows: the places asked of the window system that it has not yet reported
    // back, oldest first. A report of one of them is the answer to that request.
    std::deque<POINT> ptPending;

    bool IsTopLevel() const { return kind == WndKind::Dialog || kind == WndKind::Popup; }
    LONG Width() const { return rcWindow.right - rcWindow.left; }
    LONG Height() const { return rcWindow.bottom - rcWindow.top; }
    CRect ClientRect() const {
        return CRect(0, 0, std::max<LONG>(0, Width() - rcInsets.left - rcInsets.right),
                     std::max<LONG>(0, Height() - rcInsets.top - rcInsets.bottom));
    }
    // The region the display shows.
    const HRGN& ShownRgn() const { return hRgnLight ? hRgnLight : hRgn; }
    // Screen position of the client area's origin.
    POINT ClientOrigin() const;
};

// Makes a window and its widget; the caller fills in the rest.
HWND AfxCreateWindowImpl(WndKind kind, CWnd* pWnd, HWND hParentOrOwner);
void AfxDestroyWindowImpl(HWND hWnd);
// Gives the widget the window's rectangle.
void AfxApplyGeometry(HWND hWnd);
// The window system reports the top-level window at a screen point. A report that answers one
// of the layer's own requests is dropped with the older ones. Any other is a move the window
// system made: the window takes the place, and the popups a dialog owns keep their places
// beside it.
void AfxFollowSystemMove(HWND hWnd, POINT ptScreen);

// Whether Qt runs on its offscreen platform.
bool AfxIsOffscreen();

// The display route (see display/display_route.h), with the window core as its host.
DisplayRoute& AfxWindowRoute();
