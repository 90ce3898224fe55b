// Monitors come from Qt's screens: on X11 those are RandR's monitors or Xinerama's screens (the
// whole root window where neither exists), and a screen's available geometry is _NET_WORKAREA
// intersected with it, kept up to date as panels come and go. Where RandR answers but
// Xinerama knows more heads (nested servers such as Xephyr report one RandR output for the
// first head only), Xinerama's heads are taken, each with _NET_WORKAREA intersected.
#include "platform/ui/monitor.h"

#include <xcb/xcb.h>
#include <xcb/xinerama.h>

#include <QGuiApplication>
#include <QScreen>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <utility>
#include <vector>

#include "platform/ui/wnd_impl.h"

namespace {

RECT ToRect(const QRect& r) {
    return RECT{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}

std::int64_t OverlapArea(const RECT& a, const RECT& b) {
    const std::int64_t w = std::int64_t(std::min(a.right, b.right)) - std::max(a.left, b.left);
    const std::int64_t h = std::int64_t(std::min(a.bottom, b.bottom)) - std::max(a.top, b.top);
    return w > 0 && h > 0 ? w * h : 0;
}

// The squared distance between two rectangles; 0 when they touch or overlap.
std::int64_t GapSquared(const RECT& a, const RECT& b) {
    auto gap = [](std::int64_t lo1, std::int64_t hi1, std::int64_t lo2, std::int64_t hi2) {
        return hi1 <= lo2 ? lo2 - hi1 : (hi2 <= lo1 ? lo1 - hi2 : 0);
    };
    const std::int64_t dx = gap(a.left, a.right, b.left, b.right);
    const std::int64_t dy = gap(a.top, a.bottom, b.top, b.bottom);
    return dx * dx + dy * dy;
}

RECT Intersect(const RECT& a, const RECT& b) {
    const RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                 std::min(a.bottom, b.bottom)};
    return r.right > r.left && r.bottom > r.top ? r : a;
}

// Xinerama's heads, each with the work area in it; none where Xinerama is not active.
std::vector<MONITORINFO> XineramaMonitors() {
    xcb_connection_t* c = AfxXcbConnection();
    if (c == nullptr) {
        return {};
    }
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c, &xcb_xinerama_id);
    if (ext == nullptr || !ext->present) {
        return {};
    }
    auto* active = xcb_xinerama_is_active_reply(c, xcb_xinerama_is_active(c), nullptr);
    const bool bActive = active != nullptr && active->state != 0;
    std::free(active);
    if (!bActive) {
        return {};
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    RECT rcWork{0, 0, 0, 0};
    const xcb_intern_atom_reply_t* pAtom =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, 12, "_NET_WORKAREA"), nullptr);
    if (pAtom != nullptr && pAtom->atom != XCB_NONE) {
        auto* p = xcb_get_property_reply(
            c, xcb_get_property(c, 0, root, pAtom->atom, XCB_ATOM_CARDINAL, 0, 4), nullptr);
        if (p != nullptr && p->format == 32 && xcb_get_property_value_length(p) >= 16) {
            const auto* v = static_cast<const std::uint32_t*>(xcb_get_property_value(p));
            rcWork = RECT{LONG(v[0]), LONG(v[1]), LONG(v[0] + v[2]), LONG(v[1] + v[3])};
        }
        std::free(p);
    }
    std::free(const_cast<xcb_intern_atom_reply_t*>(pAtom));
    std::vector<MONITORINFO> monitors;
    auto* screens = xcb_xinerama_query_screens_reply(c, xcb_xinerama_query_screens(c), nullptr);
    if (screens != nullptr) {
        const xcb_xinerama_screen_info_t* p = xcb_xinerama_query_screens_screen_info(screens);
        const int n = xcb_xinerama_query_screens_screen_info_length(screens);
        for (int i = 0; i < n; ++i) {
            const RECT rc{p[i].x_org, p[i].y_org, p[i].x_org + p[i].width,
                          p[i].y_org + p[i].height};
            monitors.push_back(MONITORINFO{rc, rcWork.right > 0 ? Intersect(rc, rcWork) : rc});
        }
        std::free(screens);
    }
    return monitors;
}

}  // namespace

int PickMonitor(const RECT& rc, std::span<const MONITORINFO> monitors) {
    int nBest = -1;
    std::int64_t nBestArea = 0;
    std::int64_t nBestGap = std::numeric_limits<std::int64_t>::max();
    for (std::size_t i = 0; i < monitors.size(); ++i) {
        const std::int64_t nArea = OverlapArea(rc, monitors[i].rcMonitor);
        const std::int64_t nGap = nArea > 0 ? 0 : GapSquared(rc, monitors[i].rcMonitor);
        if (nArea > nBestArea || (nBestArea == 0 && nArea == 0 && nGap < nBestGap)) {
            nBest = int(i);
            nBestArea = nArea;
            nBestGap = nGap;
        }
    }
    return nBest;
}

BOOL GetMonitorInfoFromRect(const RECT& rc, MONITORINFO* pInfo) {
    std::vector<MONITORINFO> monitors;
    for (const QScreen* s : QGuiApplication::screens()) {
        const QRect g = s->geometry();
        QRect work = s->availableGeometry() & g;
        if (work.isEmpty()) {
            work = g;
        }
        monitors.push_back(MONITORINFO{ToRect(g), ToRect(work)});
    }
    if (std::vector<MONITORINFO> heads = XineramaMonitors(); heads.size() > monitors.size()) {
        monitors = std::move(heads);
    }
    const int n = PickMonitor(rc, monitors);
    if (n < 0) {
        return FALSE;
    }
    *pInfo = monitors[std::size_t(n)];
    return TRUE;
}
