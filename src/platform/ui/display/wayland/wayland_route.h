// display/wayland/: the Wayland route, apart from the other routes because it alone runs on Qt's
// Wayland platform (chosen on a Wayland session, see session.h).
//
// The Wayland route: an owned popup is a subsurface of its owner's surface at its offset from the
// owner (subsurface.h), its region is the surface's input region (input_region.h) and its keyed
// pixels are transparent in its buffer; the compositor places and moves the top-level windows.
#pragma once

#include "platform/ui/display/display_route.h"

// The route, one for the program.
DisplayRoute& WaylandDisplayRoute();
