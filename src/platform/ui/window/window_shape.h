// Inside the window layer: a top-level window's region put on screen through the display route,
// and the window core as the route's host (what a route may ask of a window).
#pragma once

#include "platform/ui/window/wnd.h"

// Shows the window only within its region (h->hRgn; the whole window when null; nothing when
// the window has no area). On xcb the region becomes the window's X11 shape; elsewhere a
// widget mask of up to a limit of rectangles, beyond which the window shows whole. The
// offscreen platform shows nothing: the layer only keeps the region there. Controls are not
// shaped.
void AfxApplyWindowShape(HWND h);
