// Whether the compositor answers: a Wayland client of the benchmark's own that sends round trips
// (wl_display.sync) one after another from a thread of its own, and keeps when each was sent and
// when its answer came. The compositor runs its clients' requests and its repaints on one
// thread, so a round trip waits for whatever work it is doing.
#pragma once

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

struct wl_display;

namespace wayland_bench {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// One round trip: sent at tSent, answered at tAnswered.
struct RoundTrip {
    Clock::time_point tSent;
    Clock::time_point tAnswered;
    Clock::duration Took() const { return tAnswered - tSent; }
};

// Invariant: while running, the thread sends a round trip every m_interval after the last one's
// answer, and m_trips holds every answered one in the order sent.
class AnswerProbe {
public:
    AnswerProbe() = default;
    AnswerProbe(const AnswerProbe&) = delete;
    AnswerProbe& operator=(const AnswerProbe&) = delete;
    ~AnswerProbe() { Stop(); }

    // Connects to the compositor's socket and starts the round trips; false when it cannot.
    bool Start(const std::string& sSocket, std::chrono::milliseconds interval = 10ms);
    // Ends the thread (a round trip still waiting is given up) and the connection.
    void Stop();
    // Whether the connection failed (the compositor ended or dropped the client).
    bool Failed() const { return m_bFailed; }

    // When the compositor answered again after tFrom, as the X shape benchmark decides it: of
    // the round trips answered from tFrom on, until nPrompt in a row took at most slow, the
    // answer of the last slower one, or tFrom when none was slower. None while those have not
    // come yet.
    std::optional<Clock::time_point> AnsweredAgain(Clock::time_point tFrom,
                                                   Clock::duration slow = 20ms,
                                                   int nPrompt = 5) const;
    // The longest round trip sent at or after tFrom (whether answered yet or not: one still
    // waiting counts until now).
    Clock::duration Longest(Clock::time_point tFrom) const;

private:
    void Run();
    // One round trip; false when the connection fails or the probe is stopped meanwhile.
    bool Sync();

    wl_display* m_pDisplay = nullptr;
    std::chrono::milliseconds m_interval{10};
    std::thread m_thread;
    std::atomic<bool> m_bStop{false};
    std::atomic<bool> m_bFailed{false};
    mutable std::mutex m_mutex;
    std::vector<RoundTrip> m_trips;
    std::optional<Clock::time_point> m_tPending;  // the round trip waiting, if one is
};

}  // namespace wayland_bench
