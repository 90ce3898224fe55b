// display/wayland/: the Wayland route, apart from the other routes because it alone runs on Qt's
// Wayland platform (chosen on a Wayland session, see session.h).
//
// The Wayland route: an owned popup is a subsurface of its owner's surface (subsurface.h), or
// an xdg_popup of its owner's window (popup_surface.h), at its offset from the owner; its region
// is the surface's input region (input_region.h) and its keyed pixels are transparent in its
// buffer; the compositor places and moves the top-level windows.
#pragma once

#include "platform/ui/display/display_route.h"

// What an owned popup becomes. A subsurface is part of its owner's window; a popup is a window
// of its own that the compositor keeps at its place beside the owner, for a compositor that
// gives a subsurface no input outside its owner's rectangle (sway).
enum class OwnedSurface { Subsurface, Popup };

// The route for one kind of owned popup, one of each for the program; the kind is the session's
// and never changes.
DisplayRoute& WaylandDisplayRoute(OwnedSurface kind);
