// Memory for the region engine: heap blocks with a spare kept per thread, large blocks as
// mappings grown by moving pages, the last large block kept for the next, and the parts of
// RectStore that get, grow and give back its block.
//
// Growing is where this file matters: a large build prepends 134 MB of rectangles a batch at a
// time, so a block that grows by copying would copy the whole region at every doubling, and a
// fresh page costs the kernel a clearing pass. Mapped blocks grow by moving their pages, and a
// kept block whose pages are there is reused as it stands.
#include "platform/gdi/region_store.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <limits>
#include <new>

namespace {

// One spare allocation per thread, so that the builder's cycle of making a batch region,
// joining it and freeing it allocates nothing once it runs. It has no destructor on purpose:
// a region may be freed after the thread's locals are gone, and the block stays reachable.
struct SpareBlock {
    void* p = nullptr;
    std::size_t nBytes = 0;

    void* Take(std::size_t nWanted) {
        if (p == nullptr || nBytes < nWanted) {
            return nullptr;
        }
        return std::exchange(p, nullptr);
    }
    // Keeps the larger of the block and the one kept, if it is modest; frees the other.
    void Give(void* pBlock, std::size_t nBlockBytes, std::size_t nMaxBytes) {
        if (nBlockBytes > nMaxBytes || (p != nullptr && nBlockBytes <= nBytes)) {
            ::operator delete(pBlock);
            return;
        }
        ::operator delete(p);
        p = pBlock;
        nBytes = nBlockBytes;
    }
};

thread_local SpareBlock g_spareRects;
thread_local SpareBlock g_spareRegion;

constexpr std::size_t kMaxSpareRectBytes = std::size_t(1) << 20;

// Blocks of this size or more are mappings of their own, grown by moving pages (mremap): the
// accumulated region of a large build then never copies its rectangles to grow, and each of
// its pages is touched once.
constexpr std::size_t kMappedBytes = std::size_t(1) << 20;

std::size_t PageSize() {
    static const std::size_t s_nPage = std::size_t(::sysconf(_SC_PAGESIZE));
    return s_nPage;
}

// Mapped blocks are whole large pages (2 MiB on x86-64), placed on a large page's boundary, so
// that moving pages between them (mremap) moves whole page tables, and so that a system whose
// transparent huge pages are always on can give them large pages. They are not asked for with
// MADV_HUGEPAGE: on a virtual machine whose host takes free memory back, each fresh large page
// then cost about 5 ms on first touch (a first build of the 4096 checkerboard took 350 ms
// instead of 85 ms), a wait a user would see whenever such pages are not at hand.
constexpr std::size_t kLargePage = std::size_t(2) << 20;

std::size_t RoundToLargePages(std::size_t nBytes) {
    return (nBytes + kLargePage - 1) / kLargePage * kLargePage;
}

// nBytes: a multiple of kLargePage.
void* MapFresh(std::size_t nBytes) {
    void* p = ::mmap(nullptr, nBytes + kLargePage, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) {
        throw std::bad_alloc();
    }
    // Keep the part that starts on a large page's boundary; give back the rest.
    auto* pBytes = static_cast<unsigned char*>(p);
    std::size_t nLead = (kLargePage - std::uintptr_t(pBytes) % kLargePage) % kLargePage;
    if (nLead != 0) {
        ::munmap(pBytes, nLead);
    }
    if (kLargePage - nLead != 0) {
        ::munmap(pBytes + nLead + nBytes, kLargePage - nLead);
    }
    return pBytes + nLead;
}

// The last large block freed on this thread, kept whole for the next one asked for. A build
// while the button is held frees the window's previous region as each new one is set; the
// next build then writes into pages that are already there, instead of having the kernel
// find and clear a hundred megabytes again. One block at most is kept (the larger one).
struct SpareMapping {
    void* p = nullptr;
    std::size_t nBytes = 0;
    std::size_t nReadyFrom = 0;  // its pages from this byte to its end are known to be there
};
thread_local SpareMapping g_spareMapping;

// A block of at least nBytes (a multiple of kLargePage); nBytes becomes its size, and
// nReadyFrom the byte from which on its pages are known to be there (nBytes for a fresh one).
void* MapBlock(std::size_t& nBytes, std::size_t& nReadyFrom) {
    SpareMapping& spare = g_spareMapping;
    if (spare.p != nullptr && spare.nBytes >= nBytes) {
        nBytes = spare.nBytes;
        nReadyFrom = spare.nReadyFrom;
        return std::exchange(spare.p, nullptr);
    }
    nReadyFrom = nBytes;
    return MapFresh(nBytes);
}

void UnmapBlock(void* p, std::size_t nBytes, std::size_t nReadyFrom) {
    SpareMapping& spare = g_spareMapping;
    if (spare.p != nullptr && spare.nBytes >= nBytes) {
        ::munmap(p, nBytes);
        return;
    }
    if (spare.p != nullptr) {
        ::munmap(spare.p, spare.nBytes);
    }
    spare.p = p;
    spare.nBytes = nBytes;
    spare.nReadyFrom = nReadyFrom;
}

// Gives at least nBytes; nBytes becomes the size of the block given, and nReadyFrom as for
// MapBlock (0 for a block from the heap, whose pages are not looked after).
void* AllocateBlock(std::size_t& nBytes, std::size_t& nReadyFrom) {
    if (nBytes >= kMappedBytes) {
        nBytes = RoundToLargePages(nBytes);
        return MapBlock(nBytes, nReadyFrom);
    }
    nReadyFrom = 0;
    if (void* p = g_spareRects.Take(nBytes)) {
        nBytes = g_spareRects.nBytes;
        return p;
    }
    return ::operator new(nBytes);
}

void FreeBlock(void* p, std::size_t nBytes, std::size_t nReadyFrom) {
    if (nBytes >= kMappedBytes) {
        UnmapBlock(p, nBytes, nReadyFrom);
    } else {
        g_spareRects.Give(p, nBytes, kMaxSpareRectBytes);
    }
}

}  // namespace

