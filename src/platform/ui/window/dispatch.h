// Inside the window layer: how a message reaches a window. A message runs through the window's
// object (its tables, then the default processing); SendMessage travels as a Qt event so that
// it is synchronous and PostMessage as a queued one; Qt's mouse events become client or
// non-client mouse messages after the window's hit test.
#pragma once

#include "platform/ui/window/wnd.h"

class QEvent;
class QMouseEvent;

// Runs a message through the window's object, catching memory exhaustion (reported in a
// message box, the message abandoned). 0 when the window has no object.
LRESULT AfxCallWndProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
// The default processing of a message: the text, the icons, the hit test, the non-client
// buttons, the system commands and closing.
LRESULT AfxDefWindowProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
void AfxReportOutOfMemory();

// Runs a message that SendMessage or PostMessage delivered as an event to the window's
// widget; false for any other event.
bool AfxDeliverMessage(HWND hWnd, QEvent* e);

enum class MouseAction { Press, Release, Move };
// A Qt mouse event on the window's widget as the window's mouse message: to the capturing
// window when there is one, else to this window after its WM_NCHITTEST. A move by the caption
// under way takes the pointer's moves and ends with the release.
void AfxDispatchMouse(HWND hFrom, QMouseEvent* e, MouseAction nAction);
