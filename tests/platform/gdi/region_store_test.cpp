// RectStore, the array under every region, against a std::deque doing the same operations.
// Its blocks change kind as it grows (heap blocks, then mappings grown by moving pages at the
// front or at the back, the rectangles moved within a block whose room is at the wrong end,
// the block kept from the store before), and every such step must keep each rectangle in its
// place. Every rectangle is distinct, so one out of place, lost or doubled is seen.
#include "platform/gdi/region_store.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <random>
#include <vector>

namespace {

class StoreAndModel {
public:
    // n new distinct rectangles.
    std::vector<RECT> Fresh(std::size_t n) {
        std::vector<RECT> rects(n);
        for (RECT& rc : rects) {
            rc = RECT{m_nNext, m_nNext + 1, m_nNext + 2, m_nNext + 3};
            ++m_nNext;
        }
        return rects;
    }

    void Prepend(std::size_t n) {
        auto rects = Fresh(n);
        store.Prepend(rects.data(), n);
        model.insert(model.begin(), rects.begin(), rects.end());
    }
    void Append(std::size_t n) {
        auto rects = Fresh(n);
        store.Append(rects.data(), n);
        model.insert(model.end(), rects.begin(), rects.end());
    }
    void PushBack(std::size_t n) {
        for (const RECT& rc : Fresh(n)) {
            store.PushBack(rc);
            model.push_back(rc);
        }
    }
    // The rectangles as a record holds them: bytes, one past an aligned address.
    void AppendBytes(std::size_t n) {
        auto rects = Fresh(n);
        std::vector<unsigned char> bytes(1 + n * sizeof(RECT));
        std::memcpy(bytes.data() + 1, rects.data(), n * sizeof(RECT));
        store.AppendBytes(bytes.data() + 1, n);
        model.insert(model.end(), rects.begin(), rects.end());
    }
    void InsertAt(std::size_t i, std::size_t n) {
        auto rects = Fresh(n);
        store.InsertAt(i, rects.data(), n);
        model.insert(model.begin() + long(i), rects.begin(), rects.end());
    }
    void DropFront(std::size_t n) {
        store.DropFront(n);
        model.erase(model.begin(), model.begin() + long(n));
    }
    void DropBack(std::size_t n) {
        store.DropBack(n);
        model.erase(model.end() - long(n), model.end());
    }
    void ClearAndReserveFront(std::size_t n) {
        store.Clear();
        model.clear();
        store.ReserveFront(n);
        ASSERT_GE(store.Capacity(), n);
    }

    // Every rectangle where the model has it.
    void Check(const char* pAfter, int nStep) const {
        ASSERT_EQ(store.Size(), model.size()) << pAfter << " at step " << nStep;
        ASSERT_EQ(store.Empty(), model.empty()) << pAfter << " at step " << nStep;
        ASSERT_LE(store.Size(), store.Capacity()) << pAfter << " at step " << nStep;
        for (std::size_t i = 0; i < model.size(); ++i) {
            const RECT& a = store[i];
            const RECT& b = model[i];
            if (a.left != b.left || a.top != b.top || a.right != b.right || a.bottom != b.bottom) {
                FAIL() << pAfter << " at step " << nStep << ": rectangle " << i << " of "
                       << model.size() << " holds " << a.left << " instead of " << b.left;
            }
        }
    }

