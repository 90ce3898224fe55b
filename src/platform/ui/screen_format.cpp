#include "platform/ui/screen_format.h"

#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QScreen>
#include <cstdlib>

#include "platform/gdi/dc.h"

namespace {

// The depth and channel masks of the root window's visual on screen nScreen. A visual whose
// colours come from a colour map (not TrueColor or DirectColor) reports no masks.
bool ReadX11Screen(xcb_connection_t* pConn, int nScreen) {
    const xcb_setup_t* pSetup = xcb_get_setup(pConn);
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(pSetup);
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

}  // namespace

void AfxReadScreenFormat() {
    if (qGuiApp == nullptr) {
        return;
    }
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        // The screen of the display named, as the connection itself chose it.
        int nScreen = 0;
        char* pszHost = nullptr;
        int nDisplay = 0;
        if (xcb_parse_display(nullptr, &pszHost, &nDisplay, &nScreen) == 0) {
            nScreen = 0;
        }
        std::free(pszHost);
        if (x11 != nullptr && x11->connection() != nullptr &&
            ReadX11Screen(x11->connection(), nScreen)) {
            return;
        }
    }
    const QScreen* pScreen = QGuiApplication::primaryScreen();
    SetScreenBitsPerPixel(pScreen != nullptr ? pScreen->depth() : 32);
}
