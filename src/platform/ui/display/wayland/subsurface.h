// A top-level widget shown as a subsurface of another window's surface (Qt's Wayland platform
// makes a window whose QWindow has a parent a wl_subsurface of the parent's surface). It stands
// at an offset from its parent and moves with it; the compositor moves the parent.
#pragma once

#include <utility>
#include <vector>

#include "platform/gdi/types.h"

class QWidget;
class QWindow;

// Where a popup at ptPopup stands on its owner's surface when the owner is at ptOwner, both in
// the program's own coordinates (the compositor's real places are never known to a client).
POINT SubsurfaceOffset(POINT ptPopup, POINT ptOwner);

// What docking pWidget to pOwner takes first, before pWidget is first shown: a buffer with alpha
// for pWidget, so that its transparent pixels show what is behind, and the native windows of
// pWidget and of pOwner's top-level widget. Those two windows, or nulls when either is missing.
std::pair<QWindow*, QWindow*> DockedWindows(QWidget* pWidget, QWidget* pOwner);

// Makes pWidget's window a child of pOwner's, before pWidget is first shown (Qt decides between
// a subsurface and a window of its own when it shows it). The widget gets a buffer with alpha,
// so that its transparent pixels show what is behind. False when either is null.
bool AttachSubsurface(QWidget* pWidget, QWidget* pOwner);
// Whether pWidget's window is a child of another window.
bool IsSubsurface(const QWidget* pWidget);

// The surface's input region: the rectangles (in the widget's coordinates), or no input at all
// when rects is empty and bNoInput, or the whole surface when rects is empty and not bNoInput.
// Only the input: the pixels the surface draws stay as painted.
void SetInputRegion(QWidget* pWidget, const std::vector<RECT>& rects, bool bNoInput);

// Asks the compositor to move pWidget's window (its top-level one) with the pointer, from the
// press being handled, and tells Qt the button is up: the compositor keeps the release. False
// when the compositor will not.
bool StartCompositorMove(QWidget* pWidget);
