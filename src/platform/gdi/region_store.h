// Memory for the region engine (internal to platform/gdi): the blocks that rectangles live in,
// and RectStore, the array of a region's rectangles with spare room at both ends.
//
// A region's rectangles are one array in banded order. The builder joins batches that arrive
// bottom row first, each one above the accumulated region, so bands are prepended as often as
// they are appended: the array keeps room at both ends, and growing at the front is as cheap as
// at the back.
//
// Where the memory comes from decides what a large build costs:
// - Small blocks come from the heap. One spare is kept per thread, so that the builder's cycle
//   of making a batch region, joining it and freeing it allocates nothing once it runs; the
//   Region objects themselves have a spare of their own for the same reason.
// - Blocks of 1 MiB and more are mappings of whole 2 MiB units on 2 MiB boundaries. They grow
//   by moving pages (mremap), which copies no rectangle and touches no page again, and their
//   front is made ready 2 MiB ahead in one call instead of a fault on every page.
// - The last large block freed on a thread is kept whole for the next one, and remembers from
//   where its pages are there: a build repeated while the button is held writes into pages
//   that exist instead of having the kernel find and clear a hundred megabytes again.
//
// Everything here is per thread and never shared; std::bad_alloc is the only failure.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <utility>

#include "platform/gdi/types.h"

// A block for one Region object: the spare kept from the last one freed on this thread when
// there is one, else the heap's.
void* AllocateRegionObject(std::size_t nBytes);
void FreeRegionObject(void* p, std::size_t nBytes);

// Rectangles with room at both ends. Elements [m_nBegin, m_nEnd) of m_p are in use; below
// m_nReady the pages of a large block may not be there yet.
class RectStore {
public:
    RectStore() = default;
    RectStore(const RectStore&) = delete;
    RectStore& operator=(const RectStore&) = delete;
    RectStore(RectStore&& other) noexcept { Swap(other); }
    RectStore& operator=(RectStore&& other) noexcept {
        Swap(other);
        return *this;
    }
    ~RectStore() { Free(); }

    void Swap(RectStore& other) noexcept {
        std::swap(m_p, other.m_p);
        std::swap(m_nCap, other.m_nCap);
        std::swap(m_nBegin, other.m_nBegin);
        std::swap(m_nEnd, other.m_nEnd);
        std::swap(m_nReady, other.m_nReady);
    }

    std::size_t Size() const { return m_nEnd - m_nBegin; }
    bool Empty() const { return m_nEnd == m_nBegin; }
    std::size_t Capacity() const { return m_nCap; }
    RECT* Data() { return m_p + m_nBegin; }
    const RECT* Data() const { return m_p + m_nBegin; }
    RECT& operator[](std::size_t i) { return m_p[m_nBegin + i]; }
    const RECT& operator[](std::size_t i) const { return m_p[m_nBegin + i]; }
    RECT& Back() { return m_p[m_nEnd - 1]; }

