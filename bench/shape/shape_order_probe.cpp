// shape_order_probe: the X server's time for one order of shape requests on a plain window.
//
// The image window's routes are sequences of a few requests (an empty shape, a mask, an unmap,
// a move); which order the server and a window manager do least work for is a question of
// measurement, and the real program is a slow way to ask it. This program makes one plain
// xcb window over a full-screen backdrop on a private Xvfb (bare, or framed by openbox), gives
// it a checkerboard shape by the sequence named on the command line, and prints the seconds of
// each step until the server answers, and until it has settled (round trips 10 ms apart back
// within 20 ms five times in a row, as maskora_shape_bench waits).
#include <unistd.h>
#include <xcb/shape.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "e2e/harness.h"
#include "e2e/x_client.h"

namespace {

using namespace e2e;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point t0, Clock::time_point t1) {
    return std::chrono::duration<double>(t1 - t0).count();
}

bool RoundTrip(xcb_connection_t* c) {
    auto* r = xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr);
    std::free(r);
    return r != nullptr;
}

// The time of the last slow answer, as the benchmark measures it.
Clock::time_point Settle(xcb_connection_t* c, Clock::time_point tFirst) {
    return *WaitUntilSettled(tFirst, [c] {
        RoundTrip(c);
        return true;
    });
}

xcb_window_t Parent(xcb_connection_t* c, xcb_window_t w) {
    xcb_window_t p = XCB_NONE;
    if (auto* t = xcb_query_tree_reply(c, xcb_query_tree(c, w), nullptr)) {
        p = t->parent == t->root ? XCB_NONE : t->parent;
        std::free(t);
    }
    return p;
}

bool FrameEmpty(xcb_connection_t* c, xcb_window_t frame) {
    auto* e = xcb_shape_query_extents_reply(c, xcb_shape_query_extents(c, frame), nullptr);
    const bool b = e == nullptr || (e->bounding_shaped && (e->bounding_shape_extents_width == 0 ||
                                                           e->bounding_shape_extents_height == 0));
    std::free(e);
    return b;
}

// A checkerboard mask of n x n: (x + y) even is keyed; with bTopHalf only the top half shows.
xcb_pixmap_t CheckerMask(xcb_connection_t* c, xcb_window_t w, int n, bool bTopHalf = false) {
    const xcb_setup_t* s = xcb_get_setup(c);
    const int nPad = s->bitmap_format_scanline_pad;
    const std::size_t nStride = std::size_t((n + nPad - 1) / nPad * (nPad / 8));
    std::vector<std::uint8_t> bits(nStride * std::size_t(n), 0);
    const bool bLsb = s->bitmap_format_bit_order == XCB_IMAGE_ORDER_LSB_FIRST;
    for (int y = 0; y < (bTopHalf ? n / 2 : n); ++y) {
        for (int x = (y + 1) % 2; x < n; x += 2) {
            bits[std::size_t(y) * nStride + std::size_t(x / 8)] |=
                std::uint8_t(bLsb ? 1u << (x % 8) : 0x80u >> (x % 8));
        }
    }
    const xcb_pixmap_t p = xcb_generate_id(c);
    xcb_create_pixmap(c, 1, p, w, std::uint16_t(n), std::uint16_t(n));
    const xcb_gcontext_t gc = xcb_generate_id(c);
    xcb_create_gc(c, gc, p, 0, nullptr);
    const int nRows = int(std::max<std::size_t>(1, 200000 / nStride));
    for (int y = 0; y < n; y += nRows) {
        const int h = std::min(nRows, n - y);
        xcb_put_image(c, XCB_IMAGE_FORMAT_XY_PIXMAP, p, gc, std::uint16_t(n), std::uint16_t(h), 0,
                      std::int16_t(y), 0, 1, std::uint32_t(nStride * std::size_t(h)),
                      bits.data() + std::size_t(y) * nStride);
    }
    xcb_free_gc(c, gc);
    RoundTrip(c);
    return p;
}

