#include "platform/gdi/bitmap_memory.h"

#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>

namespace {

// Below this a block comes from the heap; above it, from the kernel directly.
constexpr std::size_t kMapThreshold = std::size_t(1) << 20;

std::atomic<std::size_t> g_nLargestRequest{0};

// Freed large blocks waiting for reuse, most recent last.
struct Cached {
    void* p = nullptr;
    std::size_t nBytes = 0;
};
// Four: a PNG with transparency has an opacity block beside the pixels, in the device bitmap
// and in the DIB section.
constexpr std::size_t kCacheSlots = 4;
std::mutex g_cacheMutex;
std::array<Cached, kCacheSlots> g_cache;

std::size_t PageRounded(std::size_t n) {
    constexpr std::size_t kPage = 4096;
    return (n + kPage - 1) / kPage * kPage;
}

// A kept block of at least nBytes and not much more, or null.
Cached TakeCached(std::size_t nBytes) {
    std::lock_guard<std::mutex> lock(g_cacheMutex);
    for (std::size_t i = kCacheSlots; i-- > 0;) {
        Cached& c = g_cache[i];
        if (c.p != nullptr && c.nBytes >= nBytes && c.nBytes - nBytes <= nBytes / 4) {
            return std::exchange(c, Cached{});
        }
    }
    return {};
}

// Keeps a freed block, unmapping the oldest ones kept while every slot is taken or the blocks
// kept add up to more than two and a half times the largest of them: room for a PNG's pixels
// and opacity twice over (4 + 4 + 1 + 1 bytes a pixel), but no more than two pictures' worth of
// BMP pixels, as before there were opacity blocks.
// The block stays as it is: offering it back to the kernel (MADV_FREE) made its reuse about as
// slow as fresh pages, on small pages.
void PutCached(void* p, std::size_t nBytes) {
    std::array<Cached, kCacheSlots + 1> evicted{};
    {
        std::lock_guard<std::mutex> lock(g_cacheMutex);
        std::array<Cached, kCacheSlots + 1> kept{};
        std::size_t n = 0;
        for (const Cached& c : g_cache) {
            if (c.p != nullptr) {
                kept[n++] = c;
            }
        }
        kept[n++] = Cached{p, nBytes};
        auto tooMuch = [&](std::size_t nFirst) {
            std::size_t nTotal = 0, nLargest = 0;
            for (std::size_t i = nFirst; i < n; ++i) {
                nTotal += kept[i].nBytes;
                nLargest = std::max(nLargest, kept[i].nBytes);
            }
            return n - nFirst > kCacheSlots || nTotal / 5 > nLargest / 2;
        };
        std::size_t nFirst = 0;
        while (nFirst + 1 < n && tooMuch(nFirst)) {
            evicted[nFirst] = kept[nFirst];
            ++nFirst;
        }
        g_cache = {};
        for (std::size_t i = nFirst; i < n; ++i) {
            g_cache[i - nFirst] = kept[i];
        }
    }
    for (const Cached& c : evicted) {
        if (c.p != nullptr) {
            munmap(c.p, c.nBytes);
        }
    }
}

}  // namespace

PixelMemory::PixelMemory(PixelMemory&& other) noexcept
    : m_p(std::exchange(other.m_p, nullptr)),
      m_nBytes(std::exchange(other.m_nBytes, 0)),
      m_bMapped(std::exchange(other.m_bMapped, false)),
      m_bZeroed(std::exchange(other.m_bZeroed, false)) {}

PixelMemory& PixelMemory::operator=(PixelMemory&& other) noexcept {
    if (this != &other) {
        Release();
        m_p = std::exchange(other.m_p, nullptr);
        m_nBytes = std::exchange(other.m_nBytes, 0);
        m_bMapped = std::exchange(other.m_bMapped, false);
        m_bZeroed = std::exchange(other.m_bZeroed, false);
    }
    return *this;
}

PixelMemory::~PixelMemory() {
    Release();
}

void PixelMemory::Release() noexcept {
    if (m_p == nullptr) {
        return;
    }
    if (m_bMapped) {
        PutCached(m_p, m_nBytes);
    } else {
        std::free(m_p);
    }
    m_p = nullptr;
    m_nBytes = 0;
    m_bMapped = false;
    m_bZeroed = false;
}

PixelMemory PixelMemory::Allocate(std::size_t nBytes, Init init) noexcept {
    std::size_t nLargest = g_nLargestRequest.load(std::memory_order_relaxed);
    while (nBytes > nLargest &&
           !g_nLargestRequest.compare_exchange_weak(nLargest, nBytes, std::memory_order_relaxed)) {
    }

    PixelMemory memory;
    if (nBytes == 0) {
        return memory;
    }
    if (nBytes < kMapThreshold) {
        // Round up so that row loops may work in whole 64-byte blocks of the allocation.
        std::size_t nRounded = (nBytes + 63) & ~std::size_t(63);
        void* p = std::aligned_alloc(64, nRounded);
        if (p == nullptr) {
            return memory;
        }
        std::memset(p, 0, nRounded);
        memory.m_p = p;
        memory.m_nBytes = nRounded;
        memory.m_bZeroed = true;
        return memory;
    }
    if (Cached c = TakeCached(nBytes); c.p != nullptr) {
        if (init == Init::Zero) {
            std::memset(c.p, 0, nBytes);
        }
        memory.m_p = c.p;
        memory.m_nBytes = c.nBytes;
        memory.m_bMapped = true;
        memory.m_bZeroed = init == Init::Zero;
        return memory;
    }
    std::size_t nMapped = PageRounded(nBytes);
    void* p = mmap(nullptr, nMapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) {
        // Perhaps the blocks kept for reuse are in the way.
        ReleaseCachedPixelMemory();
        p = mmap(nullptr, nMapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) {
            return memory;
        }
    }
    // Small pages, made ready in one call rather than a fault at a time. Huge pages made warm
    // loads a little faster but the first load of a process up to seven times slower here: the
    // large free blocks they come from may have been handed back to the machine's host. Where
    // the kernel does not know the call, the pages come at first touch as usual.
#ifdef MADV_POPULATE_WRITE
    madvise(p, nMapped, MADV_POPULATE_WRITE);
#endif
    memory.m_p = p;
    memory.m_nBytes = nMapped;
    memory.m_bMapped = true;
    memory.m_bZeroed = true;
    return memory;
}

void ReleaseCachedPixelMemory() noexcept {
    std::array<Cached, kCacheSlots> cache;
    {
        std::lock_guard<std::mutex> lock(g_cacheMutex);
        cache = std::exchange(g_cache, {});
    }
    for (const Cached& c : cache) {
        if (c.p != nullptr) {
            munmap(c.p, c.nBytes);
        }
    }
}

std::size_t TakeLargestPixelRequest() noexcept {
    return g_nLargestRequest.exchange(0, std::memory_order_relaxed);
}
