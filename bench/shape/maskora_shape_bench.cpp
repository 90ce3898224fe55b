// maskora_shape_bench: how long a user waits for Maskora's shapes, measured on the X server.
//
// The real program runs on a private Xvfb big enough to show the whole picture, on a bare
// server or on one of the harness's desktops (window managers, with or without a compositor),
// and is driven as the end-to-end tests
// drive it (the pointer and the keyboard through xdotool, the real file dialog). For each
// picture it times
//   click:  from the click's send until the image window's input shape (and its bounding shape,
//           unless a compositor runs and the window keeps it rectangular) is the picture's
//           region and the server has answered round trips promptly again;
//   drag:   each step of a drag of the dialog by its caption (--drag-steps steps of 10 pixels),
//           until the image window stands docked at its new place and the server answers
//           promptly again (while the button is down the picture may wear a light shape), and
//           from the release until its shape is the region again;
//   burst:  the same drag with the steps sent without waiting, from the press until the shape
//           is the region at the end, and how many moves of the image window the server made;
// and in the same run, with a plain xcb window at the same place:
//   floor:  the shape set on an unmapped window, then mapped, until the window is viewable and
//           the server answers (the least the server needs to show a window of that shape);
//   floor, unframed: the same with an override-redirect window, which a window manager does
//           not frame (desktops with a window manager only);
//   leave:  an override-redirect window that stands with the shape, given a one-rectangle
//           shape instead, until the server answers (what the server needs to take a window
//           out of that shape, whatever replaces it: the first drag step pays it);
//   old:    the shape set on the mapped window (what the server does for a plain change of
//           shape), small pictures only and within a time limit.
// "Answers promptly" means: round trips sent 10 ms apart come back within 20 ms, five in a
// row; the time taken is that of the last slow answer (or of the first answer). The shape is
// checked against the region's own rectangles before a time is reported.
//
// A case that passes its limit leaves the server stuck in a request: that server is ended and
// the next measurement gets a fresh one. The table goes to stdout as markdown; progress and
// notes go to stderr.
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/shape.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/harness.h"
#include "e2e/maskora_driver.h"
#include "e2e/x_client.h"

