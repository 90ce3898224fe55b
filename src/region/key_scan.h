// Compares pixels with the key many at a time: one bit a pixel, 1 where it equals the key.
//
// The comparison has several paths (plain C++, SSE2, AVX2); the fastest one this processor
// has is chosen when first used. Every path gives the same bits for the same pixels, which
// the tests check by forcing each one in turn.
#pragma once

#include <cstddef>
#include <cstdint>

enum class KeyScanPath { kPlain, kSse2, kAvx2 };

bool IsKeyScanPathAvailable(KeyScanPath path);
// The path later builds use. False, with nothing changed, when this processor lacks it.
bool SetKeyScanPath(KeyScanPath path);
KeyScanPath GetKeyScanPath();

// For each of nWords groups of 64 pixels: bit i of pMask[k] is 1 when p[64 k + i] equals
// nKey as a whole 32-bit value. Reads exactly 64 x nWords pixels.
void KeyMaskWords(const std::uint32_t* p, std::size_t nWords, std::uint32_t nKey,
                  std::uint64_t* pMask);

// The same for n pixels (n at most 64), plain; the bits from n up are 0.
std::uint64_t KeyMaskTail(const std::uint32_t* p, std::size_t n, std::uint32_t nKey);
