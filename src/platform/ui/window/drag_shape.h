// Inside the window layer: the light shape of a popup while its owner drags it.
//
// Moving a window costs the X server in proportion to its bounding shape's rectangles. While the
// owner holds the capture and moves the popup, a popup whose region would take longer than a drag
// step allows shows its region's outline in a few hundred rectangles instead (hRgnLight); once
// the button is released, or the pointer has rested a moment, and the last move has been carried
// out, it shows its region again. The region itself never changes: GetWindowRgn, saving and
// combining see hRgn.
#pragma once

#include "platform/ui/window/wnd.h"

// Called before a move of the popup: starts the light shape where the drag needs one.
void DragShapeBeforeMove(HWND hPopup);
// The popup's region changes or the popup goes: the light shape is dropped without a repaint.
void DragShapeForget(HWND hPopup);