    RectStore store;
    std::deque<RECT> model;

private:
    LONG m_nNext = 0;
};

// How a sequence leans: the builder's unions mostly prepend, its records append, and a join
// in the middle of a region inserts.
struct Lean {
    const char* pName;
    int nPrepend;  // weights of the operations, out of their sum
    int nAppend;
    int nInsert;
    int nDrop;
};

const Lean kLeans[] = {
    {"mostly at the front", 6, 1, 1, 2},
    {"mostly at the back", 1, 6, 1, 2},
    {"both ends alike", 3, 3, 2, 2},
};

// Counts from one rectangle to over a megabyte's worth (65,536 rectangles) at once, so that
// blocks cross from the heap to mappings in one step as well as gradually.
std::size_t Count(std::mt19937& rng) {
    static const std::size_t kCounts[] = {1, 3, 17, 2000, 2000, 9000, 70000, 150000};
    return kCounts[rng() % std::size(kCounts)];
}

TEST(RectStore, KeepsEveryRectangleInPlaceAsItsBlocksGrowMoveAndAreReused) {
    // The whole store stays under 40 MB; each lean runs twice, so the second run starts with
    // the block the first one left behind.
    constexpr std::size_t kMaxSize = 2'500'000;
    for (int nRun = 0; nRun < 2; ++nRun) {
        for (const Lean& lean : kLeans) {
            SCOPED_TRACE(lean.pName);
            std::mt19937 rng(unsigned(nRun * 10 + (&lean - kLeans)));
            StoreAndModel s;
            for (int nStep = 0; nStep < 160; ++nStep) {
                const int nSum = lean.nPrepend + lean.nAppend + lean.nInsert + lean.nDrop;
                int nPick = int(rng() % unsigned(nSum));
                std::size_t n = Count(rng);
                if (s.model.size() + n > kMaxSize) {
                    nPick = nSum - 1;  // drop instead
                }
                const char* pWhat = nullptr;
                if ((nPick -= lean.nPrepend) < 0) {
                    s.Prepend(n);
                    pWhat = "Prepend";
                } else if ((nPick -= lean.nAppend) < 0) {
                    switch (rng() % 3) {
                        case 0:
                            s.Append(n);
                            pWhat = "Append";
                            break;
                        case 1:
                            s.AppendBytes(n);
                            pWhat = "AppendBytes";
                            break;
                        default:
                            s.PushBack(std::min<std::size_t>(n, 2000));
                            pWhat = "PushBack";
                            break;
                    }
                } else if ((nPick -= lean.nInsert) < 0) {
                    s.InsertAt(std::size_t(rng() % (s.model.size() + 1)), n);
                    pWhat = "InsertAt";
                } else if (rng() % 8 == 0) {
                    s.ClearAndReserveFront(n);
                    pWhat = "ReserveFront";
                } else {
                    std::size_t nDrop = std::size_t(rng() % (s.model.size() + 1));
                    if (rng() % 2) {
                        s.DropFront(nDrop);
                        pWhat = "DropFront";
                    } else {
                        s.DropBack(nDrop);
                        pWhat = "DropBack";
                    }
                }
                s.Check(pWhat, nStep);
                if (HasFatalFailure() || HasNonfatalFailure()) {
                    return;
                }
            }
        }
    }
}

// A store handed on by a move keeps its block and rectangles; the one moved from is empty and
// takes rectangles again in a block of its own, leaving the other's alone.
TEST(RectStore, AMoveHandsTheBlockOnAndLeavesAnEmptyStore) {
    StoreAndModel s;
    s.Prepend(100000);  // a mapped block
    s.Append(5);
    const RECT* pData = s.store.Data();
    StoreAndModel t;
    t.store = std::move(s.store);
    t.model.swap(s.model);
    EXPECT_EQ(t.store.Data(), pData);
    t.Check("the move", 0);
    EXPECT_TRUE(s.store.Empty());
    EXPECT_EQ(s.store.Capacity(), 0u);

    s.Prepend(3);
    s.Append(70000);
    s.Check("rectangles after the move", 1);
    t.Prepend(2000);
    t.Check("the moved store after the other took a block", 2);
}

// A store grown at its front a batch at a time and then at its back, freed, and made again,
// over and over: each round takes the block the one before left behind, and must move its
// rectangles within that block when its room is at the wrong end rather than ask for a block
// twice as large. Doubling at every round would ask for 16 GiB by the 13th.
TEST(RectStore, GrowingAtBothEndsRoundAfterRoundKeepsTheBlockBounded) {
    std::size_t nFirstCap = 0;
    for (int nRound = 0; nRound < 40; ++nRound) {
        StoreAndModel s;
        while (s.model.size() < 81920) {  // 1.3 MB: a mapped block
            s.Prepend(2000);
        }
        s.Append(1);
        s.Check("growing at both ends", nRound);
        if (HasFatalFailure()) {
            return;
        }
        if (nRound == 0) {
            nFirstCap = s.store.Capacity();
        }
        ASSERT_LE(s.store.Capacity(), 2 * nFirstCap) << "round " << nRound;
    }
}

}  // namespace
