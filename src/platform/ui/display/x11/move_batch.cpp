#include "platform/ui/display/x11/move_batch.h"

#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <QGuiApplication>
#include <QTimer>
#include <algorithm>
#include <cstdlib>
#include <utility>

#include "platform/ui/display/x11/x11_route.h"

MoveBatcher::MoveBatcher(std::function<void(HWND)> fnSend, std::function<bool()> fnMark,
                         std::function<bool()> fnAnswered)
    : m_fnSend(std::move(fnSend)),
      m_fnMark(std::move(fnMark)),
      m_fnAnswered(std::move(fnAnswered)) {}

bool MoveBatcher::Move(HWND h) {
    if (std::find(m_pending.begin(), m_pending.end(), h) == m_pending.end()) {
        m_pending.push_back(h);
    }
    return !m_bAtServer;
}

void MoveBatcher::Flush() {
    if (m_bAtServer || m_pending.empty()) {
        return;
    }
    // Taken first: sending a place may run code that moves a window again.
    const std::vector<HWND> batch = std::exchange(m_pending, {});
    for (HWND h : batch) {
        m_fnSend(h);
        ++m_nMovesSent;
    }
    ++m_nBatchesSent;
    m_bAtServer = m_fnMark();
}

bool MoveBatcher::Poll() {
    if (!m_bAtServer) {
        return false;
    }
    if (!m_fnAnswered()) {
        return true;
    }
    m_bAtServer = false;
    Flush();
    return m_bAtServer;
}

void MoveBatcher::Forget(HWND h) {
    m_pending.erase(std::remove(m_pending.begin(), m_pending.end(), h), m_pending.end());
}

namespace {

// The batcher of the program, its mark (a request with a reply, sent after each batch) and the
// timer that polls for the answer while a batch is at the server.
struct LayerBatcher {
    std::function<void(HWND)> fnSend;
    unsigned int nMark = 0;
    bool bFlushQueued = false;
    QTimer timer;
    MoveBatcher batcher{[this](HWND h) { fnSend(h); },
                        [this] {
                            xcb_connection_t* c = AfxXcbConnection();
                            if (c == nullptr) {
                                return false;
                            }
                            nMark = xcb_get_input_focus(c).sequence;
                            xcb_flush(c);
                            return true;
                        },
                        [this] {
                            xcb_connection_t* c = AfxXcbConnection();
                            void* pReply = nullptr;
                            xcb_generic_error_t* pError = nullptr;
                            if (c == nullptr) {
                                return true;
                            }
                            if (xcb_poll_for_reply(c, nMark, &pReply, &pError) == 0) {
                                return false;
                            }
                            std::free(pReply);
                            std::free(pError);
                            return true;
                        }};

    LayerBatcher() {
        // A few milliseconds is well under a frame, and far under what a batch that waits
        // costs the server.
        timer.setInterval(2);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            if (!batcher.Poll()) {
                timer.stop();
            }
        });
    }

    void FlushSoon() {
        if (bFlushQueued || batcher.AtServer()) {
            return;
        }
        bFlushQueued = true;
        // Every move of the handler under way goes in this batch.
        QTimer::singleShot(0, &timer, [this] {
            bFlushQueued = false;
            batcher.Flush();
            if (batcher.AtServer() && !timer.isActive()) {
                timer.start();
            }
        });
    }
};

LayerBatcher& Layer() {
    static LayerBatcher* p = new LayerBatcher;
    return *p;
}

}  // namespace

void AfxBatchMove(HWND h, const std::function<void(HWND)>& fnSend) {
    if (!AfxIsXcb()) {
        fnSend(h);
        return;
    }
    LayerBatcher& l = Layer();
    if (!l.fnSend) {
        l.fnSend = fnSend;
    }
    if (l.batcher.Move(h)) {
        l.FlushSoon();
    }
}

void AfxForgetMoves(HWND h) {
    if (AfxIsXcb()) {
        Layer().batcher.Forget(h);
    }
}

bool AfxMovesUnderWay() {
    if (!AfxIsXcb()) {
        return false;
    }
    const MoveBatcher& b = Layer().batcher;
    return b.AtServer() || b.HasPending();
}
