/*
 * Turns a bitmap file's bytes into plain top-down pixel values by the program's own route: the
 * bytes become a device bitmap, the bitmap becomes a DIB, and FromDib copies that out. A refusal
 * at either of the first two steps ends the chain with no value.
 */
#include "support/decoded_image.h"

#include <cstring>

#include "image/ddb.h"
#include "image/dib.h"

DecodedImage FromDib(const DIB& dib) {
    DecodedImage image;
    image.nWidth = dib.m_nWidth;
    image.nHeight = dib.m_nHeight;
    image.pixels.resize(std::size_t(dib.m_nWidth) * std::size_t(dib.m_nHeight));
    for (int y = 0; y < dib.m_nHeight; ++y) {
        // Stored rows run bottom first, so at a height of 3 output row 0 comes from stored row 2.
        const std::uint32_t* pRow =
            dib.m_pBits + std::size_t(dib.m_nHeight - 1 - y) * std::size_t(dib.m_nWidth);
        std::memcpy(image.pixels.data() + std::size_t(y) * std::size_t(dib.m_nWidth), pRow,
                    std::size_t(dib.m_nWidth) * sizeof(std::uint32_t));
    }
    // Without an alpha plane the vector stays empty; otherwise its one-byte entries are flipped
    // like the pixels.
    if (dib.m_pAlpha != nullptr) {
        image.alpha.resize(image.pixels.size());
        for (int y = 0; y < dib.m_nHeight; ++y) {
            std::memcpy(
                image.alpha.data() + std::size_t(y) * std::size_t(dib.m_nWidth),
                dib.m_pAlpha + std::size_t(dib.m_nHeight - 1 - y) * std::size_t(dib.m_nWidth),
                std::size_t(dib.m_nWidth));
        }
    }
    return image;
}

std::optional<DecodedImage> DecodeBmpBytes(const std::uint8_t* pFile, std::size_t nLength) {
    DDB ddb;
    if (!ddb.CreateFromMemory(pFile, nLength)) {
        return std::nullopt;
    }
    DIB dib;
    if (!dib.CreateFromDDB(ddb.m_hBitmap)) {
        return std::nullopt;
    }
    return FromDib(dib);
}

std::optional<DecodedImage> DecodeBmpBytes(const std::vector<std::uint8_t>& file) {
    return DecodeBmpBytes(file.data(), file.size());
}