    void Clear() { m_nBegin = m_nEnd = 0; }
    // Room for n rectangles in all, the spare room at the back.
    void Reserve(std::size_t n) {
        if (n > m_nCap) {
            Reallocate(n, 0);
        }
    }
    // Room for n rectangles in all, the spare room at the front; the store must be empty.
    void ReserveFront(std::size_t n) {
        if (n > m_nCap) {
            Reallocate(n, n);
        } else {
            m_nBegin = m_nEnd = m_nCap;
        }
    }
    void PushBack(const RECT& rc) {
        if (m_nEnd == m_nCap && !Recentre(1, false)) {
            Reallocate(Grown(1 + m_nBegin), 0);
        }
        m_p[m_nEnd++] = rc;
    }
    void Append(const RECT* pRects, std::size_t n) {
        if (m_nCap - m_nEnd < n && !Recentre(n, false)) {
            Reallocate(Grown(n + m_nBegin), 0);
        }
        std::copy_n(pRects, n, m_p + m_nEnd);
        m_nEnd += n;
    }
    void Prepend(const RECT* pRects, std::size_t n) {
        if (m_nBegin < n && !Recentre(n, true)) {
            // New spare room goes to the front, where the builder's bands arrive.
            std::size_t nCap = Grown(n + (m_nCap - m_nEnd));
            Reallocate(nCap, nCap - Size());
        }
        Populate(m_nBegin - n);
        m_nBegin -= n;
        std::copy_n(pRects, n, m_p + m_nBegin);
        // Once the rectangles outgrow the caches, ask now for the lines that the next prepend
        // of the same size will write: the builder's next batch is scanned while they arrive
        // from memory. Before, they are usually in the caches already, and asking costs.
        if (Size() * sizeof(RECT) >= kPrefetchBytes) {
            const std::size_t nAhead = std::min(n, m_nBegin);
            const auto* pFrom = reinterpret_cast<const char*>(m_p + m_nBegin - nAhead);
            const auto* pTo = reinterpret_cast<const char*>(m_p + m_nBegin);
            for (const char* q = pFrom; q < pTo; q += 64) {
                __builtin_prefetch(q, 1, 3);
            }
        }
    }
    // Inserts n rectangles before element i, moving the elements before it to the front.
    void InsertAt(std::size_t i, const RECT* pRects, std::size_t n) {
        if (m_nBegin < n && !Recentre(n, true)) {
            std::size_t nCap = Grown(n + (m_nCap - m_nEnd));
            Reallocate(nCap, nCap - Size());
        }
        Populate(m_nBegin - n);
        std::memmove(m_p + m_nBegin - n, m_p + m_nBegin, i * sizeof(RECT));
        m_nBegin -= n;
        std::copy_n(pRects, n, m_p + m_nBegin + i);
    }
    // Appends n rectangles stored as bytes, which may be unaligned.
    void AppendBytes(const unsigned char* pBytes, std::size_t n) {
        if (m_nCap - m_nEnd < n && !Recentre(n, false)) {
            Reallocate(Grown(n + m_nBegin), 0);
        }
        std::memcpy(static_cast<void*>(m_p + m_nEnd), pBytes, n * sizeof(RECT));
        m_nEnd += n;
    }
    // Prepends n rectangles stored as bytes, which may be unaligned.
    void PrependBytes(const unsigned char* pBytes, std::size_t n) {
        if (m_nBegin < n && !Recentre(n, true)) {
            std::size_t nCap = Grown(n + (m_nCap - m_nEnd));
            Reallocate(nCap, nCap - Size());
        }
        Populate(m_nBegin - n);
        m_nBegin -= n;
        std::memcpy(static_cast<void*>(m_p + m_nBegin), pBytes, n * sizeof(RECT));
    }
    void DropFront(std::size_t n) { m_nBegin += n; }
    void DropBack(std::size_t n) { m_nEnd -= n; }
    void Assign(const RECT* pRects, std::size_t n) {
        Clear();
        Append(pRects, n);
    }

private:
    // Rectangles of this size or more are taken to be larger than the processor's caches.
    static constexpr std::size_t kPrefetchBytes = std::size_t(32) << 20;

    // Before the front of a large block is written below m_nReady, its pages are made ready
    // in one call, a chunk ahead: much cheaper than a fault on every page.
    void Populate(std::size_t nFrom) {
        if (nFrom < m_nReady) {
            PopulateFrom(nFrom);
        }
    }
    void PopulateFrom(std::size_t nFrom);
    // Moves the rectangles within a large block that is at most half full once nMore more are
    // in, when its room is at the wrong end; false when it is small or too full.
    bool Recentre(std::size_t nMore, bool bFront);
    std::size_t Grown(std::size_t nMore) const {
        return std::max({m_nCap * 2, Size() + nMore, std::size_t(16)});
    }
    // Moves the rectangles into a block of at least nCap, at nNewBegin (0: the spare room at
    // the back; nCap - Size(): at the front).
    void Reallocate(std::size_t nCap, std::size_t nNewBegin);
    void GrowMapped(std::size_t nBytes, bool bFront);
    void Free() {
        if (m_p != nullptr) {
            ReleaseBlock();
        }
        m_p = nullptr;
        m_nCap = m_nBegin = m_nEnd = m_nReady = 0;
    }
    void ReleaseBlock();

    RECT* m_p = nullptr;
    std::size_t m_nCap = 0;
    std::size_t m_nBegin = 0;
    std::size_t m_nEnd = 0;
    std::size_t m_nReady = 0;
};
