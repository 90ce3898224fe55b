#include "shape_probes.h"

#include <signal.h>

namespace shape_bench {

namespace {

// A plain window of the screen's depth at (x, y) that a window manager places there and does
// not decorate, with no background (the server paints nothing into it). An override-redirect
// one is left alone by the window manager: no frame.
xcb_window_t CreatePlainWindow(XClient& x, int nX, int nY, int w, int h,
                               bool bOverrideRedirect = false) {
    xcb_connection_t* c = x.Connection();
    const xcb_window_t wnd = xcb_generate_id(c);
    const std::uint32_t values[] = {XCB_BACK_PIXMAP_NONE, bOverrideRedirect ? 1u : 0u,
                                    XCB_EVENT_MASK_STRUCTURE_NOTIFY};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, wnd, x.Root(), std::int16_t(nX), std::int16_t(nY),
                      std::uint16_t(w), std::uint16_t(h), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      XCB_COPY_FROM_PARENT,
                      XCB_CW_BACK_PIXMAP | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
    // WM_NORMAL_HINTS: user-specified position and size.
    std::uint32_t hints[18] = {};
    hints[0] = 1 | 2;
    hints[1] = std::uint32_t(nX);
    hints[2] = std::uint32_t(nY);
    hints[3] = std::uint32_t(w);
    hints[4] = std::uint32_t(h);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, wnd, XCB_ATOM_WM_NORMAL_HINTS,
                        XCB_ATOM_WM_SIZE_HINTS, 32, 18, hints);
    // _MOTIF_WM_HINTS: no decorations, as a frameless window asks.
    const std::uint32_t motif[5] = {2, 0, 0, 0, 0};
    const xcb_atom_t hMotif = x.Atom("_MOTIF_WM_HINTS");
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, wnd, hMotif, hMotif, 32, 5, motif);
    xcb_shape_select_input(c, wnd, 1);
    return wnd;
}

// Sets both shapes of the window to the region, as a 1-bit mask uploaded in bands of ordinary
// requests (linear for the server), and frees the mask.
bool SetShapeFromMask(XClient& x, xcb_window_t wnd, int w, int h, const std::vector<Rect>& rects) {
    xcb_connection_t* c = x.Connection();
    const xcb_setup_t* setup = xcb_get_setup(c);
    if (setup->bitmap_format_bit_order != XCB_IMAGE_ORDER_LSB_FIRST ||
        setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST) {
        return false;
    }
    const int nPad = std::max<int>(8, setup->bitmap_format_scanline_pad);
    const std::size_t nStride = std::size_t((w + nPad - 1) / nPad) * std::size_t(nPad / 8);
    std::vector<std::uint8_t> bits(nStride * std::size_t(h), 0);
    for (const Rect& rc : rects) {
        for (int y = rc.y; y < rc.Bottom(); ++y) {
            for (int px = rc.x; px < rc.Right(); ++px) {
                bits[std::size_t(y) * nStride + std::size_t(px / 8)] |=
                    std::uint8_t(1u << (px % 8));
            }
        }
    }
    const xcb_pixmap_t pixmap = xcb_generate_id(c);
    xcb_create_pixmap(c, 1, pixmap, wnd, std::uint16_t(w), std::uint16_t(h));
    const xcb_gcontext_t gc = xcb_generate_id(c);
    xcb_create_gc(c, gc, pixmap, 0, nullptr);
    const std::size_t nMaxBytes =
        std::size_t(std::min<std::uint32_t>(xcb_get_maximum_request_length(c), 65535)) * 4 - 24;
    const int nBand = int(std::max<std::size_t>(1, nMaxBytes / nStride));
    for (int y = 0; y < h; y += nBand) {
        const int nRows = std::min(nBand, h - y);
        xcb_put_image(c, XCB_IMAGE_FORMAT_XY_PIXMAP, pixmap, gc, std::uint16_t(w),
                      std::uint16_t(nRows), 0, std::int16_t(y), 0, 1,
                      std::uint32_t(nStride * std::size_t(nRows)),
                      bits.data() + std::size_t(y) * nStride);
    }
    for (auto kind : {XCB_SHAPE_SK_BOUNDING, XCB_SHAPE_SK_INPUT}) {
        xcb_shape_mask(c, XCB_SHAPE_SO_SET, kind, wnd, 0, 0, pixmap);
    }
    xcb_free_gc(c, gc);
    xcb_free_pixmap(c, pixmap);
    xcb_flush(c);
    return true;
}

// Waits until the window (in its frame, under a window manager) is viewable.
bool WaitViewable(XClient& x, xcb_window_t wnd, Clock::time_point deadline) {
    while (Clock::now() < deadline) {
        if (!x.RoundTripWithin(Left(deadline))) {
            return false;
        }
        if (x.IsViewable(wnd)) {
            return true;
        }
        std::this_thread::sleep_for(2ms);
    }
    return false;
}

// Runs a measurement under a watchdog; then the plain window goes (its exposures are the
// server's work too, so it is waited for, but not timed).
Result Guarded(Session& s, xcb_window_t wnd, Clock::time_point deadline,
               const std::function<Result()>& measure) {
    Result result;
    {
        Watchdog watchdog(s.m_server.Pid(), deadline);
        result = measure();
        if (watchdog.Fired()) {
            return {Result::OverLimit, 0, ""};
        }
    }
    // A window manager's frame can make the server repaint what the window leaves rectangle
    // by rectangle for many minutes: such a server is ended, the result stands.
    xcb_destroy_window(s.m_x.Connection(), wnd);
    if (!s.m_x.RoundTripWithin(20s)) {
        kill(s.m_server.Pid(), SIGKILL);
        s.m_bStuck = true;
    }
    return result;
}

