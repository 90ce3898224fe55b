// Owned popups on X11 stay with their owner.
//
// An owned popup is an override-redirect window: no window manager frames it, places it,
// resizes it, copies its shape or lists it on a taskbar, so it stands exactly where the layer
// puts it. What a window manager would have done for a transient window the layer does itself:
// the popup is kept directly above its owner's top-level window (the owner's frame, or the
// owner itself where nothing frames it; a popup whose shape is costly to restack only as far as
// no window between the two lies over the popup), is unmapped while that window is not viewable
// (iconified, on another desktop) and mapped again with it, and a press in the owner raises
// the owner when another program's window covers the pair.
#pragma once

#include "platform/ui/ui_types.h"

// Starts keeping the popup, whose widget is shown, with its owner; nothing off xcb.
void PopupStackingAttach(HWND hPopup);
// Stops it; called before the popup's widget goes.
void PopupStackingDetach(HWND hPopup);
// A mouse button went down in the owner (its frame, client area or a control of it).
void PopupStackingOwnerPressed(HWND hOwner);
