#include "platform/gdi/bitmap_memory.h"

#include <sys/mman.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace {

// Below this a block comes from the heap; above it, from the kernel directly.
constexpr std::size_t kMapThreshold = std::size_t(1) << 20;

std::atomic<std::size_t> g_nLargestRequest{0};

}  // namespace

PixelMemory::PixelMemory(PixelMemory&& other) noexcept
    : m_p(std::exchange(other.m_p, nullptr)),
      m_nBytes(std::exchange(other.m_nBytes, 0)),
      m_bMapped(std::exchange(other.m_bMapped, false)) {}

PixelMemory& PixelMemory::operator=(PixelMemory&& other) noexcept {
    if (this != &other) {
        Release();
        m_p = std::exchange(other.m_p, nullptr);
        m_nBytes = std::exchange(other.m_nBytes, 0);
        m_bMapped = std::exchange(other.m_bMapped, false);
    }
    return *this;
}

PixelMemory::~PixelMemory() { Release(); }

void PixelMemory::Release() noexcept {
    if (m_p == nullptr) {
        return;
    }
    if (m_bMapped) {
        munmap(m_p, m_nBytes);
    } else {
        std::free(m_p);
    }
    m_p = nullptr;
    m_nBytes = 0;
    m_bMapped = false;
}

PixelMemory PixelMemory::Allocate(std::size_t nBytes) noexcept {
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
        return memory;
    }
    void* p = mmap(nullptr, nBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) {
        return memory;
    }
    // Huge pages cut the page faults of a fresh picture by a factor of 512; a hint only.
    madvise(p, nBytes, MADV_HUGEPAGE);
    memory.m_p = p;
    memory.m_nBytes = nBytes;
    memory.m_bMapped = true;
    return memory;
}

std::size_t TakeLargestPixelRequest() noexcept {
    return g_nLargestRequest.exchange(0, std::memory_order_relaxed);
}