namespace {

using namespace e2e;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

#ifdef MASKORA_APP
constexpr const char* kDefaultApp = MASKORA_APP;
#else
constexpr const char* kDefaultApp = "maskora";
#endif

constexpr std::uint32_t kMagenta = 0xFF00FF;
bool g_bVerbose = false;
// Where the dialog is dragged before the picture is loaded: the picture then stands at the
// dialog's right edge, all of it on the screen.
constexpr int kDialogX = 10;
constexpr int kDialogY = 40;

struct Options {
    std::vector<Desktop> desktops{std::begin(kDesktops), std::end(kDesktops)};
    std::vector<std::string> pictures = {"sprite", "checker", "random30"};
    std::vector<int> sizes = {512, 1024, 4096};
    double dLimit = 60;
    double dOldLimit = 20;
    int nOldMaxSide = 512;
    int nDragSteps = 20;
    int nRepeat = 1;
    bool bFloor = true;
    bool bOld = true;
    bool bApp = true;
    std::string sApp = kDefaultApp;
};

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

std::chrono::milliseconds Left(Clock::time_point deadline) {
    return std::max(0ms,
                    std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
}

// The pictures: a shape on a flat key background, key and ink alternating, 30 % key pixels at
// random. The key colour and a key pixel to click on.
struct BenchPicture {
    Picture pic;
    std::uint32_t key = 0;
    int nKeyX = 0;
    int nKeyY = 0;
};

BenchPicture MakeBenchPicture(const std::string& sKind, int n) {
    BenchPicture b;
    if (sKind == "sprite") {
        // A disc with a ring cut out of it and a slanted bar, as the e2e sprite, at any size.
        const double c = n / 2.0;
        b.pic = MakePicture(n, n, [&](int x, int y) -> std::uint32_t {
            const double d = std::hypot(x - c, y - c) / n;
            if (d >= 0.09 && d < 0.14) {
                return kMagenta;
            }
            if (d < 0.28) {
                return d < 0.09 ? 0x2040C0 : 0xF0A020;
            }
            const double u = double(x) / n;
            const double v = double(y) / n;
            if (std::abs((u - 0.78) * 2 - (v - 0.08)) < 0.09 && v >= 0.08 && v < 0.92) {
                return 0x30B050;
            }
            return kMagenta;
        });
        b.key = kMagenta;
        b.nKeyX = 2;
        b.nKeyY = 2;
    } else if (sKind == "checker") {
        b.pic = MakePicture(
            n, n, [](int x, int y) -> std::uint32_t { return ((x + y) & 1) != 0 ? 0xFFFFFF : 0; });
        b.key = 0;
        b.nKeyX = 2;
        b.nKeyY = 0;
    } else {
        std::mt19937 rng(20261218);
        std::uniform_int_distribution<int> percent(0, 99);
        b.pic = MakePicture(n, n, [&](int, int) -> std::uint32_t {
            return percent(rng) < 30 ? kMagenta : 0x408020;
        });
        b.key = kMagenta;
        // A key pixel whose left neighbour is ink, so that moving onto it changes the colour.
        for (int y = 1; y < n && b.nKeyX == 0; ++y) {
            for (int x = 1; x < n; ++x) {
                if (b.pic.At(x, y) == kMagenta && b.pic.At(x - 1, y) != kMagenta) {
                    b.nKeyX = x;
                    b.nKeyY = y;
                    break;
                }
            }
        }
    }
    return b;
}

// The pixels not of the key colour in banded form: each row's runs, a row equal to the one
// above it joined to its band. The form the X server keeps a region in.
std::vector<Rect> BandedRegion(const Picture& pic, std::uint32_t key) {
    std::vector<Rect> rects;
    std::vector<std::pair<int, int>> runs;
    std::vector<std::pair<int, int>> prev;
    std::size_t nBandStart = 0;
    for (int y = 0; y < pic.m_nHeight; ++y) {
        runs.clear();
        for (int x = 0; x < pic.m_nWidth;) {
            while (x < pic.m_nWidth && pic.At(x, y) == key) {
                ++x;
            }
            const int l = x;
            while (x < pic.m_nWidth && pic.At(x, y) != key) {
                ++x;
            }
            if (x > l) {
                runs.emplace_back(l, x);
            }
        }
        if (y > 0 && !runs.empty() && runs == prev && rects.size() > nBandStart &&
            rects.back().Bottom() == y) {
            for (std::size_t i = nBandStart; i < rects.size(); ++i) {
                rects[i].h += 1;
            }
        } else {
            nBandStart = rects.size();
            for (const auto& [l, r] : runs) {
                rects.push_back(Rect{l, y, r - l, 1});
            }
        }
        prev = runs;
    }
    return rects;
}

Rect Extents(const std::vector<Rect>& rects) {
    if (rects.empty()) {
        return {};
    }
    int l = rects[0].x, t = rects[0].y, r = rects[0].Right(), b = rects[0].Bottom();
    for (const Rect& rc : rects) {
        l = std::min(l, rc.x);
        t = std::min(t, rc.y);
        r = std::max(r, rc.Right());
        b = std::max(b, rc.Bottom());
    }
    return {l, t, r - l, b - t};
}

// One measurement's outcome: seconds, or over the limit, or not made, with a note.
struct Result {
    enum Kind { None, Done, OverLimit, Failed } kind = None;
    double dSeconds = 0;
    std::string sNote;
};

// One private display with its desktop and a connection to it. A stuck server goes at once.
class Session {
public:
    // The folder outlives the server, which outlives the desktop and the connection.
    TempDir m_dir;
    XServer m_server;
    DesktopSession m_desktop;
    XClient m_x;
    xcb_window_t m_wndBackdrop = 0;
    std::uint8_t m_nShapeEvent = 0;
    bool Start(Desktop d, int w, int h, std::string* psError) {
        if (m_dir.Path().empty() || !m_server.Start(m_dir.Path() / "xvfb.log", w, h)) {
            *psError = "Xvfb did not start";
            return false;
        }
        if (!m_x.Connect(m_server.Display())) {
            *psError = "cannot connect to " + m_server.Display();
            return false;
        }
        if (!m_desktop.Start(d, m_server.Display(), m_dir.Path() / "desktop", psError)) {
            return false;
        }
        m_wndBackdrop = m_x.CreateBackdrop({0, 0, m_x.ScreenWidth(), m_x.ScreenHeight()},
                                           BackdropIsDesktopWindow(d));
        if (m_wndBackdrop == 0) {
            *psError = "cannot map the backdrop";
            return false;
        }
        const xcb_query_extension_reply_t* p =
            xcb_get_extension_data(m_x.Connection(), &xcb_shape_id);
        m_nShapeEvent = std::uint8_t(p->first_event + XCB_SHAPE_NOTIFY);
        return true;
    }
    ~Session() {
        // A stuck server ends at once; a server that answers goes the ordinary way.
        if (m_x.IsConnected() && !m_x.RoundTripWithin(1s)) {
            m_server.Kill();
        }
    }
};

// Ends the X server (SIGKILL) if the measurement is still going 10 s after its deadline: the
// queries of a measurement wait for the server's answers, and a server busy for minutes would
// hold them. Every query then fails at once, and Fired() says why.
class Watchdog {
public:
    Watchdog(pid_t pidServer, Clock::time_point deadline)
        : m_thread([this, pidServer, deadline] {
              std::unique_lock<std::mutex> lock(m_mutex);
              if (!m_cv.wait_until(lock, deadline + 10s, [this] { return m_bDone; })) {
                  m_bFired = true;
                  kill(pidServer, SIGKILL);
              }
          }) {}
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;
    ~Watchdog() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_bDone = true;
        }
        m_cv.notify_all();
        m_thread.join();
    }
    bool Fired() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_bFired;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_bDone = false;
    bool m_bFired = false;
    std::thread m_thread;
};