struct Probe {
    xcb_connection_t* c;
    xcb_window_t w;
    xcb_window_t frame;
    xcb_pixmap_t mask;
    xcb_pixmap_t half = 0;
    int x, y;
    Clock::time_point t0;
    std::uint8_t nShapeEvent = 0;
    void Step(const char* name) {
        RoundTrip(c);
        std::printf("    %-28s %.3f s\n", name, Seconds(t0, Clock::now()));
    }
    void Bounding() { xcb_shape_mask(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, w, 0, 0, mask); }
    void Input() { xcb_shape_mask(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, w, 0, 0, mask); }
    void Empty() {
        xcb_shape_rectangles(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING,
                             XCB_CLIP_ORDERING_YX_BANDED, w, 0, 0, 0, nullptr);
    }
    void WaitFrame() {
        if (frame == XCB_NONE) {
            return;
        }
        xcb_flush(c);
        const auto tEnd = Clock::now() + 250ms;
        while (!FrameEmpty(c, frame) && Clock::now() < tEnd) {
            std::this_thread::sleep_for(500us);
        }
    }
    void Move(int dx, int dy) {
        x += dx;
        y += dy;
        const std::uint32_t v[] = {std::uint32_t(x), std::uint32_t(y)};
        xcb_configure_window(c, w, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, v);
    }
};

