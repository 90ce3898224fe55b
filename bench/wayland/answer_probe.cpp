/*
 * Times wl_display.sync round trips on a connection of its own. Start connects and launches a
 * thread in Run, which repeats Sync until it is stopped or the connection breaks; Stop joins that
 * thread before disconnecting, since Sync uses the display. Finished trips and the pending one are
 * shared under m_mutex, so the two queries can run while the thread is measuring.
 */
#include "answer_probe.h"

#include <poll.h>
#include <wayland-client.h>

#include <algorithm>
#include <cerrno>

namespace wayland_bench {

namespace {

// pData is Sync's local bDone; this runs inside Sync's own dispatch calls, so a plain bool is
// enough.
void OnDone(void* pData, wl_callback*, std::uint32_t) {
    *static_cast<bool*>(pData) = true;
}
const wl_callback_listener kDoneListener = {OnDone};

}  // namespace

bool AnswerProbe::Start(const std::string& sSocket, std::chrono::milliseconds interval) {
    // Assigning to m_thread while it is still joinable would terminate the program, so an earlier
    // run is ended first.
    Stop();
    m_pDisplay = wl_display_connect(sSocket.c_str());
    if (m_pDisplay == nullptr) {
        return false;
    }
    m_interval = interval;
    m_bStop = false;
    m_bFailed = false;
    {
        std::lock_guard lock(m_mutex);
        m_trips.clear();
        m_tPending.reset();
    }
    m_thread = std::thread([this] { Run(); });
    return true;
}

void AnswerProbe::Stop() {
    m_bStop = true;
    if (m_thread.joinable()) {
        m_thread.join();
    }
    if (m_pDisplay != nullptr) {
        wl_display_disconnect(m_pDisplay);
        m_pDisplay = nullptr;
    }
}

void AnswerProbe::Run() {
    while (!m_bStop) {
        if (!Sync()) {
            // Sync also returns false when Stop interrupts it, which is not a connection failure.
            if (!m_bStop) {
                m_bFailed = true;
            }
            return;
        }
        std::this_thread::sleep_for(m_interval);
    }
}

bool AnswerProbe::Sync() {
    bool bDone = false;
    const Clock::time_point tSent = Clock::now();
    {
        std::lock_guard lock(m_mutex);
        m_tPending = tSent;
    }
    wl_callback* pCallback = wl_display_sync(m_pDisplay);
    wl_callback_add_listener(pCallback, &kDoneListener, &bDone);
    // libwayland's own round trip cannot be given up: this one waits in short polls, so that a
    // compositor stuck in a long piece of work does not keep Stop waiting.
    bool bOk = true;
    while (!bDone && bOk && !m_bStop) {
        // prepare_read refuses while events are queued, so they are dispatched first; that may
        // already deliver the answer.
        while (wl_display_prepare_read(m_pDisplay) != 0) {
            if (wl_display_dispatch_pending(m_pDisplay) < 0) {
                bOk = false;
                break;
            }
        }
        // A successful prepare_read must be followed by a read or a cancel. After a dispatch error
        // none is held, so there is nothing to cancel.
        if (!bOk || bDone) {
            if (bOk) {
                wl_display_cancel_read(m_pDisplay);
            }
            break;
        }
        // EAGAIN only means the socket is full; the next pass flushes the rest.
        if (wl_display_flush(m_pDisplay) < 0 && errno != EAGAIN) {
            wl_display_cancel_read(m_pDisplay);
            bOk = false;
            break;
        }
        pollfd fd{wl_display_get_fd(m_pDisplay), POLLIN, 0};
        if (poll(&fd, 1, 50) > 0) {
            if (wl_display_read_events(m_pDisplay) < 0) {
                bOk = false;
                break;
            }
        } else {
            wl_display_cancel_read(m_pDisplay);
        }
        if (wl_display_dispatch_pending(m_pDisplay) < 0) {
            bOk = false;
        }
    }
    const Clock::time_point tAnswered = Clock::now();
    wl_callback_destroy(pCallback);
    std::lock_guard lock(m_mutex);
    m_tPending.reset();
    if (bDone) {
        m_trips.push_back({tSent, tAnswered});
    }
    return bDone;
}

std::optional<Clock::time_point> AnswerProbe::AnsweredAgain(Clock::time_point tFrom,
                                                            Clock::duration slow,
                                                            int nPrompt) const {
    std::lock_guard lock(m_mutex);
    Clock::time_point tEnd = tFrom;
    int nFast = 0;
    // With the defaults, trips of 3, 45, 4, 5, 3, 6 and 4 ms return the answer time of the 45 ms
    // one.
    for (const RoundTrip& t : m_trips) {
        if (t.tAnswered < tFrom) {
            continue;
        }
        if (t.Took() > slow) {
            tEnd = t.tAnswered;
            nFast = 0;
        } else if (++nFast == nPrompt) {
            return tEnd;
        }
    }
    return std::nullopt;
}

Clock::duration AnswerProbe::Longest(Clock::time_point tFrom) const {
    std::lock_guard lock(m_mutex);
    Clock::duration longest{};
    for (const RoundTrip& t : m_trips) {
        if (t.tSent >= tFrom) {
            longest = std::max(longest, t.Took());
        }
    }
    // Without this, a compositor still stuck would not show up until it answered.
    if (m_tPending && *m_tPending >= tFrom) {
        longest = std::max(longest, Clock::now() - *m_tPending);
    }
    return longest;
}

}  // namespace wayland_bench
