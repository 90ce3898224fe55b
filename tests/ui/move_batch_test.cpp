// Moves of top-level windows in batches: while one batch is at the server, moves only record the
// newest place of each window, and the next batch sends each window once.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui/display/x11/move_batch.h"

namespace {

// Stands in for windows: the batcher hands out handles only, never reads them.
HWND Window(int n) {
    return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x1000 * n));
}

struct FakeServer {
    std::vector<HWND> sent;
    int nMarks = 0;
    bool bAnswered = false;
    MoveBatcher batcher{[this](HWND h) { sent.push_back(h); },
                        [this] {
                            ++nMarks;
                            bAnswered = false;
                            return true;
                        },
                        [this] { return bAnswered; }};
};

TEST(MoveBatcher, ABurstWhileABatchIsAtTheServerGivesOneMoveAWindowOnceItIsCarriedOut) {
    FakeServer s;
    const HWND dlg = Window(1), view = Window(2);
    // The first step: both windows in one batch, then the mark.
    EXPECT_TRUE(s.batcher.Move(dlg));
    EXPECT_TRUE(s.batcher.Move(view));
    s.batcher.Flush();
    EXPECT_EQ(s.sent, (std::vector<HWND>{dlg, view}));
    EXPECT_EQ(s.nMarks, 1);
    EXPECT_TRUE(s.batcher.AtServer());

    // Forty pointer reports while the server is busy: nothing goes out.
    for (int i = 0; i < 40; ++i) {
        EXPECT_FALSE(s.batcher.Move(dlg));
        EXPECT_FALSE(s.batcher.Move(view));
        s.batcher.Flush();
    }
    EXPECT_TRUE(s.batcher.Poll());
    EXPECT_EQ(s.sent.size(), 2u);

    // The server is done: each window once more, at its newest place, and a new mark.
    s.bAnswered = true;
    EXPECT_TRUE(s.batcher.Poll());
    EXPECT_EQ(s.sent, (std::vector<HWND>{dlg, view, dlg, view}));
    EXPECT_EQ(s.nMarks, 2);
    EXPECT_EQ(s.batcher.MovesSent(), 4u);
    EXPECT_EQ(s.batcher.BatchesSent(), 2u);

    // Done again with nothing new: the batcher is idle and a move may go out at once.
    s.bAnswered = true;
    EXPECT_FALSE(s.batcher.Poll());
    EXPECT_FALSE(s.batcher.AtServer());
    EXPECT_TRUE(s.batcher.Move(view));
}

TEST(MoveBatcher, AWindowThatGoesIsNotSentAndNoServerMeansNoWaiting) {
    FakeServer s;
    const HWND a = Window(1), b = Window(2);
    s.batcher.Move(a);
    s.batcher.Move(b);
    s.batcher.Forget(a);
    s.batcher.Flush();
    EXPECT_EQ(s.sent, (std::vector<HWND>{b}));

    std::vector<HWND> sent;
    MoveBatcher offline([&](HWND h) { sent.push_back(h); }, [] { return false; },
                        [] { return false; });
    offline.Move(a);
    offline.Flush();
    EXPECT_FALSE(offline.AtServer());
    EXPECT_TRUE(offline.Move(b));
    offline.Flush();
    EXPECT_EQ(sent, (std::vector<HWND>{a, b}));
}

}  // namespace
