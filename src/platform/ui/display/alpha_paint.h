// The opacity of a translucent window's pixels, once its paint is done (no Qt here, so that it
// is tested on its own).
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/gdi/types.h"

// Gives every pixel that is shown (alpha 0xFF, as the region's marking leaves it) the opacity
// the paint drew for it, premultiplying its colour as Qt's premultiplied ARGB format wants:
// each channel c becomes round(c * a / 255). Pixels already transparent (alpha 0) stay so.
// pPixels: nWidth x nHeight words 0xAARRGGBB, nStride words a row; pAlpha: the same pixels'
// opacity, nAlphaStride bytes a row.
void ApplyPaintedOpacity(std::uint32_t* pPixels, int nWidth, int nHeight, std::size_t nStride,
                         const BYTE* pAlpha, std::size_t nAlphaStride);
