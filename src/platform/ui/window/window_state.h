// Inside the window layer: what it holds for all its windows at once. The capture, the
// message being handled and how deeply handlers nest, the paint under way, the buttons of the
// latest mouse input, the last left press on a non-client part (the first click of a possible
// double click) and the registered window classes live in one object, so that no other part
// of the layer keeps state between windows and a test can put the layer back as a program
// starts it.
#pragma once

#include <QImage>
#include <Qt>
#include <memory>
#include <string>
#include <vector>

#include "platform/gdi/dc.h"
#include "platform/ui/resources/resource_types.h"
#include "platform/ui/window/wnd.h"

// A registered window class. Windows hold their class, so a class outlives the registry's
// reset for the windows made of it.
struct WndClassInfo {
    std::string sName;
    UINT nStyle = 0;
    HCURSOR hCursor = nullptr;
    const void* hbrBackground = nullptr;
    HICON hIcon = nullptr;
};

// The message a handler is running for, so that CWnd::Default can pass it on.
struct CurrentMessage {
    UINT nMsg = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
};

// The pixels of one paint: the update rectangle in client coordinates and its surface. On a
// translucent window alpha holds the opacity of each of the image's pixels (dc.pAlpha points
// into it); elsewhere it is empty.
struct PaintSurface {
    HWND hWnd = nullptr;
    RECT rcPaint{};
    QImage image;
    std::vector<BYTE> alpha;
    DeviceContext dc{};
};

// A left press on a non-client part of a window, at a screen point and an input time in ms.
struct NonClientPress {
    HWND hWnd = nullptr;
    UINT nHit = 0;
    POINT pt{};
    unsigned long nTime = 0;
};

// Invariant: m_nDispatchDepth counts the AfxCallWndProc calls on the stack and m_msgCur is the
// innermost one's message (zero outside them); m_hCapture, when set, is a window that exists;
// m_pPaint is set only while a WM_PAINT of m_pPaint->hWnd runs.
struct WindowState {
    HWND m_hCapture = nullptr;
    int m_nDispatchDepth = 0;
    CurrentMessage m_msgCur;
    Qt::MouseButtons m_buttons;
    POINT m_ptPointer{};  // where the last pointer event was, screen coordinates
    PaintSurface* m_pPaint = nullptr;
    NonClientPress m_lastPress;
    std::vector<std::shared_ptr<const WndClassInfo>> m_classes;
};

// The layer's one state object.
WindowState& AfxWindowState();
// Puts the layer back as a program starts it: the capture released, no message, no paint, no
// press, no class. Windows that still exist keep their classes.
void AfxResetWindowState();

// The registered class of that name, or null.
std::shared_ptr<const WndClassInfo> AfxFindWndClass(const char* pszName);
// The paint under way on the window, or null when it is not painting.
PaintSurface* AfxCurrentPaint(HWND hWnd);