// The server's answer after a change sent at t0, then the window's bounding shape checked.
Result AnsweredWithShape(Session& s, xcb_window_t wnd, Clock::time_point t0,
                         Clock::time_point deadline, const std::vector<Rect>& want, int n,
                         const char* pszWrong) {
    if (!s.m_x.RoundTripWithin(Left(deadline))) {
        return {Result::OverLimit, 0, ""};
    }
    const auto tEnd = Settle(s.m_x, Clock::now(), deadline);
    if (!tEnd) {
        return {Result::OverLimit, 0, ""};
    }
    if (!ShapeIs(s.m_x, wnd, ShapeKind::Bounding, want, n, n)) {
        return {Result::Failed, 0, pszWrong};
    }
    return {Result::Done, Seconds(*tEnd - t0), ""};
}

}  // namespace

// The floor: the shape set on the unmapped window, then the window mapped.
Result MeasureFloor(Session& s, int nX, int nY, int n, const std::vector<Rect>& want, double dLimit,
                    bool bUnframed) {
    const xcb_window_t wnd = CreatePlainWindow(s.m_x, nX, nY, n, n, bUnframed);
    s.m_x.RoundTrip();
    const auto t0 = Clock::now();
    const auto deadline =
        t0 + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(dLimit));
    return Guarded(s, wnd, deadline, [&]() -> Result {
        Result r;
        if (!SetShapeFromMask(s.m_x, wnd, n, n, want)) {
            return {Result::Failed, 0, "the server's bitmap format is not LSB first"};
        }
        xcb_map_window(s.m_x.Connection(), wnd);
        xcb_flush(s.m_x.Connection());
        if (!WaitViewable(s.m_x, wnd, deadline)) {
            if (g_bVerbose && s.m_x.RoundTripWithin(1s)) {
                const xcb_window_t top = s.m_x.TopLevelOf(wnd);
                std::fprintf(stderr,
                             "  floor: window 0x%x in 0x%x, viewable %d, frame viewable %d\n", wnd,
                             top, int(s.m_x.IsViewable(wnd)), int(s.m_x.IsViewable(top)));
            }
            return {Result::OverLimit, 0, ""};
        }
        const auto tEnd = Settle(s.m_x, Clock::now(), deadline);
        if (!tEnd) {
            return {Result::OverLimit, 0, ""};
        }
        r = {Result::Done, Seconds(*tEnd - t0), ""};
        if (!ShapeIs(s.m_x, wnd, ShapeKind::Bounding, want, n, n) ||
            !ShapeIs(s.m_x, wnd, ShapeKind::Input, want, n, n)) {
            r = {Result::Failed, 0, "the plain window's shape is not the region"};
        }
        return r;
    });
}

// Leaving the shape: the window mapped with the shape (not timed), then given its box.
Result MeasureLeave(Session& s, int nX, int nY, int n, const std::vector<Rect>& want,
                    double dLimit) {
    const xcb_window_t wnd = CreatePlainWindow(s.m_x, nX, nY, n, n, true);
    xcb_connection_t* c = s.m_x.Connection();
    if (!SetShapeFromMask(s.m_x, wnd, n, n, want)) {
        xcb_destroy_window(c, wnd);
        return {Result::Failed, 0, "the server's bitmap format is not LSB first"};
    }
    xcb_map_window(c, wnd);
    const auto tReady = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                           std::chrono::duration<double>(dLimit));
    if (!WaitViewable(s.m_x, wnd, tReady) || !Settle(s.m_x, Clock::now(), tReady)) {
        return {Result::OverLimit, 0, "the plain window did not come up with the shape"};
    }
    const auto t0 = Clock::now();
    const auto deadline =
        t0 + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(dLimit));
    return Guarded(s, wnd, deadline, [&]() -> Result {
        const xcb_rectangle_t box{0, 0, std::uint16_t(n), std::uint16_t(n)};
        for (auto kind : {XCB_SHAPE_SK_INPUT, XCB_SHAPE_SK_BOUNDING}) {
            xcb_shape_rectangles(c, XCB_SHAPE_SO_SET, kind, XCB_CLIP_ORDERING_YX_BANDED, wnd, 0, 0,
                                 1, &box);
        }
        return AnsweredWithShape(s, wnd, t0, deadline, {Rect{0, 0, n, n}}, n,
                                 "the plain window did not take its box");
    });
}

// The old path: the shape set on the window while it is mapped.
Result MeasureOld(Session& s, int nX, int nY, int n, const std::vector<Rect>& want, double dLimit) {
    const xcb_window_t wnd = CreatePlainWindow(s.m_x, nX, nY, n, n);
    xcb_map_window(s.m_x.Connection(), wnd);
    if (!WaitViewable(s.m_x, wnd, Clock::now() + 20s) ||
        !Settle(s.m_x, Clock::now(), Clock::now() + 20s)) {
        return {Result::Failed, 0, "the plain window did not map"};
    }
    const auto t0 = Clock::now();
    const auto deadline =
        t0 + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(dLimit));
    return Guarded(s, wnd, deadline, [&]() -> Result {
        if (!SetShapeFromMask(s.m_x, wnd, n, n, want)) {
            return {Result::Failed, 0, "the server's bitmap format is not LSB first"};
        }
        return AnsweredWithShape(s, wnd, t0, deadline, want, n,
                                 "the plain window's shape is not the region");
    });
}

}  // namespace shape_bench
