// Watches the program's operator new: the largest request while a watch is alive, and a request
// size made to fail once with std::bad_alloc.
//
// This header replaces the global operator new and delete, so include it in exactly one source
// file of a test program (it is kept out of the shared support library on purpose: a library
// member defining operator new would be linked into every test program).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace alloc_watch_detail {

inline std::atomic<int> g_nWatches{0};
inline std::atomic<std::size_t> g_nLargest{0};
inline std::atomic<std::size_t> g_nFailSize{0};
inline void* Allocate(std::size_t n, std::size_t nAlign, bool bThrow) {
    if (g_nWatches.load(std::memory_order_relaxed) > 0) {
        std::size_t nLargest = g_nLargest.load(std::memory_order_relaxed);
        while (n > nLargest && !g_nLargest.compare_exchange_weak(nLargest, n)) {
        }
    }
    std::size_t nFail = g_nFailSize.load(std::memory_order_relaxed);
    if (nFail != 0 && n == nFail && g_nFailSize.compare_exchange_strong(nFail, 0)) {
        if (bThrow) {
            throw std::bad_alloc();
        }
        return nullptr;
    }
    if (n == 0) {
        n = 1;
    }
    void* p = nAlign > alignof(std::max_align_t)
                  ? std::aligned_alloc(nAlign, (n + nAlign - 1) / nAlign * nAlign)
                  : std::malloc(n);
    if (p == nullptr && bThrow) {
        throw std::bad_alloc();
    }
    return p;
}

}  // namespace alloc_watch_detail

class AllocWatch {
public:
    AllocWatch() {
        alloc_watch_detail::g_nLargest.store(0);
        alloc_watch_detail::g_nWatches.fetch_add(1);
    }
    AllocWatch(const AllocWatch&) = delete;
    AllocWatch& operator=(const AllocWatch&) = delete;
    ~AllocWatch() { alloc_watch_detail::g_nWatches.fetch_sub(1); }

    // The largest single request since the watch began.
    std::size_t Largest() const { return alloc_watch_detail::g_nLargest.load(); }
    // The next request of exactly nBytes throws std::bad_alloc (0: none).
    static void FailNextRequestOf(std::size_t nBytes) {
        alloc_watch_detail::g_nFailSize.store(nBytes);
    }
};

void* operator new(std::size_t n) {
    return alloc_watch_detail::Allocate(n, 0, true);
}
void* operator new[](std::size_t n) {
    return alloc_watch_detail::Allocate(n, 0, true);
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    return alloc_watch_detail::Allocate(n, 0, false);
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
    return alloc_watch_detail::Allocate(n, 0, false);
}
void* operator new(std::size_t n, std::align_val_t a) {
    return alloc_watch_detail::Allocate(n, std::size_t(a), true);
}
void* operator new[](std::size_t n, std::align_val_t a) {
    return alloc_watch_detail::Allocate(n, std::size_t(a), true);
}
void* operator new(std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
    return alloc_watch_detail::Allocate(n, std::size_t(a), false);
}
void* operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
    return alloc_watch_detail::Allocate(n, std::size_t(a), false);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept {
    std::free(p);
}
