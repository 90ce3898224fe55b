/*
 * Applies a separate opacity plane to a finished picture in place, row by row, with each stride
 * counted in its own buffer's elements.
 */
#include "platform/ui/display/alpha_paint.h"

namespace {

std::uint32_t Premultiplied(std::uint32_t v, std::uint32_t a) {
    // Adding 127 rounds to nearest: c = 200 with a = 128 gives (25600 + 127) / 255 = 100.
    auto scale = [a](std::uint32_t c) { return (c * a + 127) / 255; };
    return (a << 24) | (scale((v >> 16) & 255) << 16) | (scale((v >> 8) & 255) << 8) |
           scale(v & 255);
}

}  // namespace

void ApplyPaintedOpacity(std::uint32_t* pPixels, int nWidth, int nHeight, std::size_t nStride,
                         const BYTE* pAlpha, std::size_t nAlphaStride) {
    if (pPixels == nullptr || pAlpha == nullptr) {
        return;
    }
    for (int y = 0; y < nHeight; ++y) {
        std::uint32_t* pRow = pPixels + std::size_t(y) * nStride;
        const BYTE* pA = pAlpha + std::size_t(y) * nAlphaStride;
        for (int x = 0; x < nWidth; ++x) {
            // Opacity 255 would give the same colour back, so it is skipped; opacity 0 turns the
            // whole word into 0.
            if ((pRow[x] >> 24) != 0 && pA[x] != 255) {
                pRow[x] = Premultiplied(pRow[x], pA[x]);
            }
        }
    }
}
