/*
 * Shows one picture in a Wayland window in two steps, so that the second is no more than attaching
 * a ready buffer. Show connects, binds the globals, makes both buffers and maps the window;
 * ShowKeyed then swaps the buffer on the same surface. The listener callbacks run inside the round
 * trips and dispatch calls made here, and report back through the PlainWindow passed as their user
 * data. Show waits on the flags they set, and Close resets these along with the pointers.
 */
#include "plain_window.h"

#include <wayland-client.h>

#include <cstring>

#include "e2e/shm_buffer.h"
#include "xdg-shell-client-protocol.h"

namespace wayland_bench {

namespace {

void OnGlobal(void* pData, wl_registry* pRegistry, std::uint32_t nName, const char* pszInterface,
              std::uint32_t) {
    auto* pWnd = static_cast<PlainWindow*>(pData);
    if (std::strcmp(pszInterface, wl_compositor_interface.name) == 0) {
        pWnd->m_pCompositor = static_cast<wl_compositor*>(
            wl_registry_bind(pRegistry, nName, &wl_compositor_interface, 4));
    } else if (std::strcmp(pszInterface, wl_shm_interface.name) == 0) {
        pWnd->m_pShm =
            static_cast<wl_shm*>(wl_registry_bind(pRegistry, nName, &wl_shm_interface, 1));
    } else if (std::strcmp(pszInterface, xdg_wm_base_interface.name) == 0) {
        pWnd->m_pWmBase = static_cast<xdg_wm_base*>(
            wl_registry_bind(pRegistry, nName, &xdg_wm_base_interface, 1));
    }
}
void OnGlobalRemove(void*, wl_registry*, std::uint32_t) {}
const wl_registry_listener kRegistryListener = {OnGlobal, OnGlobalRemove};

void OnPing(void*, xdg_wm_base* pWmBase, std::uint32_t nSerial) {
    xdg_wm_base_pong(pWmBase, nSerial);
}
const xdg_wm_base_listener kWmBaseListener = {OnPing};

void OnConfigure(void* pData, xdg_surface* pXdgSurface, std::uint32_t nSerial) {
    // The acknowledgement has to precede the commit that carries the first buffer; Show's wait
    // ends only after this has run.
    xdg_surface_ack_configure(pXdgSurface, nSerial);
    static_cast<PlainWindow*>(pData)->m_bConfigured = true;
}
const xdg_surface_listener kXdgSurfaceListener = {OnConfigure};

void OnFrameDone(void* pData, wl_callback* pCallback, std::uint32_t) {
    // A frame callback fires once, and its proxy is then the client's to destroy.
    wl_callback_destroy(pCallback);
    static_cast<PlainWindow*>(pData)->m_bFramed = true;
}
const wl_callback_listener kFrameListener = {OnFrameDone};

}  // namespace

// With a null pKey every pixel comes out opaque. The key is compared as a whole 32-bit value, so
// it must be in the form pic.At returns: for key 0x00FF00FF, a pixel 0x00FF00FF becomes 0 and
// 0x00102030 becomes 0xFF102030.
wl_buffer* PlainWindow::MakeBuffer(const e2e::Picture& pic, const std::uint32_t* pKey) {
    // Premultiplied ARGB: a transparent pixel is all zero.
    return e2e::MakeShmBuffer(m_pShm, pic.m_nWidth, pic.m_nHeight, WL_SHM_FORMAT_ARGB8888,
                              [&](int x, int y) {
                                  const std::uint32_t cr = pic.At(x, y);
                                  return pKey != nullptr && cr == *pKey ? 0u : 0xFF000000u | cr;
                              });
}

bool PlainWindow::Show(const std::string& sSocket, const e2e::Picture& pic, std::uint32_t key) {
    // Also clears the flags of an earlier Show, which would otherwise let both waits below fall
    // through at once.
    Close();
    m_pDisplay = wl_display_connect(sSocket.c_str());
    if (m_pDisplay == nullptr) {
        return false;
    }
    m_pRegistry = wl_display_get_registry(m_pDisplay);
    wl_registry_add_listener(m_pRegistry, &kRegistryListener, this);
    // The globals are announced before the round trip ends, so a pointer still null here means the
    // compositor lacks that interface.
    if (wl_display_roundtrip(m_pDisplay) < 0 || m_pCompositor == nullptr || m_pShm == nullptr ||
        m_pWmBase == nullptr) {
        return false;
    }
    xdg_wm_base_add_listener(m_pWmBase, &kWmBaseListener, this);
    m_nWidth = pic.m_nWidth;
    m_nHeight = pic.m_nHeight;
    m_pWhole = MakeBuffer(pic, nullptr);
    m_pKeyed = MakeBuffer(pic, &key);
    if (m_pWhole == nullptr || m_pKeyed == nullptr) {
        return false;
    }
    m_pSurface = wl_compositor_create_surface(m_pCompositor);
    m_pXdgSurface = xdg_wm_base_get_xdg_surface(m_pWmBase, m_pSurface);
    xdg_surface_add_listener(m_pXdgSurface, &kXdgSurfaceListener, this);
    m_pToplevel = xdg_surface_get_toplevel(m_pXdgSurface);
    xdg_toplevel_set_title(m_pToplevel, "plain");
    // Equal minimum and maximum ask for a fixed size, that of the buffers.
    xdg_toplevel_set_min_size(m_pToplevel, m_nWidth, m_nHeight);
    xdg_toplevel_set_max_size(m_pToplevel, m_nWidth, m_nHeight);
    // This commit has no buffer: xdg-shell wants the first configure event acknowledged before one
    // is attached.
    wl_surface_commit(m_pSurface);
    while (!m_bConfigured) {
        if (wl_display_dispatch(m_pDisplay) < 0) {
            return false;
        }
    }
    // The frame request belongs to the next commit, so it must come before it.
    wl_callback_add_listener(wl_surface_frame(m_pSurface), &kFrameListener, this);
    wl_surface_attach(m_pSurface, m_pWhole, 0, 0);
    wl_surface_damage(m_pSurface, 0, 0, m_nWidth, m_nHeight);
    wl_surface_commit(m_pSurface);
    while (!m_bFramed) {
        if (wl_display_dispatch(m_pDisplay) < 0) {
            return false;
        }
    }
    return true;
}

bool PlainWindow::ShowKeyed() {
    if (m_pSurface == nullptr) {
        return false;
    }
    wl_surface_attach(m_pSurface, m_pKeyed, 0, 0);
    wl_surface_damage(m_pSurface, 0, 0, m_nWidth, m_nHeight);
    wl_surface_commit(m_pSurface);
    // Flushing sends the requests without waiting for the compositor to handle them; the round
    // trip in Dispatch does that.
    return wl_display_flush(m_pDisplay) >= 0;
}

bool PlainWindow::Dispatch() {
    return m_pDisplay != nullptr && wl_display_dispatch_pending(m_pDisplay) >= 0 &&
           wl_display_roundtrip(m_pDisplay) >= 0;
}

void PlainWindow::Close() {
    if (m_pDisplay == nullptr) {
        return;
    }
    for (wl_buffer** pp : {&m_pWhole, &m_pKeyed}) {
        if (*pp != nullptr) {
            wl_buffer_destroy(*pp);
            *pp = nullptr;
        }
    }
    // Role objects go before what they were made from: toplevel, xdg_surface, then wl_surface.
    if (m_pToplevel != nullptr) {
        xdg_toplevel_destroy(m_pToplevel);
        m_pToplevel = nullptr;
    }
    if (m_pXdgSurface != nullptr) {
        xdg_surface_destroy(m_pXdgSurface);
        m_pXdgSurface = nullptr;
    }
    if (m_pSurface != nullptr) {
        wl_surface_destroy(m_pSurface);
        m_pSurface = nullptr;
    }
    // Lets the compositor handle the destroy requests before the connection ends.
    wl_display_roundtrip(m_pDisplay);
    wl_display_disconnect(m_pDisplay);
    m_pDisplay = nullptr;
    m_pRegistry = nullptr;
    m_pCompositor = nullptr;
    m_pShm = nullptr;
    m_pWmBase = nullptr;
    m_bConfigured = false;
    m_bFramed = false;
}

}  // namespace wayland_bench