// Round trips 10 ms apart until five in a row come back within 20 ms; the time of the last
// slow answer, or tFirst when none was slow. Empty at the deadline.
std::optional<Clock::time_point> Settle(XClient& x, Clock::time_point tFirst,
                                        Clock::time_point deadline) {
    return WaitUntilSettled(tFirst, [&] { return x.RoundTripWithin(Left(deadline)); });
}

// Whether the window's shape of that kind is exactly the rectangles (as the server lists them,
// or failing that as the same set of pixels).
bool ShapeIs(XClient& x, xcb_window_t wnd, ShapeKind kind, const std::vector<Rect>& want, int w,
             int h) {
    const auto rects = x.ShapeRectangles(wnd, kind);
    if (!rects) {
        return false;
    }
    if (*rects == want) {
        return true;
    }
    if (Extents(*rects) != Extents(want)) {
        return false;
    }
    PixelSet have(w, h);
    PixelSet expected(w, h);
    for (const Rect& rc : *rects) {
        have.Add(rc);
    }
    for (const Rect& rc : want) {
        expected.Add(rc);
    }
    return have.Difference(expected).empty();
}

// The shape state of one window as ShapeNotify events tell it.
struct ShapeState {
    bool bBoundingShaped = false;
    Rect bounding;
    bool bInputShaped = false;
    Rect input;
    int nEvents = 0;
    // The window's moves that the server reported (ConfigureNotify with a new place).
    int nMoves = 0;
    int nX = 0;
    int nY = 0;
    // With --verbose: the ShapeNotify events read since the last print, in order: b, b0 (empty)
    // and i for the window, B, B0 and I for its frame.
    std::string sLog;
};

// Reads the events that have come; updates the state from those for wnd.
void ReadShapeEvents(Session& s, xcb_window_t wnd, ShapeState* pState) {
    while (xcb_generic_event_t* p = xcb_poll_for_event(s.m_x.Connection())) {
        if ((p->response_type & 0x7F) == XCB_CONFIGURE_NOTIFY) {
            const auto* e = reinterpret_cast<xcb_configure_notify_event_t*>(p);
            if (e->window == wnd && (e->x != pState->nX || e->y != pState->nY)) {
                pState->nX = e->x;
                pState->nY = e->y;
                ++pState->nMoves;
            }
        }
        if ((p->response_type & 0x7F) == s.m_nShapeEvent) {
            const auto* e = reinterpret_cast<xcb_shape_notify_event_t*>(p);
            const bool bEmpty = e->shape_kind != XCB_SHAPE_SK_INPUT && e->extents_width == 0;
            const char* pszKind = e->shape_kind == XCB_SHAPE_SK_INPUT ? "i" : bEmpty ? "b0" : "b";
            std::string sKind = pszKind;
            if (e->affected_window != wnd) {
                for (char& ch : sKind) {
                    ch = char(std::toupper(static_cast<unsigned char>(ch)));
                }
            }
            pState->sLog += sKind + " ";
            if (e->affected_window == wnd) {
                const Rect rc{e->extents_x, e->extents_y, e->extents_width, e->extents_height};
                if (e->shape_kind == XCB_SHAPE_SK_BOUNDING) {
                    pState->bBoundingShaped = e->shaped != 0;
                    pState->bounding = rc;
                } else if (e->shape_kind == XCB_SHAPE_SK_INPUT) {
                    pState->bInputShaped = e->shaped != 0;
                    pState->input = rc;
                }
                ++pState->nEvents;
            }
        }
        std::free(p);
    }
}

void WaitForEvents(Session& s, std::chrono::milliseconds timeout) {
    pollfd pfd{xcb_get_file_descriptor(s.m_x.Connection()), POLLIN, 0};
    poll(&pfd, 1, int(timeout.count()));
}

// Waits until the window's shape is the region (the bounding shape may stay the rectangle
// while a compositor runs) and the server is settled; the end time and the bounding shape's
// kind. bMoved, when given, must hold too (the window at its new place).
struct Reached {
    Result::Kind kind = Result::Failed;
    Clock::time_point tEnd;
    bool bBoundingIsRegion = false;
    // When the last check began (the shape looked done, or a second had passed), and when the
    // server answered it.
    Clock::time_point tCheck;
    Clock::time_point tAnswer;
};

