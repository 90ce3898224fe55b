#include "shape_desktops.h"

namespace shape_bench {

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

Reached WaitForShape(Session& s, xcb_window_t wnd, const std::vector<Rect>& want, int w, int h,
                     bool bCompositing, ShapeState* pState, Clock::time_point deadline,
                     const std::function<bool()>& bMoved) {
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

}  // namespace shape_bench
