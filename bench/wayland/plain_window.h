// A plain Wayland window of the benchmark's own that shows a picture, whole, then with its key
// pixels transparent: the least weston does to show a picture keyed, with no program's work in
// it (both buffers are made before the change is timed).
#pragma once

#include <cstdint>
#include <string>

#include "e2e/harness.h"

struct wl_buffer;
struct wl_compositor;
struct wl_display;
struct wl_registry;
struct wl_shm;
struct wl_surface;
struct xdg_surface;
struct xdg_toplevel;
struct xdg_wm_base;

namespace wayland_bench {

// Invariant: once Show has succeeded, the window is on screen with the whole picture and
// m_pKeyed holds the picture with its key pixels transparent, ready to be attached.
class PlainWindow {
public:
    PlainWindow() = default;
    PlainWindow(const PlainWindow&) = delete;
    PlainWindow& operator=(const PlainWindow&) = delete;
    ~PlainWindow() { Close(); }

    // Connects to the compositor's socket, maps a window of the picture's size showing it whole
    // and makes the keyed buffer; false when any of it fails.
    bool Show(const std::string& sSocket, const e2e::Picture& pic, std::uint32_t key);
    // Attaches the keyed buffer, damages the whole surface and commits; false when the
    // connection fails.
    bool ShowKeyed();
    // Answers what the compositor sent (its pings among it), then one round trip; false when
    // the connection fails.
    bool Dispatch();
    void Close();

    // What the listeners fill in.
    wl_compositor* m_pCompositor = nullptr;
    wl_shm* m_pShm = nullptr;
    xdg_wm_base* m_pWmBase = nullptr;
    bool m_bConfigured = false;
    bool m_bFramed = false;

private:
    wl_buffer* MakeBuffer(const e2e::Picture& pic, const std::uint32_t* pKey);

    wl_display* m_pDisplay = nullptr;
    wl_registry* m_pRegistry = nullptr;
    wl_surface* m_pSurface = nullptr;
    xdg_surface* m_pXdgSurface = nullptr;
    xdg_toplevel* m_pToplevel = nullptr;
    wl_buffer* m_pWhole = nullptr;
    wl_buffer* m_pKeyed = nullptr;
    int m_nWidth = 0;
    int m_nHeight = 0;
};

}  // namespace wayland_bench
