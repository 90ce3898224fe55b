/*
 * Reads from the X server the pixel format of a screen's root visual, which goes to
 * SetScreenFormat, and the rectangles of the Xinerama heads, which go back to the caller as a
 * list. The two entry points share no state and can be called in either order. Without an X
 * connection they answer false and an empty list. Replies are allocated by xcb and freed here,
 * while the setup and extension data belong to the connection.
 */
#include "platform/ui/display/x11/screen_format.h"

#include <xcb/xcb.h>
#include <xcb/xinerama.h>

#include <QGuiApplication>
#include <QScreen>
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "platform/gdi/dc.h"
#include "platform/ui/display/x11/x11_route.h"

namespace {

// The depth and channel masks of the root window's visual on screen nScreen. A visual whose
// colours come from a colour map (not TrueColor or DirectColor) reports no masks.
bool ReadX11Screen(xcb_connection_t* pConn, int nScreen) {
    const xcb_setup_t* pSetup = xcb_get_setup(pConn);
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(pSetup);
    // A number past the last screen runs the iterator out: with one screen, nScreen 1 steps once,
    // rem becomes 0 and the read fails.
    for (int i = 0; i < nScreen && it.rem > 0; ++i) {
        xcb_screen_next(&it);
    }
    if (it.rem == 0) {
        return false;
    }
    const xcb_screen_t* pScreen = it.data;
    for (xcb_depth_iterator_t d = xcb_screen_allowed_depths_iterator(pScreen); d.rem > 0;
         xcb_depth_next(&d)) {
        for (xcb_visualtype_iterator_t v = xcb_depth_visuals_iterator(d.data); v.rem > 0;
             xcb_visualtype_next(&v)) {
            if (v.data->visual_id != pScreen->root_visual) {
                continue;
            }
            const bool bMasks = v.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR ||
                                v.data->_class == XCB_VISUAL_CLASS_DIRECT_COLOR;
            SetScreenFormat(pScreen->root_depth, bMasks ? v.data->red_mask : 0,
                            bMasks ? v.data->green_mask : 0, bMasks ? v.data->blue_mask : 0);
            return true;
        }
    }
    return false;
}

// Falls back to a when the two do not overlap. With a work area of 0 to 1920 across, a head from
// 1920 to 3840 gives left 1920 and right 1920, so that head keeps its whole rectangle.
RECT Intersect(const RECT& a, const RECT& b) {
    const RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                 std::min(a.bottom, b.bottom)};
    return r.right > r.left && r.bottom > r.top ? r : a;
}

}  // namespace

// Where RandR answers but Xinerama knows more heads (nested servers such as Xephyr report one
// RandR output for the first head only), Xinerama's heads are taken, each with _NET_WORKAREA
// intersected.
std::vector<MONITORINFO> XineramaMonitors() {
    xcb_connection_t* c = AfxXcbConnection();
    if (c == nullptr) {
        return {};
    }
    // Checked before any Xinerama request, because xcb shuts the connection down when asked for an
    // extension the server lacks.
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
        // The length 4 counts 32-bit units, so 16 bytes must arrive before v[3] is read. The
        // values are x, y, width and height: 0, 30, 1920, 1050 becomes the rectangle 0, 30, 1920,
        // 1080.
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
            // A right edge still at 0 means no work area was read, and the whole head then serves
            // as its own.
            monitors.push_back(MONITORINFO{rc, rcWork.right > 0 ? Intersect(rc, rcWork) : rc});
        }
        // Freed only after the loop, since p points into this reply.
        std::free(screens);
    }
    return monitors;
}

bool AfxReadX11ScreenFormat() {
    if (qGuiApp == nullptr) {
        return false;
    }
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    // The screen of the display named, as the connection itself chose it.
    int nScreen = 0;
    char* pszHost = nullptr;
    int nDisplay = 0;
    // Zero means the parse failed; a display of ":0.1" gives screen 1.
    if (xcb_parse_display(nullptr, &pszHost, &nDisplay, &nScreen) == 0) {
        nScreen = 0;
    }
    std::free(pszHost);
    return x11 != nullptr && x11->connection() != nullptr &&
           ReadX11Screen(x11->connection(), nScreen);
}