Reached WaitForShape(Session& s, xcb_window_t wnd, const std::vector<Rect>& want, int w, int h,
                     bool bCompositing, ShapeState* pState, Clock::time_point deadline,
                     const std::function<bool()>& bMoved = nullptr) {
    const Rect ext = Extents(want);
    int nChecked = -1;
    auto lastCheck = Clock::now();
    for (;;) {
        ReadShapeEvents(s, wnd, pState);
        const bool bInput = pState->bInputShaped && pState->input == ext;
        const bool bBounding = pState->bBoundingShaped && pState->bounding == ext;
        const bool bLooksDone = bInput && (bBounding || (bCompositing && !pState->bBoundingShaped));
        // Check on news, every few milliseconds while waiting for a move, and now and then in
        // case an event was missed.
        const auto sinceCheck = Clock::now() - lastCheck;
        const bool bDue =
            (bLooksDone && (pState->nEvents != nChecked || (bMoved && sinceCheck > 5ms))) ||
            sinceCheck > 1s;
        if (bDue) {
            nChecked = pState->nEvents;
            lastCheck = Clock::now();
            if (!s.m_x.RoundTripWithin(Left(deadline))) {
                return {Result::OverLimit, {}, false, {}, {}};
            }
            const auto tAnswer = Clock::now();
            if (!bMoved || bMoved()) {
                const auto tCheck = lastCheck;
                const auto tEnd = Settle(s.m_x, tAnswer, deadline);
                if (!tEnd) {
                    return {Result::OverLimit, {}, false, {}, {}};
                }
                const bool bRegion = ShapeIs(s.m_x, wnd, ShapeKind::Bounding, want, w, h);
                const bool bRect =
                    bCompositing && ShapeIs(s.m_x, wnd, ShapeKind::Bounding, {{0, 0, w, h}}, w, h);
                if (ShapeIs(s.m_x, wnd, ShapeKind::Input, want, w, h) && (bRegion || bRect)) {
                    return {Result::Done, *tEnd, bRegion, tCheck, tAnswer};
                }
            }
        }
        if (Clock::now() >= deadline) {
            return {Result::OverLimit, {}, false, {}, {}};
        }
        WaitForEvents(s, std::min(Left(deadline), 20ms));
    }
}

// Waits until the predicate holds (the window at its new place) and the server is settled,
// whatever the window's shape: while the pointer drags, the picture may wear a light shape.
Reached WaitForPlace(Session& s, xcb_window_t wnd, ShapeState* pState, Clock::time_point deadline,
                     const std::function<bool()>& bMoved) {
    for (;;) {
        ReadShapeEvents(s, wnd, pState);
        if (!s.m_x.RoundTripWithin(Left(deadline))) {
            return {Result::OverLimit, {}, false, {}, {}};
        }
        const auto tAnswer = Clock::now();
        if (bMoved()) {
            const auto tEnd = Settle(s.m_x, tAnswer, deadline);
            if (!tEnd) {
                return {Result::OverLimit, {}, false, {}, {}};
            }
            return {Result::Done, *tEnd, false, tAnswer, tAnswer};
        }
        if (Clock::now() >= deadline) {
            return {Result::OverLimit, {}, false, {}, {}};
        }
        WaitForEvents(s, std::min(Left(deadline), 5ms));
    }
}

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
    xcb_destroy_window(s.m_x.Connection(), wnd);
    s.m_x.RoundTripWithin(120s);
    return result;
}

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
        if (!s.m_x.RoundTripWithin(Left(deadline))) {
            return {Result::OverLimit, 0, ""};
        }
        const auto tEnd = Settle(s.m_x, Clock::now(), deadline);
        if (!tEnd) {
            return {Result::OverLimit, 0, ""};
        }
        Result r{Result::Done, Seconds(*tEnd - t0), ""};
        if (!ShapeIs(s.m_x, wnd, ShapeKind::Bounding, {Rect{0, 0, n, n}}, n, n)) {
            r = {Result::Failed, 0, "the plain window did not take its box"};
        }
        return r;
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
        if (!s.m_x.RoundTripWithin(Left(deadline))) {
            return {Result::OverLimit, 0, ""};
        }
        const auto tEnd = Settle(s.m_x, Clock::now(), deadline);
        if (!tEnd) {
            return {Result::OverLimit, 0, ""};
        }
        Result r{Result::Done, Seconds(*tEnd - t0), ""};
        if (!ShapeIs(s.m_x, wnd, ShapeKind::Bounding, want, n, n)) {
            r = {Result::Failed, 0, "the plain window's shape is not the region"};
        }
        return r;
    });
}