void* AllocateRegionObject(std::size_t nBytes) {
    void* p = g_spareRegion.Take(nBytes);
    return p != nullptr ? p : ::operator new(nBytes);
}

void FreeRegionObject(void* p, std::size_t nBytes) {
    // Objects of one size: the spare is the last one freed.
    g_spareRegion.Give(p, nBytes, nBytes);
}

// The front of a large block is about to be written from nFrom, below m_nReady: its pages are
// made ready in one call, a chunk ahead, much cheaper than a fault on every page.
void RectStore::PopulateFrom(std::size_t nFrom) {
    constexpr std::size_t kAhead = kLargePage / sizeof(RECT);
    std::size_t nStart = nFrom > kAhead ? nFrom - kAhead : 0;
    nStart = nStart * sizeof(RECT) / PageSize() * PageSize() / sizeof(RECT);
    // Without the call (an older kernel) the pages simply fault in as they are written.
    ::madvise(m_p + nStart, (m_nReady - nStart) * sizeof(RECT), MADV_POPULATE_WRITE);
    m_nReady = nStart;
}

// When the rectangles and nMore more fill at most half of a large block, but its room is
// at the other end, they move within it: all the room to the front (bFront) or to the
// back. A small region in a large kept block then stays in it; growing that block by
// doubling it instead would double the memory asked for at every such turn. False when the
// block is too full, or small (it then doubles, and soon becomes a large one).
bool RectStore::Recentre(std::size_t nMore, bool bFront) {
    const std::size_t n = Size();
    if (m_nCap * sizeof(RECT) < kMappedBytes || n + nMore > m_nCap / 2) {
        return false;
    }
    const std::size_t nNewBegin = bFront ? m_nCap - n : 0;
    if (n != 0) {
        std::memmove(static_cast<void*>(m_p + nNewBegin), m_p + m_nBegin, n * sizeof(RECT));
    }
    m_nBegin = nNewBegin;
    m_nEnd = nNewBegin + n;
    // The pages just written are there now.
    if (bFront) {
        m_nReady =
            std::min(m_nReady, nNewBegin * sizeof(RECT) / PageSize() * PageSize() / sizeof(RECT));
    }
    return true;
}

