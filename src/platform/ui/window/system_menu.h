// The system menu of a captioned window, and the double click on its icon.
//
// The menu holds one entry, Close (SC_CLOSE), and opens below the caption's left end: from a
// press on the caption's icon or from Alt+Space. A double click on the icon closes the window
// at once. The window system reports a second left press on the same part of the non-client
// area, within the double-click time and distance of the first, as WM_NCLBUTTONDBLCLK.
#pragma once

#include "platform/ui/window/wnd.h"

// Shows the system menu and sends the chosen command as WM_SYSCOMMAND; nothing when dismissed,
// except that a menu opened by a click on the icon and dismissed by the second click of a double
// click on it sends that double click (which closes the window). The menu is asked of the user
// by the room that asks (AfxTrackSystemMenu in ask/menu.h), which the layer's start installs
// here, so that the core names no room above it; nothing shows while none is installed.
void AfxShowSystemMenu(HWND hWnd);
void AfxSetSystemMenuPrompt(void (*pfnShow)(HWND hWnd));

// The message for a left press on the non-client part nHit of a window at time nTime (in
// milliseconds, as the window system stamps its input): WM_NCLBUTTONDBLCLK when it is the
// second click of a double click, else WM_NCLBUTTONDOWN. A double click is not the first click
// of another one.
UINT AfxNonClientLeftPress(HWND hWnd, UINT nHit, POINT ptScreen, unsigned long nTime);
