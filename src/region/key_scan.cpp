// The key comparison's paths. SSE2 is part of every x86-64 processor; AVX2 is compiled with a
// target attribute and taken only where the processor reports it.
#include "region/key_scan.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define MASKORA_KEY_SCAN_X86 1
#endif

namespace {

using KeyMaskFn = void (*)(const std::uint32_t*, std::size_t, std::uint32_t, std::uint64_t*);

// The portable path, and the reference for the bit order: pixel i of a group goes to bit i, so the
// lowest bit is the leftmost pixel.
void KeyMaskPlain(const std::uint32_t* p, std::size_t nWords, std::uint32_t nKey,
                  std::uint64_t* pMask) {
    for (std::size_t k = 0; k < nWords; ++k, p += 64) {
        std::uint64_t m = 0;
        for (unsigned i = 0; i < 64; ++i) {
            m |= std::uint64_t(p[i] == nKey) << i;
        }
        pMask[k] = m;
    }
}

#if MASKORA_KEY_SCAN_X86
#if !defined(__SSE2__)
// A 32-bit x86 build may not enable SSE2 by default, and the intrinsics compile only in a function
// that targets it.
__attribute__((target("sse2")))
#endif
void KeyMaskSse2(const std::uint32_t* p, std::size_t nWords, std::uint32_t nKey,
                 std::uint64_t* pMask) {
    const __m128i vKey = _mm_set1_epi32(int(nKey));
    for (std::size_t k = 0; k < nWords; ++k, p += 64) {
        std::uint64_t m = 0;
        for (unsigned i = 0; i < 64; i += 16) {
            // The loads are the unaligned kind, because p need only be aligned as a 32-bit pixel.
            const auto* q = reinterpret_cast<const __m128i*>(p + i);
            // Four pixels a compare; movemask takes the top bit of each 32-bit lane.
            unsigned a = unsigned(
                _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(_mm_loadu_si128(q), vKey))));
            unsigned b = unsigned(
                _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(_mm_loadu_si128(q + 1), vKey))));
            unsigned c = unsigned(
                _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(_mm_loadu_si128(q + 2), vKey))));
            unsigned d = unsigned(
                _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(_mm_loadu_si128(q + 3), vKey))));
            // Each compare gives 4 bits, so four of them fill 16 bits of the mask. A key at p[21]
            // is found with i = 16 in lane 1 of the second load: b = 2, shifted by 4 gives bit 5,
            // and shifted by 16 gives bit 21.
            m |= std::uint64_t(a | (b << 4) | (c << 8) | (d << 12)) << i;
        }
        pMask[k] = m;
    }
}

// May be called only where the processor has AVX2, since its instructions would fault elsewhere;
// IsKeyScanPathAvailable is asked before this path is chosen.
__attribute__((target("avx2"))) void KeyMaskAvx2(const std::uint32_t* p, std::size_t nWords,
                                                 std::uint32_t nKey, std::uint64_t* pMask) {
    const __m256i vKey = _mm256_set1_epi32(int(nKey));
    for (std::size_t k = 0; k < nWords; ++k, p += 64) {
        std::uint64_t m = 0;
        for (unsigned i = 0; i < 64; i += 32) {
            const auto* q = reinterpret_cast<const __m256i*>(p + i);
            // Eight pixels a compare; movemask takes the top bit of each 32-bit lane.
            unsigned a = unsigned(_mm256_movemask_ps(
                _mm256_castsi256_ps(_mm256_cmpeq_epi32(_mm256_loadu_si256(q), vKey))));
            unsigned b = unsigned(_mm256_movemask_ps(
                _mm256_castsi256_ps(_mm256_cmpeq_epi32(_mm256_loadu_si256(q + 1), vKey))));
            unsigned c = unsigned(_mm256_movemask_ps(
                _mm256_castsi256_ps(_mm256_cmpeq_epi32(_mm256_loadu_si256(q + 2), vKey))));
            unsigned d = unsigned(_mm256_movemask_ps(
                _mm256_castsi256_ps(_mm256_cmpeq_epi32(_mm256_loadu_si256(q + 3), vKey))));
            // The parts are unsigned so that d << 24 can set bit 31 without spreading a sign
            // through the 64-bit mask. A key at p[63] gives d = 128 with i = 32, hence bit 31 and
            // then bit 63.
            m |= std::uint64_t(a | (b << 8) | (c << 16) | (d << 24)) << i;
        }
        pMask[k] = m;
    }
}
#endif

KeyMaskFn FnOf(KeyScanPath path) {
    switch (path) {
#if MASKORA_KEY_SCAN_X86
        case KeyScanPath::kSse2:
            return &KeyMaskSse2;
        case KeyScanPath::kAvx2:
            return &KeyMaskAvx2;
#endif
        // Takes kPlain, and on other processors the x86 paths as well, so the result is never
        // null.
        default:
            return &KeyMaskPlain;
    }
}

// Tries the widest compare first; the plain path needs no test because it runs everywhere.
KeyScanPath BestPath() {
    if (IsKeyScanPathAvailable(KeyScanPath::kAvx2)) {
        return KeyScanPath::kAvx2;
    }
    if (IsKeyScanPathAvailable(KeyScanPath::kSse2)) {
        return KeyScanPath::kSse2;
    }
    return KeyScanPath::kPlain;
}

// The path in use; chosen on first use, so that no other static's start-up order matters.
KeyScanPath& ActivePath() {
    static KeyScanPath s_path = BestPath();
    return s_path;
}

// The function that belongs to ActivePath, kept so that a scan costs one indirect call and not a
// new choice of path. The two are separate statics, so whoever changes one must change the other.
KeyMaskFn& ActiveFn() {
    static KeyMaskFn s_pfn = FnOf(ActivePath());
    return s_pfn;
}

}  // namespace

bool IsKeyScanPathAvailable(KeyScanPath path) {
    switch (path) {
        case KeyScanPath::kPlain:
            return true;
#if MASKORA_KEY_SCAN_X86
        case KeyScanPath::kSse2:
            return __builtin_cpu_supports("sse2");
        case KeyScanPath::kAvx2:
            return __builtin_cpu_supports("avx2");
#endif
        // In a build without the x86 paths, kSse2 and kAvx2 end here and are refused.
        default:
            return false;
    }
}

bool SetKeyScanPath(KeyScanPath path) {
    // Tested before anything is stored, so a refused path leaves both the path and its function as
    // they were.
    if (!IsKeyScanPathAvailable(path)) {
        return false;
    }
    ActivePath() = path;
    ActiveFn() = FnOf(path);
    return true;
}

KeyScanPath GetKeyScanPath() {
    return ActivePath();
}

void KeyMaskWords(const std::uint32_t* p, std::size_t nWords, std::uint32_t nKey,
                  std::uint64_t* pMask) {
    // The call through the pointer is made once for the whole batch of words, not once per word.
    // With nWords 0 nothing is read or written.
    ActiveFn()(p, nWords, nKey, pMask);
}

// Handles a row's last pixels, where a full group of 64 would read past the row. n must not exceed
// 64, as a shift by 64 or more is undefined; n = 0 gives 0. For n = 3 with the key at pixels 0 and
// 2 the result is 5.
std::uint64_t KeyMaskTail(const std::uint32_t* p, std::size_t n, std::uint32_t nKey) {
    std::uint64_t m = 0;
    for (std::size_t i = 0; i < n; ++i) {
        m |= std::uint64_t(p[i] == nKey) << i;
    }
    return m;
}
