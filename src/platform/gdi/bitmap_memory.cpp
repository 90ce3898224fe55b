#include "platform/gdi/bitmap_memory.h"

#include <sys/mman.h>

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
constexpr std::size_t kCacheSlots = 2;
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

// Keeps a freed block, unmapping the oldest one kept when every slot is taken.
void PutCached(void* p, std::size_t nBytes) {
    madvise(p, nBytes, MADV_FREE);
    Cached evicted;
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
        std::size_t nFirst = n > kCacheSlots ? 1 : 0;
        if (nFirst == 1) {
            evicted = kept[0];
        }
        g_cache = {};
        for (std::size_t i = nFirst; i < n; ++i) {
            g_cache[i - nFirst] = kept[i];
        }
    }
    if (evicted.p != nullptr) {
        munmap(evicted.p, evicted.nBytes);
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
    // Huge pages cut the page faults of a fresh picture by a factor of 512; a hint only.
    madvise(p, nMapped, MADV_HUGEPAGE);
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
