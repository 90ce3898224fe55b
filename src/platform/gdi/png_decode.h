// The PNG decoder behind CreateBitmapFromPng (internal to the graphics services).
//
// libpng reads the file from memory, never a byte outside it, into a device bitmap of depth
// nBitsPixel whose pixels hold the colours as channels of those bits show them, and whose
// opacity plane keeps each pixel's alpha (none when every pixel is opaque). A pixel whose alpha
// is below one half (below 128 once 16-bit channels are rounded to 8) holds the picture's key
// colour instead of its own: kPngKeyColor unless a pixel of alpha 128 or more shows that colour,
// else the lowest colour 0x00RRGGBB that no such pixel shows and the screen can show (the
// preferred one all the same when none is left). Raises std::bad_alloc when the pixels of a
// picture of an allowed size cannot be had.
#pragma once

#include <cstddef>
#include <memory>

#include "platform/gdi/bitmap.h"
#include "platform/gdi/bitmap_object.h"
#include "platform/gdi/dc.h"

// Magenta, as a pixel 0x00RRGGBB: the usual key colour of sprites.
inline constexpr std::uint32_t kPngKeyColor = 0xFF00FF;

std::unique_ptr<Bitmap> DecodePng(const BYTE* pFile, std::size_t nFile, int nBitsPixel,
                                  ChannelBits channels, PngDecodeInfo& info);
