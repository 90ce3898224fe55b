// The route of a window region to the screen: the X11 shape where there is one, a widget mask
// otherwise.
#include "platform/ui/window_shape.h"

#include <QRegion>
#include <QWidget>
#include <span>
#include <vector>

#include "platform/ui/shape_window.h"
#include "platform/ui/wnd_impl.h"

namespace {

// On platforms without X11 shapes a region becomes a widget mask only up to this size: a
// mask is sent whole, and very large ones cost more than they show.
constexpr std::size_t kMaxMaskRects = 65536;

}  // namespace

void AfxApplyWindowShape(HWND h) {
    QWidget* w = h->pWidget;
    if (w == nullptr || !h->IsTopLevel()) {
        return;
    }
    const bool bEmpty = h->Width() <= 0 || h->Height() <= 0;
    if (ShapeWindowApply(h)) {
        return;
    }
    // The offscreen platform shows nothing and keeps no mask; the layer keeps the region.
    if (AfxIsOffscreen()) {
        return;
    }
    if (!h->hRgn && !bEmpty) {
        w->clearMask();
        return;
    }
    const auto rects = h->hRgn ? GetRegionRects(h->hRgn) : std::span<const RECT>();
    if (rects.size() > kMaxMaskRects) {
        w->clearMask();
        return;
    }
    std::vector<QRect> qrects;
    qrects.reserve(rects.size());
    for (const RECT& rc : rects) {
        qrects.emplace_back(rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top);
    }
    QRegion region;
    region.setRects(qrects.data(), int(qrects.size()));
    // An empty QRegion would mean "no mask": show nothing with a pixel outside the window.
    w->setMask(region.isEmpty() || bEmpty ? QRegion(-1, -1, 1, 1) : region);
}