struct AppResults {
    Result click;
    // The first step of the drag, the later ones, and from the release until the whole region
    // stands again.
    std::vector<Result> firstSteps;
    std::vector<Result> laterSteps;
    std::vector<Result> releases;
    // A drag of as many steps sent without waiting, as fast as xdotool sends them: from the
    // press until the whole region stands at the end, and the moves the server carried out.
    std::vector<Result> bursts;
    std::vector<int> burstMoves;
    bool bBoundingIsRegion = false;
};

// Maskora: the picture loaded, its key colour clicked, then the dialog dragged step by step.
AppResults MeasureApp(Session& s, Desktop desktop, const Options& o, const BenchPicture& bp,
                      const std::filesystem::path& file, const std::vector<Rect>& want) {
    AppResults out;
    const int n = bp.pic.m_nWidth;
    MaskoraDriver app(s.m_x, s.m_dir.Path());
    std::vector<std::string> env = ChildEnvironment(s.m_server.Display(), s.m_dir.Path() / "home");
    if (!app.Start(s.m_server.Display(), {o.sApp}, env) || !app.DragDialogTo(kDialogX, kDialogY) ||
        !app.LoadBitmap(file, n, n, 120s) || !app.PointAtImagePixel(bp.nKeyX, bp.nKeyY)) {
        out.click = {Result::Failed, 0, app.Error()};
        return out;
    }
    const xcb_window_t wnd = app.ViewWindow();
    const Rect view = app.View();
    if (view.Right() > s.m_x.ScreenWidth() || view.Bottom() > s.m_x.ScreenHeight()) {
        out.click = {Result::Failed, 0, "the picture is not all on the screen"};
        return out;
    }
    const bool bCompositing = HasCompositor(desktop);
    xcb_shape_select_input(s.m_x.Connection(), wnd, 1);
    ShapeState state;
    state.bBoundingShaped = s.m_x.IsShaped(wnd, ShapeKind::Bounding);
    state.bInputShaped = s.m_x.IsShaped(wnd, ShapeKind::Input);
    ReadShapeEvents(s, wnd, &state);
    state.nEvents = 0;

    const auto limit =
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(o.dLimit));
    // The press is what builds and applies the region; xdotool's "click" waits about 80 ms
    // before it presses, so the press and the release go separately.
    const auto t0 = Clock::now();
    if (!Xdotool(s.m_server.Display(), {"mousedown", "1"})) {
        out.click = {Result::Failed, 0, "xdotool mousedown failed"};
        return out;
    }
    Reached click;
    {
        Watchdog watchdog(s.m_server.Pid(), t0 + limit);
        click = WaitForShape(s, wnd, want, n, n, bCompositing, &state, t0 + limit);
        if (watchdog.Fired()) {
            click.kind = Result::OverLimit;
        }
    }
    if (click.kind == Result::Done) {
        Xdotool(s.m_server.Display(), {"mouseup", "1"});
    }
    out.click.kind = click.kind;
    if (click.kind != Result::Done) {
        out.click.sNote = app.App().IsRunning() ? "" : "maskora ended";
        return out;
    }
    out.click.dSeconds = Seconds(click.tEnd - t0);
    if (g_bVerbose) {
        std::fprintf(
            stderr, "  click: first check %.3f s, server answered %.3f s, settled %.3f s\n",
            Seconds(click.tCheck - t0), Seconds(click.tAnswer - t0), Seconds(click.tEnd - t0));
    }
    out.bBoundingIsRegion = click.bBoundingIsRegion;

    // The drag: steps of 10 pixels to the right, the dialog held by its caption, each timed
    // until the picture stands docked at its new place and the server answers promptly again;
    // then the release, timed until the picture has its whole region again. With --verbose the
    // frame's shapes are followed too, if a window manager framed the window.
    if (g_bVerbose) {
        xcb_connection_t* c = s.m_x.Connection();
        if (auto* t = xcb_query_tree_reply(c, xcb_query_tree(c, wnd), nullptr)) {
            if (t->parent != t->root) {
                xcb_shape_select_input(c, t->parent, 1);
            }
            std::free(t);
        }
        ReadShapeEvents(s, wnd, &state);
        state.sLog.clear();
    }
    {
        const std::uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_change_window_attributes(s.m_x.Connection(), wnd, XCB_CW_EVENT_MASK, &mask);
        ReadShapeEvents(s, wnd, &state);
    }
    const auto drag = [&](bool bBurst) -> bool {
        // The first drag leaves the pointer on the caption point: a second one takes the
        // caption a little to the left, or the pointer would not move (and xdotool's wait for
        // it would run out).
        const auto [cx0, cy] = app.CaptionPoint();
        const int cx = cx0 - (bBurst ? 5 : 0);
        const Rect dlg0 = app.Dialog();
        const Rect view0 = app.View();
        state.nX = view0.x;
        state.nY = view0.y;
        state.nMoves = 0;
        const auto tPress = Clock::now();
        if (!app.MovePointer(cx, cy) || !Xdotool(s.m_server.Display(), {"mousedown", "1"})) {
            (bBurst ? out.bursts : out.firstSteps).push_back({Result::Failed, 0, app.Error()});
            return false;
        }
        const int nSteps = std::max(1, o.nDragSteps);
        for (int i = 1; i <= nSteps; ++i) {
            const int nWantX = dlg0.Right() + 10 * i;
            const int nWantY = dlg0.y;
            const auto tStep = Clock::now();
            if (!Xdotool(s.m_server.Display(),
                         {"mousemove", std::to_string(cx + 10 * i), std::to_string(cy)})) {
                out.firstSteps.push_back({Result::Failed, 0, "xdotool mousemove failed"});
                return false;
            }
            if (bBurst) {
                continue;
            }
            Reached step;
            {
                Watchdog watchdog(s.m_server.Pid(), tStep + limit);
                step = WaitForPlace(s, wnd, &state, tStep + limit, [&] {
                    const auto rc = s.m_x.Geometry(wnd);
                    const auto dlg = s.m_x.Geometry(app.DialogWindow());
                    return rc && dlg && rc->x == nWantX && rc->y == nWantY && dlg->Right() == rc->x;
                });
                if (watchdog.Fired()) {
                    step.kind = Result::OverLimit;
                }
            }
            (i == 1 ? out.firstSteps : out.laterSteps)
                .push_back(
                    {step.kind, step.kind == Result::Done ? Seconds(step.tEnd - tStep) : 0, ""});
            if (g_bVerbose && step.kind == Result::Done) {
                ReadShapeEvents(s, wnd, &state);
                std::fprintf(stderr,
                             "  drag step %d: server answered %.3f s, settled %.3f s; shapes: %s\n",
                             i, Seconds(step.tAnswer - tStep), Seconds(step.tEnd - tStep),
                             state.sLog.c_str());
                state.sLog.clear();
            }
            if (step.kind != Result::Done) {
                return false;
            }
        }
        const auto tRelease = Clock::now();
        if (g_bVerbose) {
            std::fprintf(stderr, "  %s: released %.3f s after the press\n",
                         bBurst ? "burst" : "drag", Seconds(tRelease - tPress));
        }
        if (!Xdotool(s.m_server.Display(), {"mouseup", "1"})) {
            return false;
        }
        const int nWantX = dlg0.Right() + 10 * nSteps;
        Reached end;
        {
            Watchdog watchdog(s.m_server.Pid(), tRelease + limit);
            end = WaitForShape(s, wnd, want, n, n, bCompositing, &state, tRelease + limit, [&] {
                const auto rc = s.m_x.Geometry(wnd);
                return rc && rc->x == nWantX && rc->y == dlg0.y;
            });
            if (watchdog.Fired()) {
                end.kind = Result::OverLimit;
            }
        }
        if (bBurst) {
            out.bursts.push_back(
                {end.kind, end.kind == Result::Done ? Seconds(end.tEnd - tPress) : 0, ""});
            ReadShapeEvents(s, wnd, &state);
            out.burstMoves.push_back(state.nMoves);
        } else {
            out.releases.push_back(
                {end.kind, end.kind == Result::Done ? Seconds(end.tEnd - tRelease) : 0, ""});
        }
        if (g_bVerbose && end.kind == Result::Done) {
            std::fprintf(stderr, "  %s: whole region after %.3f s; shapes: %s\n",
                         bBurst ? "burst" : "release", Seconds(end.tEnd - tRelease),
                         state.sLog.c_str());
            state.sLog.clear();
        }
        return end.kind == Result::Done;
    };
    if (drag(false)) {
        drag(true);
    }
    return out;
}

