// A top-level widget shown as an xdg_popup of another window (Qt's Wayland platform makes a
// tooltip window with a transient parent one). Under sway a popup of the focused window takes
// pointer input wherever its input region holds the point, also outside its owner's rectangle,
// where a subsurface takes none; but sway closes the popup as soon as another window takes the
// focus. Qt asks for a popup that would leave the screen to be flipped or slid onto it, so a
// picture wider than the room right of its dialog goes over the dialog.
#pragma once

#include <QPoint>
#include <QSize>

class QWidget;

// Makes pWidget's window a popup of pOwner's window, before pWidget is first shown, with a
// buffer with alpha as a subsurface has. Its place is still given as its offset from the owner
// (PlacePopupSurface). A popup the compositor closes is shown again, at the same place with the
// same input region, once its owner is the active window again; the widget stays visible for the
// program throughout. False when either is null.
bool AttachPopupSurface(QWidget* pWidget, QWidget* pOwner);
// Gives a popup its size and its place, ptOffset from its owner's top-left corner. A popup on
// screen that moves is shown again at its new place: the compositor keeps a popup where it
// first showed.
void PlacePopupSurface(QWidget* pWidget, QPoint ptOffset, QSize size);
// Whether pWidget's window is a popup of another window.
bool IsPopupSurface(const QWidget* pWidget);
// Makes a menu of the window pOwner, before it opens, a popup of the owner's popup on screen
// when it has one and is active: sway draws a window's older popups over its newer ones, so a
// menu beside the owner's own would open under the picture. Else the menu stays as it is.
void AttachMenuToPopup(QWidget* pMenu, QWidget* pOwner);
