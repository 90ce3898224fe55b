// Where the dialog stands so that it and the picture docked at its right edge fit the screen.
//
// The pair is the dialog's rectangle and, from the dialog's top-right corner, a rectangle of the
// picture's size: together as wide as both and as tall as the taller. On each axis on its own:
// a pair that lies inside the work area stays where it is; one that fits but lies partly outside
// moves the least that brings it inside; one larger than the work area puts the dialog at the
// work area's left (or top) edge, which leaves the picture the most of the monitor.
#pragma once

#include "platform/ui/display/monitor.h"
#include "platform/ui/ui_types.h"

// The dialog's new top-left corner; rcDialog's own corner when the pair already fits.
CPoint PlaceDialogBesidePicture(const CRect& rcDialog, SIZE sizePicture,
                                const MONITORINFO& monitor);
