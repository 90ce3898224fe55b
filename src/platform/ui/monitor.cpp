// Monitors come from Qt's screens: on X11 those are RandR's monitors or Xinerama's screens (the
// whole root window where neither exists), and a screen's available geometry is _NET_WORKAREA
// intersected with it, kept up to date as panels come and go.
#include "platform/ui/monitor.h"

#include <QGuiApplication>
#include <QScreen>
#include <cstdint>
#include <limits>

namespace {

RECT ToRect(const QRect& r) {
    return RECT{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}

std::int64_t OverlapArea(const RECT& a, const QRect& b) {
    const std::int64_t w = std::int64_t(std::min<LONG>(a.right, b.left() + b.width())) -
                           std::max<LONG>(a.left, b.left());
    const std::int64_t h = std::int64_t(std::min<LONG>(a.bottom, b.top() + b.height())) -
                           std::max<LONG>(a.top, b.top());
    return w > 0 && h > 0 ? w * h : 0;
}

// Distance between two rectangles along each axis, squared and summed; 0 when they touch.
std::int64_t GapSquared(const RECT& a, const QRect& b) {
    const std::int64_t bl = b.left(), bt = b.top();
    const std::int64_t br = bl + b.width(), bb = bt + b.height();
    const std::int64_t dx = a.right <= bl ? bl - a.right : (br <= a.left ? a.left - br : 0);
    const std::int64_t dy = a.bottom <= bt ? bt - a.bottom : (bb <= a.top ? a.top - bb : 0);
    return dx * dx + dy * dy;
}

}  // namespace

BOOL GetMonitorInfoFromRect(const RECT& rc, MONITORINFO* pInfo) {
    const QList<QScreen*> screens = QGuiApplication::screens();
    const QScreen* pBest = nullptr;
    std::int64_t nBestArea = 0;
    std::int64_t nBestGap = std::numeric_limits<std::int64_t>::max();
    for (const QScreen* s : screens) {
        const QRect g = s->geometry();
        const std::int64_t nArea = OverlapArea(rc, g);
        const std::int64_t nGap = nArea > 0 ? 0 : GapSquared(rc, g);
        if (nArea > nBestArea || (nBestArea == 0 && nGap < nBestGap)) {
            pBest = s;
            nBestArea = nArea;
            nBestGap = nGap;
        }
    }
    if (pBest == nullptr) {
        return FALSE;
    }
    const QRect g = pBest->geometry();
    QRect work = pBest->availableGeometry() & g;
    if (work.isEmpty()) {
        work = g;
    }
    pInfo->rcMonitor = ToRect(g);
    pInfo->rcWork = ToRect(work);
    return TRUE;
}
