// The BMP pixel decoder behind CreateDIBitmap (internal to the graphics services).
//
// It reads an info block (info header, masks, colour table) of nInfo bytes and nBits bytes of
// pixel data, never a byte outside them, and makes a device bitmap of depth nBitsPixel whose
// pixels hold the colours as channels of those bits show them. Time is linear in the bytes read
// plus the pixels made. Raises std::bad_alloc when the pixels of a picture of an allowed size
// cannot be had.
#pragma once

#include <cstddef>
#include <memory>

#include "platform/gdi/bitmap_object.h"
#include "platform/gdi/channel_reduction.h"
#include "platform/gdi/dc.h"

std::unique_ptr<Bitmap> DecodeBmp(const BYTE* pInfo, std::size_t nInfo, const BYTE* pBits,
                                  std::size_t nBits, int nBitsPixel, ChannelBits channels);