// Runs the named sequence; each letter is one step:
//   e empty bounding shape, w wait until the frame's shape is empty, b bounding mask,
//   i input mask, h the top half of the bounding mask only, u unmap, m map, v move by (30, -20), V
//   move back, r round trip (a mark).
void Run(Probe& p, const std::string& seq) {
    p.t0 = Clock::now();
    for (char ch : seq) {
        switch (ch) {
            case 'e':
                p.Empty();
                break;
            case 'w':
                p.WaitFrame();
                break;
            case 'b':
                p.Bounding();
                break;
            case 'i':
                p.Input();
                break;
            case 'h':
                xcb_shape_mask(p.c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, p.w, 0, 0, p.half);
                break;
            case 'u':
                xcb_unmap_window(p.c, p.w);
                break;
            case 'm':
                xcb_map_window(p.c, p.w);
                break;
            case 'v':
                p.Move(30, -20);
                break;
            case 'V':
                p.Move(-30, 20);
                break;
            case 'r':
                p.Step(("after " + std::string(1, ch)).c_str());
                break;
            default:
                break;
        }
    }
    xcb_flush(p.c);
    RoundTrip(p.c);
    const auto tAnswer = Clock::now();
    const auto tEnd = Settle(p.c, tAnswer);
    // The frame's ShapeNotify events: what the window manager set on its frame, in order.
    std::string sFrame;
    while (xcb_generic_event_t* ev = xcb_poll_for_event(p.c)) {
        if ((ev->response_type & 0x7F) == p.nShapeEvent) {
            auto* sn = reinterpret_cast<xcb_shape_notify_event_t*>(ev);
            if (sn->affected_window == p.frame) {
                sFrame += sn->shape_kind == XCB_SHAPE_SK_INPUT ? 'I' : 'B';
                if (sn->shape_kind != XCB_SHAPE_SK_INPUT && sn->extents_width == 0) {
                    sFrame += '0';
                }
                sFrame += ' ';
            }
        }
        std::free(ev);
    }
    std::printf("  %-12s answered %.3f s, settled %.3f s; frame: %s\n", seq.c_str(),
                Seconds(p.t0, tAnswer), Seconds(p.t0, tEnd), sFrame.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr,
                     "usage: shape_order_probe bare|openbox SIDE SETUP [SEQ...]\n"
                     "  SETUP: the sequence that gives the mapped window its first shape\n"
                     "  (e.g. ewbi), then each SEQ is timed in turn on that window.\n"
                     "  Letters: e empty bounding, w wait for the frame's empty shape, b bounding\n"
                     "  mask, i input mask, h its top half as the bounding shape, u unmap, m map,\n"
                     "  v move (30, -20), V move back,\n"
                     "  r a timed round trip, '-' nothing (the plain window).\n");
        return 2;
    }
    const std::string sDesktop = argv[1];
    const int n = std::atoi(argv[2]);
    TempDir dir;
    XServer server;
    if (!server.Start(dir.Path() / "xvfb.log", std::max(1280, n + 300), std::max(1024, n + 200))) {
        std::fprintf(stderr, "Xvfb did not start\n");
        return 1;
    }
    XClient x;
    if (!x.Connect(server.Display())) {
        return 1;
    }
    DesktopSession desktop;
    std::string sError;
    if (!desktop.Start(sDesktop == "openbox" ? Desktop::Openbox : Desktop::Bare, server.Display(),
                       dir.Path() / "desktop", &sError)) {
        std::fprintf(stderr, "%s\n", sError.c_str());
        return 1;
    }
    if (x.CreateBackdrop({0, 0, x.ScreenWidth(), x.ScreenHeight()}) == 0) {
        return 1;
    }

    xcb_connection_t* c = xcb_connect(server.Display().c_str(), nullptr);
    const xcb_screen_t* scr = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    Probe p{
        .c = c, .w = xcb_generate_id(c), .frame = XCB_NONE, .mask = 0, .x = 100, .y = 0, .t0 = {}};
    // The image window's kind of window: a 32-bit visual (PROBE_DEPTH=24: the screen's).
    xcb_visualid_t visual = scr->root_visual;
    std::uint8_t nDepth = scr->root_depth;
    const char* pszDepth = std::getenv("PROBE_DEPTH");
    if (pszDepth == nullptr || std::atoi(pszDepth) == 32) {
        for (auto d = xcb_screen_allowed_depths_iterator(scr); d.rem; xcb_depth_next(&d)) {
            if (d.data->depth != 32) {
                continue;
            }
            auto v = xcb_depth_visuals_iterator(d.data);
            if (v.rem) {
                visual = v.data->visual_id;
                nDepth = 32;
            }
        }
    }
    const xcb_colormap_t cmap = xcb_generate_id(c);
    xcb_create_colormap(c, XCB_COLORMAP_ALLOC_NONE, cmap, scr->root, visual);
    const std::uint32_t values[] = {XCB_BACK_PIXMAP_NONE, 0, XCB_EVENT_MASK_STRUCTURE_NOTIFY, cmap};
    xcb_create_window(
        c, nDepth, p.w, scr->root, std::int16_t(p.x), std::int16_t(p.y), std::uint16_t(n),
        std::uint16_t(n), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, visual,
        XCB_CW_BACK_PIXMAP | XCB_CW_BORDER_PIXEL | XCB_CW_EVENT_MASK | XCB_CW_COLORMAP, values);
    // No decorations asked of openbox (Motif hints: no decorations), as a popup has none.
    {
        const char* name = "_MOTIF_WM_HINTS";
        auto* a = xcb_intern_atom_reply(
            c, xcb_intern_atom(c, 0, std::uint16_t(std::strlen(name)), name), nullptr);
        const std::uint32_t hints[5] = {2, 0, 0, 0, 0};
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, p.w, a->atom, a->atom, 32, 5, hints);
        std::free(a);
    }
    xcb_map_window(c, p.w);
    xcb_flush(c);
    WaitUntil([&] { return sDesktop != "openbox" || Parent(c, p.w) != XCB_NONE; }, 5s);
    p.frame = Parent(c, p.w);
    p.nShapeEvent =
        std::uint8_t(xcb_get_extension_data(c, &xcb_shape_id)->first_event + XCB_SHAPE_NOTIFY);
    if (p.frame != XCB_NONE) {
        xcb_shape_select_input(c, p.frame, 1);
    }
    WaitUntil([&] { return x.IsViewable(p.w); }, 5s);
    Settle(c, Clock::now());
    p.mask = CheckerMask(c, p.w, n);
    p.half = CheckerMask(c, p.w, n, true);
    std::printf("%s, side %d, depth %d, load %s\n", sDesktop.c_str(), n, nDepth, [] {
        static char buf[64] = {};
        if (FILE* f = std::fopen("/proc/loadavg", "r")) {
            if (std::fgets(buf, sizeof buf, f) == nullptr) {
                buf[0] = 0;
            }
            std::fclose(f);
        }
        buf[std::strcspn(buf, "\n")] = 0;
        return buf;
    }());
    for (int i = 3; i < argc; ++i) {
        Run(p, argv[i]);
    }
    xcb_disconnect(c);
    return 0;
}
