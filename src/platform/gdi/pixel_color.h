// The one conversion between a DIB's 32-bit pixels and colours. A pixel holds blue, green,
// red and an unused byte in memory, so that as a word it reads 0x00RRGGBB; a COLORREF holds
// red lowest, 0x00BBGGRR. Apart so that the eyedropper, the command line and the region
// builder cannot disagree about the order.
#pragma once

#include <cstdint>

#include "platform/gdi/types.h"

// The colour of a pixel; its fourth byte is ignored.
constexpr COLORREF ColorOfPixel(std::uint32_t nPixel) {
    return RGB(BYTE(nPixel >> 16), BYTE(nPixel >> 8), BYTE(nPixel));
}

// The pixel of a colour, its fourth byte 0.
constexpr std::uint32_t PixelOfColor(COLORREF cr) {
    return (std::uint32_t(GetRValue(cr)) << 16) | (std::uint32_t(GetGValue(cr)) << 8) |
           std::uint32_t(GetBValue(cr));
}