std::string Format(const std::vector<Result>& results, double dLimit) {
    std::vector<double> times;
    for (const Result& r : results) {
        if (r.kind == Result::OverLimit) {
            std::ostringstream s;
            s << "> " << dLimit << " s";
            return s.str();
        }
        if (r.kind == Result::Failed) {
            return "failed";
        }
        if (r.kind == Result::Done) {
            times.push_back(r.dSeconds);
        }
    }
    if (times.empty()) {
        return "-";
    }
    std::sort(times.begin(), times.end());
    char buf[64];
    if (times.front() == times.back() || times.back() - times.front() < 0.0005) {
        std::snprintf(buf, sizeof buf, "%.3f s", times.front());
    } else {
        std::snprintf(buf, sizeof buf, "%.3f to %.3f s", times.front(), times.back());
    }
    return buf;
}

std::vector<std::string> Split(const std::string& s) {
    std::vector<std::string> parts;
    std::stringstream ss(s);
    for (std::string part; std::getline(ss, part, ',');) {
        if (!part.empty()) {
            parts.push_back(part);
        }
    }
    return parts;
}

int Usage() {
    std::fputs(
        "usage: maskora_shape_bench\n"
        "         [--desktops bare,openbox,picom,xfwm4,xfwm4-nocomp,icewm,fluxbox,metacity]\n"
        "         [--pictures sprite,checker,random30]\n"
        "         [--sizes 512,1024,4096] [--limit SECONDS] [--old-limit SECONDS]\n"
        "         [--old-max-side N] [--drag-steps N] [--repeat N] [--no-floor] [--no-old]\n"
        "         [--no-app] [--app PATH] [--verbose]\n",
        stderr);
    return 2;
}

