// The PNG pictures maskora-cli writes, made with QtGui's image classes (no display needed).
#pragma once

#include <QImage>
#include <string>

#include "image/dib.h"
#include "platform/gdi/region.h"

class PendingFile;

// Turns the DIB's pixels, in place, into a top-down picture and returns an image over that
// memory (valid while the DIB lives and is not changed). With a null pRegion every pixel is
// opaque; otherwise the pixels outside the region are fully transparent (all bits 0). The DIB
// no longer holds a bottom-up image afterwards: use it for nothing else.
QImage PictureOverDIB(DIB& dib, const HRGN* pRegion);

// The region drawn over nWidth x nHeight pixels from (0,0): white inside, transparent outside.
// One bit per pixel, so that the largest size allowed stays at 32 MiB.
QImage RenderRegionImage(const HRGN& hRgn, LONG nWidth, LONG nHeight);

// Encodes the image as PNG into the pending file (not yet committed).
bool WritePng(const QImage& image, PendingFile& file, std::string& sError);
