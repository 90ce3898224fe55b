// Inside the window layer: the program's cursor and icon pictures as Qt images. Apart so that
// the caption painting, the window classes and the icons share one reading of the pixel art.
#pragma once

#include <QIcon>
#include <QImage>

#include "platform/ui/resources/resource_types.h"

// '.' is white, '#' and '~' (the inverting tip, which X11 cursors cannot draw) black, anything
// else transparent.
QImage AfxPixelArtImage(const PixelArt& art);
// Both sizes of the icon; an empty icon for null.
QIcon AfxIconFromResource(HICON hIcon);