bool ParseOptions(int argc, char** argv, Options* o) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool bValue = i + 1 < argc;
        if (a == "--desktops" && bValue) {
            o->desktops.clear();
            for (const std::string& name : Split(argv[++i])) {
                const auto d = ParseDesktop(name);
                if (!d) {
                    return false;
                }
                o->desktops.push_back(*d);
            }
        } else if (a == "--pictures" && bValue) {
            o->pictures = Split(argv[++i]);
            for (const std::string& p : o->pictures) {
                if (p != "sprite" && p != "checker" && p != "random30") {
                    return false;
                }
            }
        } else if (a == "--sizes" && bValue) {
            o->sizes.clear();
            for (const std::string& p : Split(argv[++i])) {
                const int n = std::atoi(p.c_str());
                if (n < 16 || n > 8192) {
                    return false;
                }
                o->sizes.push_back(n);
            }
        } else if (a == "--limit" && bValue) {
            o->dLimit = std::atof(argv[++i]);
        } else if (a == "--old-limit" && bValue) {
            o->dOldLimit = std::atof(argv[++i]);
        } else if (a == "--old-max-side" && bValue) {
            o->nOldMaxSide = std::atoi(argv[++i]);
        } else if (a == "--drag-steps" && bValue) {
            o->nDragSteps = std::atoi(argv[++i]);
        } else if (a == "--repeat" && bValue) {
            o->nRepeat = std::max(1, std::atoi(argv[++i]));
        } else if (a == "--app" && bValue) {
            o->sApp = argv[++i];
        } else if (a == "--verbose") {
            g_bVerbose = true;
        } else if (a == "--no-floor") {
            o->bFloor = false;
        } else if (a == "--no-old") {
            o->bOld = false;
        } else if (a == "--no-app") {
            o->bApp = false;
        } else {
            return false;
        }
    }
    return o->dLimit > 0 && o->dOldLimit > 0 && o->nDragSteps >= 0;
}

std::string LoadAverage() {
    std::ifstream f("/proc/loadavg");
    std::string a, b, c;
    f >> a >> b >> c;
    return a + " " + b + " " + c;
}

