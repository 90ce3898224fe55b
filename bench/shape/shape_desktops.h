// The desktops the shape benchmark starts (a private X server, its desktop, a connection), the
// watchdog that ends a stuck server, and the waits for what the server holds and answers.
#pragma once

#include "shape_bench.h"

namespace shape_bench {

// One private display with its desktop and a connection to it. A stuck server goes at once.
class Session {
public:
    // The folder outlives the server, which outlives the desktop and the connection.
    TempDir m_dir;
    XServer m_server;
    DesktopSession m_desktop;
    XClient m_x;
    xcb_window_t m_wndBackdrop = 0;
    // Set when the server did not get over a probe's clean-up and was ended: the next
    // measurement needs a fresh session.
    bool m_bStuck = false;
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

std::optional<Clock::time_point> Settle(XClient& x, Clock::time_point tFirst,
                                        Clock::time_point deadline);
bool ShapeIs(XClient& x, xcb_window_t wnd, ShapeKind kind, const std::vector<Rect>& want, int w,
             int h);
void ReadShapeEvents(Session& s, xcb_window_t wnd, ShapeState* pState);
void WaitForEvents(Session& s, std::chrono::milliseconds timeout);
Reached WaitForShape(Session& s, xcb_window_t wnd, const std::vector<Rect>& want, int w, int h,
                     bool bCompositing, ShapeState* pState, Clock::time_point deadline,
                     const std::function<bool()>& bMoved = nullptr);
Reached WaitForPlace(Session& s, xcb_window_t wnd, ShapeState* pState, Clock::time_point deadline,
                     const std::function<bool()>& bMoved);

}  // namespace shape_bench
