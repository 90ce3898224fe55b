#include "platform/gdi/bmp_rows.h"

#include <cstring>

#include "platform/io/little_endian.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define MASKORA_X86 1
#endif

void Row24Plain(const BYTE* pSrc, std::uint32_t* pDst, LONG nWidth) {
    // Four pixels from three 32-bit loads; the last pixels byte by byte so that no load
    // reaches past the row's bytes.
    LONG nQuads = nWidth > 0 ? (nWidth - 1) / 4 : 0;
    for (LONG i = 0; i < nQuads; ++i) {
        const BYTE* p = pSrc + 12 * i;
        std::uint32_t w0 = LoadLE32(p), w1 = LoadLE32(p + 4), w2 = LoadLE32(p + 8);
        std::uint32_t* q = pDst + 4 * i;
        q[0] = w0 & 0x00FFFFFF;
        q[1] = ((w0 >> 24) | (w1 << 8)) & 0x00FFFFFF;
        q[2] = ((w1 >> 16) | (w2 << 16)) & 0x00FFFFFF;
        q[3] = w2 >> 8;
    }
    for (LONG i = 4 * nQuads; i < nWidth; ++i) {
        const BYTE* p = pSrc + 3 * i;
        pDst[i] = std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16);
    }
}

#ifdef MASKORA_X86

__attribute__((target("ssse3"))) void Row24Ssse3(const BYTE* pSrc, std::uint32_t* pDst,
                                                 LONG nWidth) {
    // Sixteen pixels from three 16-byte loads: each group of four pixels (12 bytes) is moved
    // into place by one byte shuffle, the fourth byte of each pixel taken as 0.
    // The first pixels one by one up to a 16-byte boundary of the destination, so that the
    // pixels go out in streaming stores.
    const __m128i spread = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    LONG i = 0;
    while (i < nWidth && (reinterpret_cast<std::uintptr_t>(pDst + i) & 15) != 0) {
        const BYTE* p = pSrc + 3 * i;
        pDst[i] = std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16);
        ++i;
    }
    for (; i + 16 <= nWidth; i += 16) {
        const BYTE* p = pSrc + 3 * i;
        __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
        __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32));
        auto* q = reinterpret_cast<__m128i*>(pDst + i);
        _mm_stream_si128(q, _mm_shuffle_epi8(a, spread));
        _mm_stream_si128(q + 1, _mm_shuffle_epi8(_mm_alignr_epi8(b, a, 12), spread));
        _mm_stream_si128(q + 2, _mm_shuffle_epi8(_mm_alignr_epi8(c, b, 8), spread));
        _mm_stream_si128(q + 3, _mm_shuffle_epi8(_mm_srli_si128(c, 4), spread));
    }
    Row24Plain(pSrc + 3 * i, pDst + i, nWidth - i);
}

bool HasSsse3() {
    return __builtin_cpu_supports("ssse3");
}

#else

void Row24Ssse3(const BYTE* pSrc, std::uint32_t* pDst, LONG nWidth) {
    Row24Plain(pSrc, pDst, nWidth);
}

bool HasSsse3() {
    return false;
}

#endif
