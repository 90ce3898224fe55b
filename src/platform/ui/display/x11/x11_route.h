// display/x11/: the X11 route, apart from the other routes because it alone talks to an X
// server.
//
// The X11 route: a window region becomes the window's SHAPE (shape_window.h), moves go out in
// batches (move_batch.h), owned popups are kept with their owner (popup_stacking.h), and the
// screen format and the monitors come from the X server (screen_format.h, Xinerama).
#pragma once

#include <string>

#include "platform/ui/display/display_route.h"

struct xcb_connection_t;

// Whether Qt runs on its xcb platform.
bool AfxIsXcb();
// Qt's connection to the X server; null off xcb.
xcb_connection_t* AfxXcbConnection();

// The route, one for the program.
DisplayRoute& X11DisplayRoute();

// Before Qt starts on xcb: why the X display does not open, or empty when it does.
std::string X11DisplayProblem();
