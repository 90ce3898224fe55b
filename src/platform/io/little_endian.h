// Little-endian loads and stores: the byte order of every stored file Maskora reads or writes
// (bitmaps and region records). Apart from the readers so that each field is read the same way
// everywhere, and so that a big-endian host swaps in one place. The loads take bytes at any
// alignment.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

inline std::uint16_t LoadLE16(const unsigned char* p) {
    std::uint16_t v;
    std::memcpy(&v, p, 2);
    if constexpr (std::endian::native != std::endian::little) {
        v = std::uint16_t((v >> 8) | (v << 8));
    }
    return v;
}

inline std::uint32_t LoadLE32(const unsigned char* p) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    if constexpr (std::endian::native != std::endian::little) {
        v = (v >> 24) | ((v >> 8) & 0x0000FF00u) | ((v << 8) & 0x00FF0000u) | (v << 24);
    }
    return v;
}

inline void StoreLE32(unsigned char* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        p[i] = static_cast<unsigned char>(v >> (8 * i));
    }
}

// Turns n bytes of 32-bit words between the host's order and little-endian, in place; a
// trailing part of a word is left as it is. Nothing to do on a little-endian host.
inline void SwapWordsToOrFromLittleEndian(unsigned char* p, std::size_t n) {
    if constexpr (std::endian::native != std::endian::little) {
        for (std::size_t i = 0; i + 4 <= n; i += 4) {
            std::swap(p[i], p[i + 3]);
            std::swap(p[i + 1], p[i + 2]);
        }
    } else {
        (void)p;
        (void)n;
    }
}
