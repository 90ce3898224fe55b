// What a screen with fewer than 8 bits a channel shows of a colour (internal to the graphics
// services, shared by the BMP and PNG decoders).
//
// Each channel keeps its top bits, as many as the screen has, read back with the same rounding
// as any other n-bit channel; a channel the screen lacks shows 0. The tables map every 8-bit
// value once, so a pixel costs three lookups.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/gdi/dc.h"
#include "platform/gdi/types.h"

// An n-bit channel value v as 8 bits: round(v * 255 / (2^n - 1)); n from 1 to 8.
inline BYTE ExpandChannel(std::uint32_t v, int n) {
    std::uint32_t nMax = (std::uint32_t(1) << n) - 1;
    return BYTE((v * 255 + nMax / 2) / nMax);
}

struct Reduction {
    std::array<BYTE, 256> red{}, green{}, blue{};

    static bool IsNeeded(const ChannelBits& c) { return c.nRed < 8 || c.nGreen < 8 || c.nBlue < 8; }

    static BYTE Reduce(std::uint32_t v, int n) {
        n = std::min(n, 8);
        return n <= 0 ? BYTE(0) : ExpandChannel(v >> (8 - n), n);
    }

    explicit Reduction(const ChannelBits& c) {
        for (std::uint32_t v = 0; v < 256; ++v) {
            red[v] = Reduce(v, c.nRed);
            green[v] = Reduce(v, c.nGreen);
            blue[v] = Reduce(v, c.nBlue);
        }
    }

    // A pixel 0x00RRGGBB as the screen shows it; the fourth byte becomes 0.
    std::uint32_t Of(std::uint32_t c) const {
        return std::uint32_t(blue[c & 255]) | (std::uint32_t(green[(c >> 8) & 255]) << 8) |
               (std::uint32_t(red[(c >> 16) & 255]) << 16);
    }

    void Apply(std::uint32_t* p, std::size_t n) const {
        for (std::size_t i = 0; i < n; ++i) {
            p[i] = Of(p[i]);
        }
    }
};
