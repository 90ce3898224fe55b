// Inside the window layer: a top-level window's region put on screen. Apart from the window
// functions so that the choice between the X11 shape and Qt's widget mask sits beside the X11
// shape code it hands over to.
#pragma once

#include "platform/ui/wnd.h"

// Shows the window only within its region (h->hRgn; the whole window when null; nothing when
// the window has no area). On xcb the region becomes the window's X11 shape; elsewhere a
// widget mask of up to a limit of rectangles, beyond which the window shows whole. The
// offscreen platform shows nothing: the layer only keeps the region there. Controls are not
// shaped.
void AfxApplyWindowShape(HWND h);