// Moves the rectangles into a block of at least nCap, at nNewBegin (0: the spare room at
// the back; nCap - Size(): at the front). A large block grows by moving its pages, which
// copies nothing and touches no page again; a block already in use by the rectangles is
// then placed as near to that as pages allow.
void RectStore::Reallocate(std::size_t nCap, std::size_t nNewBegin) {
    if (nCap > std::numeric_limits<std::size_t>::max() / sizeof(RECT) / 2) {
        throw std::bad_alloc();
    }
    std::size_t nBytes = nCap * sizeof(RECT);
    const bool bFront = nNewBegin != 0;
    const std::size_t n = Size();
    if (nBytes >= kMappedBytes && m_nCap * sizeof(RECT) >= kMappedBytes) {
        GrowMapped(nBytes, bFront);
        return;
    }
    std::size_t nReadyFrom = 0;
    RECT* p = static_cast<RECT*>(AllocateBlock(nBytes, nReadyFrom));
    nCap = nBytes / sizeof(RECT);
    nNewBegin = bFront ? nCap - n : 0;
    if (n != 0) {
        std::copy_n(Data(), n, p + nNewBegin);
    }
    Free();
    m_p = p;
    m_nCap = nCap;
    m_nBegin = nNewBegin;
    m_nEnd = nNewBegin + n;
    // A mapping taken for the front is ready from the page holding the first rectangle
    // copied into it, or from lower down when a kept block's pages are already there (a
    // second call for those would walk a hundred megabytes of page tables for nothing).
    // Of one taken for the back nothing is known.
    if (nBytes < kMappedBytes) {
        m_nReady = 0;
    } else if (bFront) {
        m_nReady =
            std::min(nNewBegin * sizeof(RECT) / PageSize() * PageSize(), nReadyFrom) / sizeof(RECT);
    } else {
        m_nReady = nCap;
    }
}

// A large block grown into a larger mapping: its pages move, none is copied.
void RectStore::GrowMapped(std::size_t nBytes, bool bFront) {
    nBytes = RoundToLargePages(nBytes);
    const std::size_t nOldBytes = m_nCap * sizeof(RECT);
    auto* pOld = static_cast<unsigned char*>(static_cast<void*>(m_p));
    std::size_t nReadyFrom = 0;
    auto* pNew = static_cast<unsigned char*>(MapBlock(nBytes, nReadyFrom));
    // The large pages from the one holding the first rectangle to the end move, whole:
    // to the start of the new block (room at the back) or to its end (room at the front).
    std::size_t nKeepFrom = bFront ? m_nBegin * sizeof(RECT) / kLargePage * kLargePage : 0;
    std::size_t nKeep = nOldBytes - nKeepFrom;
    unsigned char* pTarget = bFront ? pNew + nBytes - nKeep : pNew;
    if (nKeep != 0 && ::mremap(pOld + nKeepFrom, nKeep, nKeep, MREMAP_MAYMOVE | MREMAP_FIXED,
                               pTarget) == MAP_FAILED) {
        ::munmap(pNew, nBytes);
        throw std::bad_alloc();
    }
    if (nKeepFrom != 0) {
        ::munmap(pOld, nKeepFrom);
    }
    std::size_t n = Size();
    m_p = reinterpret_cast<RECT*>(pNew);
    if (bFront) {
        std::size_t nFromEnd = m_nCap - m_nBegin;
        m_nCap = nBytes / sizeof(RECT);
        m_nBegin = m_nCap - nFromEnd;
        m_nReady = std::min(nBytes - nKeep, nReadyFrom) / sizeof(RECT);
    } else {
        m_nCap = nBytes / sizeof(RECT);
        m_nReady = m_nCap;
    }
    m_nEnd = m_nBegin + n;
}

// To the spare (a small block) or the kept mapping (a large one), or back to the system.
void RectStore::ReleaseBlock() {
    FreeBlock(m_p, m_nCap * sizeof(RECT), m_nReady * sizeof(RECT));
}
