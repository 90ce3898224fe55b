// Monitors come from the display route: Qt's screens, and on X11 Xinerama's heads where they
// are more (see x11/x11_route.cpp).
#include "platform/ui/display/monitor.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

#include "platform/ui/display/display_route.h"

namespace {

std::int64_t OverlapArea(const RECT& a, const RECT& b) {
    // Widening the first operand makes the subtraction 64-bit, so coordinates far apart do not
    // overflow.
    const std::int64_t w = std::int64_t(std::min(a.right, b.right)) - std::max(a.left, b.left);
    const std::int64_t h = std::int64_t(std::min(a.bottom, b.bottom)) - std::max(a.top, b.top);
    // Both sides are tested because two negative ones, from rectangles apart on both axes, would
    // multiply to a positive area.
    return w > 0 && h > 0 ? w * h : 0;
}

// The squared distance between two rectangles; 0 when they touch or overlap.
std::int64_t GapSquared(const RECT& a, const RECT& b) {
    auto gap = [](std::int64_t lo1, std::int64_t hi1, std::int64_t lo2, std::int64_t hi2) {
        // The ends are exclusive, so spans that touch have no gap: 0 to 10 against 15 to 20 gives
        // 5, against 10 to 20 gives 0.
        return hi1 <= lo2 ? lo2 - hi1 : (hi2 <= lo1 ? lo1 - hi2 : 0);
    };
    const std::int64_t dx = gap(a.left, a.right, b.left, b.right);
    const std::int64_t dy = gap(a.top, a.bottom, b.top, b.bottom);
    return dx * dx + dy * dy;
}

}  // namespace

int PickMonitor(const RECT& rc, std::span<const MONITORINFO> monitors) {
    int nBest = -1;
    std::int64_t nBestArea = 0;
    std::int64_t nBestGap = std::numeric_limits<std::int64_t>::max();
    for (std::size_t i = 0; i < monitors.size(); ++i) {
        const std::int64_t nArea = OverlapArea(rc, monitors[i].rcMonitor);
        const std::int64_t nGap = nArea > 0 ? 0 : GapSquared(rc, monitors[i].rcMonitor);
        // Gaps count only while no monitor has overlapped rc; the first overlap beats any gap.
        // Both comparisons are strict, so the earlier of equal monitors stays.
        if (nArea > nBestArea || (nBestArea == 0 && nArea == 0 && nGap < nBestGap)) {
            nBest = int(i);
            nBestArea = nArea;
            nBestGap = nGap;
        }
    }
    return nBest;
}

BOOL GetMonitorInfoFromRect(const RECT& rc, MONITORINFO* pInfo) {
    const std::vector<MONITORINFO> monitors = AfxDisplayRoute().Monitors();
    const int n = PickMonitor(rc, monitors);
    // With no monitors *pInfo is left as it was, so callers must check the result first.
    if (n < 0) {
        return FALSE;
    }
    *pInfo = monitors[std::size_t(n)];
    return TRUE;
}
