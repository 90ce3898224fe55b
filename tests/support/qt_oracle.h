// Qt's own BMP reader as an independent oracle, for test programs that link QtGui (header only:
// the shared support library has no Qt). Without QtGui, MASKORA_HAVE_QT_ORACLE is not defined.
#pragma once

#if __has_include(<QImage>)
#define MASKORA_HAVE_QT_ORACLE 1

#include <QByteArray>
#include <QImage>
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "support/decoded_image.h"

// Qt's reading of a BMP file image as 0x00RRGGBB, top row first; nothing when Qt refuses it.
inline std::optional<DecodedImage> QtDecode(const std::vector<std::uint8_t>& bytes) {
    QImage image = QImage::fromData(
        QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())), "BMP");
    if (image.isNull()) {
        return std::nullopt;
    }
    image = image.convertToFormat(QImage::Format_RGB32);
    DecodedImage out;
    out.nWidth = image.width();
    out.nHeight = image.height();
    for (int y = 0; y < image.height(); ++y) {
        const auto* pRow = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            out.pixels.push_back(pRow[x] & 0xFFFFFF);
        }
    }
    return out;
}

// What our decoder must give for a pixel Qt read as nQt, given the bits of red, green and blue
// (1 to 8; 0 for a channel with no bits). Qt widens a short channel its own way (Qt 6.4
// multiplies a 5-bit value by 8, so 31 becomes 248), we by round(v * 255 / (2^n - 1)) (31
// becomes 255): the two must agree on the channel's own bits.
inline std::uint32_t FromQtChannels(std::uint32_t nQt, const std::array<int, 3>& bits) {
    std::uint32_t out = 0;
    for (int c = 0; c < 3; ++c) {
        int nShift = 16 - 8 * c;  // red, green, blue
        int n = bits[std::size_t(c)];
        if (n == 0) {
            continue;
        }
        std::uint32_t v = ((nQt >> nShift) & 255) >> (8 - n);
        std::uint32_t nMax = (1u << n) - 1;
        out |= ((v * 255 + nMax / 2) / nMax) << nShift;
    }
    return out;
}

// Qt's pixels as ours must be: the same size and, channel by channel, the same bits.
inline std::optional<std::vector<std::uint32_t>> QtExpected(const std::vector<std::uint8_t>& bytes,
                                                            const std::array<int, 3>& bits = {8, 8,
                                                                                              8}) {
    std::optional<DecodedImage> qt = QtDecode(bytes);
    if (!qt) {
        return std::nullopt;
    }
    for (std::uint32_t& p : qt->pixels) {
        p = FromQtChannels(p, bits);
    }
    return qt->pixels;
}

#endif