// What starting xdotool costs, included in every click and drag figure.
double XdotoolStartup(Session& s) {
    std::vector<double> t;
    for (int i = 0; i < 5; ++i) {
        const auto t0 = Clock::now();
        Xdotool(s.m_server.Display(), {"getmouselocation"});
        t.push_back(Seconds(Clock::now() - t0));
    }
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    if (!ParseOptions(argc, argv, &o)) {
        return Usage();
    }
    // A test child ended by a signal must not take this program with it.
    signal(SIGPIPE, SIG_IGN);

    std::printf("maskora_shape_bench: %s; load average at start %s\n", o.sApp.c_str(),
                LoadAverage().c_str());
    std::printf("limits: click and drag %g s, old path %g s (pictures up to %d), %d run(s)\n\n",
                o.dLimit, o.dOldLimit, o.nOldMaxSide, o.nRepeat);
    std::printf(
        "| desktop | picture | side | rectangles | floor | floor, unframed | leave | old path | "
        "click -> shape stands | bounding shape | first drag step | later drag steps | "
        "release -> shape stands | burst drag: press -> shape stands, moves |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|---|---|---|---|---|\n");
    std::fflush(stdout);
    double dXdotool = -1;

    for (Desktop desktop : o.desktops) {
        for (const std::string& sPicture : o.pictures) {
            for (int n : o.sizes) {
                const BenchPicture bp = MakeBenchPicture(sPicture, n);
                const std::vector<Rect> want = BandedRegion(bp.pic, bp.key);
                TempDir files;
                const auto file = files.Path() / (sPicture + ".bmp");
                if (!WriteBmp24(file, bp.pic)) {
                    std::fprintf(stderr, "cannot write %s\n", file.c_str());
                    return 1;
                }
                // Room for the drag to the right with the whole picture on the screen.
                const int w = std::max(1280, n + 300 + 10 * std::max(1, o.nDragSteps));
                const int h = std::max(1024, n + 200);
                std::vector<Result> floors, unframed, leaves, olds, clicks, firsts, laters,
                    releases, bursts;
                std::vector<int> burstMoves;
                const bool bFramed = desktop != Desktop::Bare;
                std::string sBounding = "-";
                std::string sNotes;
                for (int nRun = 0; nRun < o.nRepeat; ++nRun) {
                    std::fprintf(stderr, "%s %s %d: run %d\n", DesktopName(desktop),
                                 sPicture.c_str(), n, nRun + 1);
                    auto s = std::make_unique<Session>();
                    std::string sError;
                    if (!s->Start(desktop, w, h, &sError)) {
                        std::fprintf(stderr, "  %s\n", sError.c_str());
                        return 1;
                    }
                    if (dXdotool < 0) {
                        dXdotool = XdotoolStartup(*s);
                    }
                    // The plain windows stand where the picture will: right of the dialog.
                    const int nX = kDialogX + 200;
                    const int nY = kDialogY;
                    for (int nFloor = 0; nFloor < (bFramed ? 2 : 1) && o.bFloor; ++nFloor) {
                        auto& results = nFloor == 0 ? floors : unframed;
                        results.push_back(MeasureFloor(*s, nX, nY, n, want, o.dLimit, nFloor == 1));
                        if (results.back().kind == Result::OverLimit) {
                            s = std::make_unique<Session>();
                            if (!s->Start(desktop, w, h, &sError)) {
                                std::fprintf(stderr, "  %s\n", sError.c_str());
                                return 1;
                            }
                        }
                    }
                    if (o.bFloor) {
                        leaves.push_back(MeasureLeave(*s, nX, nY, n, want, o.dLimit));
                        if (leaves.back().kind == Result::OverLimit) {
                            s = std::make_unique<Session>();
                            if (!s->Start(desktop, w, h, &sError)) {
                                std::fprintf(stderr, "  %s\n", sError.c_str());
                                return 1;
                            }
                        }
                    }
                    if (o.bOld && n <= o.nOldMaxSide) {
                        olds.push_back(MeasureOld(*s, nX, nY, n, want, o.dOldLimit));
                        if (olds.back().kind == Result::OverLimit) {
                            s = std::make_unique<Session>();
                            if (!s->Start(desktop, w, h, &sError)) {
                                std::fprintf(stderr, "  %s\n", sError.c_str());
                                return 1;
                            }
                        }
                    }
                    if (o.bApp) {
                        const AppResults a = MeasureApp(*s, desktop, o, bp, file, want);
                        clicks.push_back(a.click);
                        for (auto [pTo, pFrom] :
                             {std::pair{&firsts, &a.firstSteps}, std::pair{&laters, &a.laterSteps},
                              std::pair{&releases, &a.releases}, std::pair{&bursts, &a.bursts}}) {
                            pTo->insert(pTo->end(), pFrom->begin(), pFrom->end());
                        }
                        burstMoves.insert(burstMoves.end(), a.burstMoves.begin(),
                                          a.burstMoves.end());
                        if (a.click.kind == Result::Done) {
                            sBounding = a.bBoundingIsRegion ? "region" : "rectangle";
                        }
                        for (const Result& r : {a.click}) {
                            if (!r.sNote.empty()) {
                                sNotes += " " + r.sNote;
                                std::fprintf(stderr, "  %s\n", r.sNote.c_str());
                            }
                        }
                    }
                    for (const auto* v : {&floors, &unframed, &leaves, &olds}) {
                        if (!v->empty() && !v->back().sNote.empty()) {
                            std::fprintf(stderr, "  %s\n", v->back().sNote.c_str());
                        }
                    }
                }
                std::string sMoves;
                for (int nMoves : burstMoves) {
                    sMoves += (sMoves.empty() ? "" : ", ") + std::to_string(nMoves);
                }
                std::printf(
                    "| %s | %s | %d | %zu | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s, %s "
                    "of %d |\n",
                    DesktopName(desktop), sPicture.c_str(), n, want.size(),
                    Format(floors, o.dLimit).c_str(),
                    bFramed ? Format(unframed, o.dLimit).c_str() : "-",
                    Format(leaves, o.dLimit).c_str(),
                    n <= o.nOldMaxSide ? Format(olds, o.dOldLimit).c_str() : "-",
                    Format(clicks, o.dLimit).c_str(), sBounding.c_str(),
                    Format(firsts, o.dLimit).c_str(), Format(laters, o.dLimit).c_str(),
                    Format(releases, o.dLimit).c_str(), Format(bursts, o.dLimit).c_str(),
                    sMoves.empty() ? "-" : sMoves.c_str(), std::max(1, o.nDragSteps));
                std::fflush(stdout);
            }
        }
    }
    std::printf(
        "\nxdotool's start-up (in every click and drag figure): %.3f s. Load average at end "
        "%s\n",
        dXdotool, LoadAverage().c_str());
    return 0;
}
