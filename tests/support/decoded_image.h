// A picture decoded the program's way (file image, device bitmap, 32-bit DIB) as plain values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

class DIB;

struct DecodedImage {
    int nWidth = 0;
    int nHeight = 0;
    std::vector<std::uint32_t>
        pixels;  // 0x00RRGGBB (the pixel's four bytes read as one word), top row first
    std::vector<std::uint8_t> alpha;  // each pixel's opacity, top row first; empty when opaque

    std::uint32_t At(int x, int y) const {
        return pixels[std::size_t(y) * std::size_t(nWidth) + std::size_t(x)];
    }
};

// The DIB's pixels, top row first.
DecodedImage FromDib(const DIB& dib);

// DDB::CreateFromMemory then DIB::CreateFromDDB; nothing when either refuses the file.
std::optional<DecodedImage> DecodeBmpBytes(const std::uint8_t* pFile, std::size_t nLength);
std::optional<DecodedImage> DecodeBmpBytes(const std::vector<std::uint8_t>& file);
// The same for any picture file the program reads (BMP or PNG).
inline std::optional<DecodedImage> DecodePictureBytes(const std::uint8_t* pFile, std::size_t n) {
    return DecodeBmpBytes(pFile, n);
}
inline std::optional<DecodedImage> DecodePictureBytes(const std::vector<std::uint8_t>& file) {
    return DecodeBmpBytes(file.data(), file.size());
}
