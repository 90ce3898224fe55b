// Qt's own decode, the yardstick the picture benchmarks compare Maskora's loads with.
#pragma once

#include <benchmark/benchmark.h>

#include <QImage>
#include <cstdint>
#include <optional>
#include <vector>

// Decodes the file's bytes with Qt's reader for pszFormat ("BMP", "PNG") and, when asked,
// converts the picture to the format a caller would draw from. False when Qt cannot decode it.
inline bool DecodeWithQt(const std::vector<std::uint8_t>& bytes, const char* pszFormat,
                         std::optional<QImage::Format> convertTo) {
    QImage image;
    if (!image.loadFromData(reinterpret_cast<const uchar*>(bytes.data()), int(bytes.size()),
                            pszFormat)) {
        return false;
    }
    if (convertTo) {
        image = image.convertToFormat(*convertTo);
    }
    benchmark::DoNotOptimize(image.constBits());
    benchmark::ClobberMemory();
    return true;
}
