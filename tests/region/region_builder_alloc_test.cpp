// The builder's batches cost no heap allocation: after a first build has warmed up, a build
// of many batches allocates no more often than one of few. Every allocation of this program
// is counted, so this test has a program of its own.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "region/region_builder.h"

namespace {

std::atomic<bool> g_bCounting{false};
std::atomic<long> g_nAllocations{0};

}  // namespace

void* operator new(std::size_t nBytes) {
    if (g_bCounting.load(std::memory_order_relaxed)) {
        g_nAllocations.fetch_add(1, std::memory_order_relaxed);
    }
    if (void* p = std::malloc(nBytes == 0 ? 1 : nBytes)) {
        return p;
    }
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

namespace {

// Rows of alternating key and ink pixels: width / 2 runs a row.
std::vector<std::uint32_t> Checker(LONG nWidth, LONG nHeight) {
    std::vector<std::uint32_t> bits(std::size_t(nWidth) * nHeight);
    for (LONG r = 0; r < nHeight; ++r) {
        for (LONG x = 0; x < nWidth; ++x) {
            bits[std::size_t(r) * nWidth + x] = (x + r) % 2 ? 0x00FF00FFu : 0x00102030u;
        }
    }
    return bits;
}

long AllocationsOfBuild(const std::vector<std::uint32_t>& bits, LONG nWidth, LONG nHeight) {
    g_nAllocations = 0;
    g_bCounting = true;
    HRGN rgn = CreateRegionFromBits(bits.data(), nWidth, nHeight, RGB(255, 0, 255));
    g_bCounting = false;
    EXPECT_EQ(GetRegionRects(rgn).size(), std::size_t(nWidth / 2) * nHeight);
    return g_nAllocations;
}

TEST(RegionBuilderAllocations, NoneForEachBatch) {
    // 3 batches, then 150 batches of the same width: the accumulated region grows in both
    // (a doubling store: a few allocations), the batches themselves must add nothing.
    auto few = Checker(1000, 12);
    auto many = Checker(1000, 600);
    AllocationsOfBuild(many, 1000, 600);  // warms up what is kept between builds
    long nFew = AllocationsOfBuild(few, 1000, 12);
    long nMany = AllocationsOfBuild(many, 1000, 600);
    EXPECT_LE(nMany, nFew + 12) << "few batches: " << nFew << ", many: " << nMany;
    EXPECT_LT(nMany, 150);
}

}  // namespace
