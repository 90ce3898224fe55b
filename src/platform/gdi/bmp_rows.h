// Row converters of the BMP decoder that have a vector form beside the plain one (internal).
// Both forms give the same pixels; the decoder takes the vector form where the processor has it.
#pragma once

#include <cstdint>

#include "platform/gdi/types.h"

#if defined(__x86_64__) || defined(__SSE2__)
#include <emmintrin.h>
#define MASKORA_STREAM_STORES 1
#endif

// Writes pixel(i) for i in [0, nWidth) to pDst. A picture is far larger than the caches, so
// the pixels go past them in streaming stores of four (SSE2, every x86-64 has it): the memory
// is not read first, which halves the traffic. StreamFence() makes them visible to other
// threads; this thread sees them at once.
template <typename PixelOf>
inline void StoreRow(std::uint32_t* pDst, LONG nWidth, PixelOf pixel) {
    LONG i = 0;
#ifdef MASKORA_STREAM_STORES
    while (i < nWidth && (reinterpret_cast<std::uintptr_t>(pDst + i) & 15) != 0) {
        pDst[i] = pixel(i);
        ++i;
    }
    for (; i + 4 <= nWidth; i += 4) {
        __m128i v =
            _mm_setr_epi32(int(pixel(i)), int(pixel(i + 1)), int(pixel(i + 2)), int(pixel(i + 3)));
        _mm_stream_si128(reinterpret_cast<__m128i*>(pDst + i), v);
    }
#endif
    for (; i < nWidth; ++i) {
        pDst[i] = pixel(i);
    }
}

inline void StreamFence() {
#ifdef MASKORA_STREAM_STORES
    _mm_sfence();
#endif
}

// nWidth 24-bit pixels (blue, green, red) to 32-bit pixels (blue, green, red, 0). Reads exactly
// 3 * nWidth bytes.
void Row24Plain(const BYTE* pSrc, std::uint32_t* pDst, LONG nWidth);
void Row24Ssse3(const BYTE* pSrc, std::uint32_t* pDst, LONG nWidth);
bool HasSsse3();
