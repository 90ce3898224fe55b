// A region's rectangles as a QRegion, for the routes that hand regions to Qt (widget masks,
// Wayland input regions). Header only: the routes below and beside the display route share it.
#pragma once

#include <QRect>
#include <QRegion>
#include <span>
#include <vector>

#include "platform/gdi/types.h"

// The rectangles must be y-x banded, as a region's are: QRegion takes them as they are.
inline QRegion QRegionFromRects(std::span<const RECT> rects) {
    std::vector<QRect> qrects;
    qrects.reserve(rects.size());
    for (const RECT& rc : rects) {
        qrects.emplace_back(rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top);
    }
    QRegion region;
    region.setRects(qrects.data(), int(qrects.size()));
    return region;
}
