// What the picture fuzzers check of every 32-bit picture a reader makes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "image/dib.h"

// The checks' own loops are left out of the coverage that guides the fuzzer.
#define MASKORA_NO_COVERAGE __attribute__((no_sanitize("coverage")))

// Which channel values an n-bit channel expands to: round(q * 255 / (2^n - 1)).
struct ChannelExpansions {
    bool b5[256]{};
    bool b6[256]{};
    ChannelExpansions() {
        for (std::uint32_t q = 0; q < 32; ++q) {
            b5[(q * 255 + 15) / 31] = true;
        }
        for (std::uint32_t q = 0; q < 64; ++q) {
            b6[(q * 255 + 31) / 63] = true;
        }
    }
};

// Null when every pixel has the fourth byte 0 and, on a screen of fewer than 24 bits, only
// colours that screen can show (5-5-5 at 15 bits, 5-6-5 at any other shallow depth); else what
// is wrong.
MASKORA_NO_COVERAGE inline const char* PixelFault(const DIB& dib, int nScreenBits) {
    static const ChannelExpansions kExp;
    const std::size_t nPixels = std::size_t(dib.m_nWidth) * std::size_t(dib.m_nHeight);
    const bool* pGreen = nScreenBits == 15 ? kExp.b5 : kExp.b6;
    for (std::size_t i = 0; i < nPixels; ++i) {
        const std::uint32_t p = dib.m_pBits[i];
        if ((p >> 24) != 0) {
            return "a pixel's fourth byte is not 0";
        }
        if (nScreenBits < 24 &&
            !(kExp.b5[(p >> 16) & 0xFF] && pGreen[(p >> 8) & 0xFF] && kExp.b5[p & 0xFF])) {
            return "a pixel holds a colour the shallow screen cannot show";
        }
    }
    return nullptr;
}
