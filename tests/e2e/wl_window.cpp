// maskora-wl-window: a plain Wayland window of one colour that writes every pointer event it
// gets to stdout, one line each, so that a test can tell where a click landed:
//
//   ready W H                  the first buffer, of W x H, is on screen
//   enter X Y | leave | motion X Y
//   press BUTTON X Y | release BUTTON X Y     (BUTTON: 272 is the left button)
//
// X and Y are surface coordinates. Usage:
//   maskora-wl-window --title T --app-id A --colour RRGGBB --size WxH [--fixed 1]
//                     [--move-on-press 1]
// The compositor's size wins over --size when it sends one, except with --fixed: then the
// window is always --size and says so (its smallest and largest sizes). Under sway a window that
// follows the sizes it is sent can commit its tiled size after a test made it floating, and
// keep it. With --move-on-press, a left press asks the compositor for an interactive move, as a
// program dragged by its body does.
#include <linux/input-event-codes.h>
#include <wayland-client.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "e2e/shm_buffer.h"
#include "xdg-shell-client-protocol.h"

namespace {

// What the window knows; invariant: m_pBuffer, when set, holds m_nBufW x m_nBufH pixels of the
// colour.
struct Window {
    wl_display* m_pDisplay = nullptr;
    wl_compositor* m_pCompositor = nullptr;
    wl_shm* m_pShm = nullptr;
    wl_seat* m_pSeat = nullptr;
    wl_pointer* m_pPointer = nullptr;
    xdg_wm_base* m_pWmBase = nullptr;
    wl_surface* m_pSurface = nullptr;
    xdg_surface* m_pXdgSurface = nullptr;
    xdg_toplevel* m_pToplevel = nullptr;
    wl_buffer* m_pBuffer = nullptr;
    std::uint32_t m_nColour = 0;
    int m_nWantW = 200;
    int m_nWantH = 150;
    int m_nConfW = 0;  // the size of the last toplevel configure, 0 when the client chooses
    int m_nConfH = 0;
    int m_nBufW = 0;
    int m_nBufH = 0;
    double m_dX = 0;
    double m_dY = 0;
    bool m_bMoveOnPress = false;
    bool m_bFixed = false;
    bool m_bFrameAsked = false;
    bool m_bReady = false;
    bool m_bClosed = false;
};

void Say(const char* pszFormat, ...) __attribute__((format(printf, 1, 2)));
void Say(const char* pszFormat, ...) {
    va_list args;
    va_start(args, pszFormat);
    std::vprintf(pszFormat, args);
    va_end(args);
    std::fputc('\n', stdout);
    // The test reads the file while the window runs.
    std::fflush(stdout);
}

// A buffer of w x h pixels of the colour; null when memory or the compositor refuses.
wl_buffer* MakeBuffer(Window* pWnd, int w, int h) {
    const std::uint32_t nPixel = 0xFF000000u | pWnd->m_nColour;
    return e2e::MakeShmBuffer(pWnd->m_pShm, w, h, WL_SHM_FORMAT_XRGB8888,
                              [nPixel](int, int) { return nPixel; });
}

void OnBufferRelease(void*, wl_buffer*) {}
const wl_buffer_listener kBufferListener = {OnBufferRelease};

// Draws at the size the compositor asked for, or at the wanted one.
bool Draw(Window* pWnd) {
    const bool bAsked = !pWnd->m_bFixed && pWnd->m_nConfW > 0 && pWnd->m_nConfH > 0;
    const int w = bAsked ? pWnd->m_nConfW : pWnd->m_nWantW;
    const int h = bAsked ? pWnd->m_nConfH : pWnd->m_nWantH;
    if (pWnd->m_pBuffer == nullptr || w != pWnd->m_nBufW || h != pWnd->m_nBufH) {
        wl_buffer* pBuffer = MakeBuffer(pWnd, w, h);
        if (pBuffer == nullptr) {
            return false;
        }
        wl_buffer_add_listener(pBuffer, &kBufferListener, pWnd);
        if (pWnd->m_pBuffer != nullptr) {
            wl_buffer_destroy(pWnd->m_pBuffer);
        }
        pWnd->m_pBuffer = pBuffer;
        pWnd->m_nBufW = w;
        pWnd->m_nBufH = h;
    }
    wl_surface_attach(pWnd->m_pSurface, pWnd->m_pBuffer, 0, 0);
    wl_surface_damage(pWnd->m_pSurface, 0, 0, w, h);
    wl_surface_commit(pWnd->m_pSurface);
    return true;
}

void OnFrameDone(void* pData, wl_callback* pCallback, std::uint32_t) {
    auto* pWnd = static_cast<Window*>(pData);
    wl_callback_destroy(pCallback);
    pWnd->m_bReady = true;
    Say("ready %d %d", pWnd->m_nBufW, pWnd->m_nBufH);
}
const wl_callback_listener kFrameListener = {OnFrameDone};

void OnXdgSurfaceConfigure(void* pData, xdg_surface* pXdgSurface, std::uint32_t nSerial) {
    auto* pWnd = static_cast<Window*>(pData);
    xdg_surface_ack_configure(pXdgSurface, nSerial);
    // The first frame's callback comes once the compositor has shown the buffer: the window is
    // on screen when the test reads "ready".
    if (!pWnd->m_bFrameAsked) {
        pWnd->m_bFrameAsked = true;
        wl_callback_add_listener(wl_surface_frame(pWnd->m_pSurface), &kFrameListener, pWnd);
    }
    if (!Draw(pWnd)) {
        std::fprintf(stderr, "maskora-wl-window: cannot make a buffer\n");
        pWnd->m_bClosed = true;
    }
}
const xdg_surface_listener kXdgSurfaceListener = {OnXdgSurfaceConfigure};

void OnToplevelConfigure(void* pData, xdg_toplevel*, std::int32_t w, std::int32_t h, wl_array*) {
    auto* pWnd = static_cast<Window*>(pData);
    pWnd->m_nConfW = w;
    pWnd->m_nConfH = h;
}
void OnToplevelClose(void* pData, xdg_toplevel*) {
    static_cast<Window*>(pData)->m_bClosed = true;
}
// Filled by name: newer protocol headers add events this window does not bind.
const xdg_toplevel_listener kToplevelListener = [] {
    xdg_toplevel_listener listener{};
    listener.configure = OnToplevelConfigure;
    listener.close = OnToplevelClose;
    return listener;
}();

void OnPing(void*, xdg_wm_base* pWmBase, std::uint32_t nSerial) {
    xdg_wm_base_pong(pWmBase, nSerial);
}
const xdg_wm_base_listener kWmBaseListener = {OnPing};

void OnPointerEnter(void* pData, wl_pointer*, std::uint32_t, wl_surface*, wl_fixed_t x,
                    wl_fixed_t y) {
    auto* pWnd = static_cast<Window*>(pData);
    pWnd->m_dX = wl_fixed_to_double(x);
    pWnd->m_dY = wl_fixed_to_double(y);
    Say("enter %g %g", pWnd->m_dX, pWnd->m_dY);
}
void OnPointerLeave(void*, wl_pointer*, std::uint32_t, wl_surface*) {
    Say("leave");
}
void OnPointerMotion(void* pData, wl_pointer*, std::uint32_t, wl_fixed_t x, wl_fixed_t y) {
    auto* pWnd = static_cast<Window*>(pData);
    pWnd->m_dX = wl_fixed_to_double(x);
    pWnd->m_dY = wl_fixed_to_double(y);
    Say("motion %g %g", pWnd->m_dX, pWnd->m_dY);
}
void OnPointerButton(void* pData, wl_pointer*, std::uint32_t nSerial, std::uint32_t,
                     std::uint32_t nButton, std::uint32_t nState) {
    auto* pWnd = static_cast<Window*>(pData);
    if (pWnd->m_bMoveOnPress && nButton == BTN_LEFT && nState == WL_POINTER_BUTTON_STATE_PRESSED) {
        xdg_toplevel_move(pWnd->m_pToplevel, pWnd->m_pSeat, nSerial);
    }
    Say("%s %u %g %g", nState == WL_POINTER_BUTTON_STATE_PRESSED ? "press" : "release", nButton,
        pWnd->m_dX, pWnd->m_dY);
}
void OnPointerAxis(void*, wl_pointer*, std::uint32_t, std::uint32_t, wl_fixed_t) {}
void OnPointerFrame(void*, wl_pointer*) {}
void OnPointerAxisSource(void*, wl_pointer*, std::uint32_t) {}
void OnPointerAxisStop(void*, wl_pointer*, std::uint32_t, std::uint32_t) {}
void OnPointerAxisDiscrete(void*, wl_pointer*, std::uint32_t, std::int32_t) {}
const wl_pointer_listener kPointerListener = [] {
    wl_pointer_listener listener{};
    listener.enter = OnPointerEnter;
    listener.leave = OnPointerLeave;
    listener.motion = OnPointerMotion;
    listener.button = OnPointerButton;
    listener.axis = OnPointerAxis;
    listener.frame = OnPointerFrame;
    listener.axis_source = OnPointerAxisSource;
    listener.axis_stop = OnPointerAxisStop;
    listener.axis_discrete = OnPointerAxisDiscrete;
    return listener;
}();

void OnSeatCapabilities(void* pData, wl_seat* pSeat, std::uint32_t nCaps) {
    auto* pWnd = static_cast<Window*>(pData);
    const bool bPointer = (nCaps & WL_SEAT_CAPABILITY_POINTER) != 0;
    if (bPointer && pWnd->m_pPointer == nullptr) {
        pWnd->m_pPointer = wl_seat_get_pointer(pSeat);
        wl_pointer_add_listener(pWnd->m_pPointer, &kPointerListener, pWnd);
    } else if (!bPointer && pWnd->m_pPointer != nullptr) {
        wl_pointer_release(pWnd->m_pPointer);
        pWnd->m_pPointer = nullptr;
    }
}
void OnSeatName(void*, wl_seat*, const char*) {}
const wl_seat_listener kSeatListener = {OnSeatCapabilities, OnSeatName};

void OnGlobal(void* pData, wl_registry* pRegistry, std::uint32_t nName, const char* pszInterface,
              std::uint32_t nVersion) {
    auto* pWnd = static_cast<Window*>(pData);
    const std::string sInterface = pszInterface;
    if (sInterface == wl_compositor_interface.name) {
        pWnd->m_pCompositor = static_cast<wl_compositor*>(
            wl_registry_bind(pRegistry, nName, &wl_compositor_interface, 4));
    } else if (sInterface == wl_shm_interface.name) {
        pWnd->m_pShm =
            static_cast<wl_shm*>(wl_registry_bind(pRegistry, nName, &wl_shm_interface, 1));
    } else if (sInterface == wl_seat_interface.name && pWnd->m_pSeat == nullptr) {
        // Version 5 at most: the listener above knows the events up to it.
        pWnd->m_pSeat = static_cast<wl_seat*>(
            wl_registry_bind(pRegistry, nName, &wl_seat_interface, nVersion < 5 ? nVersion : 5));
        wl_seat_add_listener(pWnd->m_pSeat, &kSeatListener, pWnd);
    } else if (sInterface == xdg_wm_base_interface.name) {
        pWnd->m_pWmBase = static_cast<xdg_wm_base*>(
            wl_registry_bind(pRegistry, nName, &xdg_wm_base_interface, 1));
        xdg_wm_base_add_listener(pWnd->m_pWmBase, &kWmBaseListener, pWnd);
    }
}
void OnGlobalRemove(void*, wl_registry*, std::uint32_t) {}
const wl_registry_listener kRegistryListener = {OnGlobal, OnGlobalRemove};

int Usage() {
    std::fprintf(stderr,
                 "usage: maskora-wl-window --title T --app-id A --colour RRGGBB --size WxH "
                 "[--fixed 1] [--move-on-press 1]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    Window wnd;
    std::string sTitle = "maskora-wl-window";
    std::string sAppId = "maskora-wl-window";
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string sOption = argv[i];
        const char* pszValue = argv[i + 1];
        char* pEnd = nullptr;
        if (sOption == "--title") {
            sTitle = pszValue;
        } else if (sOption == "--app-id") {
            sAppId = pszValue;
        } else if (sOption == "--colour") {
            const unsigned long nColour = std::strtoul(pszValue, &pEnd, 16);
            if (*pEnd != '\0' || nColour > 0xFFFFFFu) {
                return Usage();
            }
            wnd.m_nColour = std::uint32_t(nColour);
        } else if (sOption == "--fixed") {
            wnd.m_bFixed = std::strcmp(pszValue, "1") == 0;
        } else if (sOption == "--move-on-press") {
            wnd.m_bMoveOnPress = std::strcmp(pszValue, "1") == 0;
        } else if (sOption == "--size") {
            if (std::sscanf(pszValue, "%dx%d", &wnd.m_nWantW, &wnd.m_nWantH) != 2 ||
                wnd.m_nWantW <= 0 || wnd.m_nWantH <= 0 || wnd.m_nWantW > 16384 ||
                wnd.m_nWantH > 16384) {
                return Usage();
            }
        } else {
            return Usage();
        }
    }
    if (argc % 2 != 1) {
        return Usage();
    }

    wnd.m_pDisplay = wl_display_connect(nullptr);
    if (wnd.m_pDisplay == nullptr) {
        std::fprintf(stderr, "maskora-wl-window: cannot connect to the Wayland display\n");
        return 1;
    }
    wl_registry* pRegistry = wl_display_get_registry(wnd.m_pDisplay);
    wl_registry_add_listener(pRegistry, &kRegistryListener, &wnd);
    wl_display_roundtrip(wnd.m_pDisplay);
    if (wnd.m_pCompositor == nullptr || wnd.m_pShm == nullptr || wnd.m_pWmBase == nullptr) {
        std::fprintf(stderr, "maskora-wl-window: the compositor lacks wl_shm or xdg_wm_base\n");
        return 1;
    }
    // The seat's capabilities arrive before the window maps.
    wl_display_roundtrip(wnd.m_pDisplay);

    wnd.m_pSurface = wl_compositor_create_surface(wnd.m_pCompositor);
    wnd.m_pXdgSurface = xdg_wm_base_get_xdg_surface(wnd.m_pWmBase, wnd.m_pSurface);
    xdg_surface_add_listener(wnd.m_pXdgSurface, &kXdgSurfaceListener, &wnd);
    wnd.m_pToplevel = xdg_surface_get_toplevel(wnd.m_pXdgSurface);
    xdg_toplevel_add_listener(wnd.m_pToplevel, &kToplevelListener, &wnd);
    xdg_toplevel_set_title(wnd.m_pToplevel, sTitle.c_str());
    xdg_toplevel_set_app_id(wnd.m_pToplevel, sAppId.c_str());
    if (wnd.m_bFixed) {
        xdg_toplevel_set_min_size(wnd.m_pToplevel, wnd.m_nWantW, wnd.m_nWantH);
        xdg_toplevel_set_max_size(wnd.m_pToplevel, wnd.m_nWantW, wnd.m_nWantH);
    }
    wl_surface_commit(wnd.m_pSurface);

    while (!wnd.m_bClosed && wl_display_dispatch(wnd.m_pDisplay) != -1) {
    }
    wl_display_disconnect(wnd.m_pDisplay);
    return 0;
}
