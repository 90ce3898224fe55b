// Loading a picture: Maskora's decoding beside Qt's and the memory floor, in one run.
//
// Decode/<file>/<who> on 8192 x 8192 files made in memory: rgb24 (24 bits), pal8 (8 bits with
// a 256-entry colour table), rle8 (8 bits run-length encoded) and rgb16 (16 bits with 5-6-5
// masks). who: maskora (DDB::CreateFromMemory then DIB::CreateFromDDB: bytes to the 32-bit
// image), qt (QImage::loadFromData on the same bytes), qt_rgb32 (the same, then converted to a
// 32-bit image like ours) and copy_floor (a memcpy of a buffer the size of the 32-bit image,
// both buffers already in memory). At exit the ratios are printed on standard error.
#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QImage>
#include <QImageReader>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bench_qt.h"
#include "bench_timing.h"
#include "image/ddb.h"
#include "image/dib.h"

namespace {

constexpr int kSide = 8192;

void Put16(std::vector<std::uint8_t>& out, std::uint32_t v) {
    out.push_back(std::uint8_t(v));
    out.push_back(std::uint8_t(v >> 8));
}

void Put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

// File header and 40-byte info header, then masks and table as given.
std::vector<std::uint8_t> Headers(int nBitCount, std::uint32_t nCompression,
                                  const std::vector<std::uint32_t>& extra, std::size_t nPixels) {
    std::vector<std::uint8_t> out;
    std::size_t nOffset = 54 + 4 * extra.size();
    out.push_back('B');
    out.push_back('M');
    Put32(out, std::uint32_t(nOffset + nPixels));
    Put32(out, 0);
    Put32(out, std::uint32_t(nOffset));
    Put32(out, 40);
    Put32(out, kSide);
    Put32(out, kSide);
    Put16(out, 1);
    Put16(out, std::uint32_t(nBitCount));
    Put32(out, nCompression);
    Put32(out, std::uint32_t(nPixels));
    Put32(out, 2835);
    Put32(out, 2835);
    Put32(out, nCompression == BI_BITFIELDS ? 0 : std::uint32_t(extra.size()));
    Put32(out, 0);
    for (std::uint32_t v : extra) {
        Put32(out, v);
    }
    return out;
}

// A photograph-like picture: smooth gradients with some texture.
std::uint32_t Colour(int x, int y) {
    std::uint32_t r = std::uint32_t(x / 32 + y / 64) & 255;
    std::uint32_t g = std::uint32_t((x ^ y) / 16) & 255;
    std::uint32_t b = std::uint32_t(x * 3 + y * 5 + ((x * y) & 7)) & 255;
    return (r << 16) | (g << 8) | b;
}

std::vector<std::uint8_t> MakeRgb24() {
    std::size_t nStride = std::size_t(kSide) * 3;
    std::vector<std::uint8_t> out = Headers(24, BI_RGB, {}, nStride * kSide);
    out.reserve(out.size() + nStride * kSide);
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            std::uint32_t c = Colour(x, y);
            out.push_back(std::uint8_t(c));
            out.push_back(std::uint8_t(c >> 8));
            out.push_back(std::uint8_t(c >> 16));
        }
    }
    return out;
}

std::vector<std::uint32_t> Table256() {
    std::vector<std::uint32_t> table;
    for (std::uint32_t i = 0; i < 256; ++i) {
        table.push_back(((i * 37) & 255) << 16 | ((i * 101) & 255) << 8 | i);
    }
    return table;
}

std::uint8_t Index(int x, int y) {
    return std::uint8_t((x / 8 + y / 8 + ((x * y) >> 9)) & 255);
}

std::vector<std::uint8_t> MakePal8() {
    std::vector<std::uint8_t> out = Headers(8, BI_RGB, Table256(), std::size_t(kSide) * kSide);
    out.reserve(out.size() + std::size_t(kSide) * kSide);
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            out.push_back(Index(x, y));
        }
    }
    return out;
}

// Runs of 1 to 24 pixels; short stretches go into absolute runs, as an encoder writes them.
std::vector<std::uint8_t> MakeRle8() {
    std::vector<std::uint8_t> data;
    std::uint32_t nSeed = 12345;
    auto next = [&nSeed] {
        nSeed = nSeed * 1103515245 + 12345;
        return nSeed >> 16;
    };
    for (int y = 0; y < kSide; ++y) {
        int x = 0;
        while (x < kSide) {
            int nLeft = kSide - x;
            if (next() % 4 == 0 && nLeft >= 8) {
                int n = 3 + int(next() % 6);
                data.push_back(0);
                data.push_back(std::uint8_t(n));
                for (int k = 0; k < n; ++k) {
                    data.push_back(std::uint8_t(next()));
                }
                if (n % 2) {
                    data.push_back(0);
                }
                x += n;
            } else {
                int n = std::min(nLeft, 1 + int(next() % 24));
                data.push_back(std::uint8_t(n));
                data.push_back(std::uint8_t(next()));
                x += n;
            }
        }
        data.push_back(0);
        data.push_back(0);
    }
    data.push_back(0);
    data.push_back(1);
    std::vector<std::uint8_t> out = Headers(8, BI_RLE8, Table256(), data.size());
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

std::vector<std::uint8_t> MakeRgb16() {
    std::size_t nStride = std::size_t(kSide) * 2;
    std::vector<std::uint8_t> out =
        Headers(16, BI_BITFIELDS, {0xF800, 0x07E0, 0x001F}, nStride * kSide);
    out.reserve(out.size() + nStride * kSide);
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            std::uint32_t c = Colour(x, y);
            std::uint32_t v = ((c >> 19) << 11) | (((c >> 10) & 63) << 5) | ((c >> 3) & 31);
            Put16(out, v);
        }
    }
    return out;
}

const std::vector<std::uint8_t>& File(const std::string& sName) {
    static std::map<std::string, std::vector<std::uint8_t>> s_files;
    auto it = s_files.find(sName);
    if (it == s_files.end()) {
        std::vector<std::uint8_t> bytes = sName == "rgb24"  ? MakeRgb24()
                                          : sName == "pal8" ? MakePal8()
                                          : sName == "rle8" ? MakeRle8()
                                                            : MakeRgb16();
        it = s_files.emplace(sName, std::move(bytes)).first;
    }
    return it->second;
}

// The ratios printed at exit: those the targets use, then the rest. The targets: at most 3 x the
// copy floor (3.5 x for rle8, whose runs cost a step each) and at most half of Qt's time to the
// same 32-bit image: plain qt for the files Qt decodes to 32 bits anyway, qt_rgb32 for pal8,
// which Qt keeps indexed (a quarter of the writing, and not the picture maskora makes).
class Ratios : public RunTimes {
public:
    ~Ratios() {
        if (Empty()) {
            return;
        }
        PrintHeading("Decode targets (time of the first over time of the second):");
        for (const char* pFile : {"rgb24", "pal8", "rle8", "rgb16"}) {
            std::string s = std::string("Decode/") + pFile + "/";
            const bool bPal8 = std::string(pFile) == "pal8";
            PrintTarget(s + "maskora", s + "copy_floor", std::string(pFile) == "rle8" ? 3.5 : 3);
            PrintTarget(s + "maskora", s + (bPal8 ? "qt_rgb32" : "qt"), 0.5);
        }
        PrintHeading("Decode ratios (time of the first over time of the second):");
        for (const char* pFile : {"rgb24", "pal8", "rle8", "rgb16"}) {
            std::string s = std::string("Decode/") + pFile + "/";
            PrintRatio(s + "maskora", s + "qt");
            PrintRatio(s + "maskora", s + "qt_rgb32");
        }
    }
};
Ratios g_ratios;

bool DecodeMaskora(const std::vector<std::uint8_t>& bytes) {
    DDB ddb;
    bool bOk = ddb.CreateFromMemory(bytes.data(), bytes.size());
    DIB dib;
    bOk = bOk && dib.CreateFromDDB(ddb.m_hBitmap);
    benchmark::DoNotOptimize(dib.m_pBits);
    benchmark::ClobberMemory();
    return bOk;
}

void Maskora(benchmark::State& state, const std::string& sFile) {
    const std::vector<std::uint8_t>& bytes = File(sFile);
    TimeRuns(state, "Decode/" + sFile + "/maskora", g_ratios, "not decoded",
             [&] { return DecodeMaskora(bytes); });
}

void Qt(benchmark::State& state, const std::string& sFile, bool bToRgb32) {
    const std::vector<std::uint8_t>& bytes = File(sFile);
    QImageReader::setAllocationLimit(0);  // the default 128 MiB refuses these pictures
    std::optional<QImage::Format> convertTo;
    if (bToRgb32) {
        convertTo = QImage::Format_RGB32;
    }
    TimeRuns(state, "Decode/" + sFile + (bToRgb32 ? "/qt_rgb32" : "/qt"), g_ratios,
             "Qt did not decode", [&] { return DecodeWithQt(bytes, "BMP", convertTo); });
}

void CopyFloor(benchmark::State& state, const std::string& sFile) {
    TimeCopyFloor(state, "Decode/" + sFile + "/copy_floor", g_ratios,
                  std::size_t(kSide) * kSide * 4);
}

const bool g_bRegistered = [] {
    for (const char* pFile : {"rgb24", "pal8", "rle8", "rgb16"}) {
        std::string s = pFile;
        benchmark::RegisterBenchmark(("Decode/" + s + "/maskora").c_str(), Maskora, s)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("Decode/" + s + "/qt").c_str(), Qt, s, false)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("Decode/" + s + "/qt_rgb32").c_str(), Qt, s, true)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("Decode/" + s + "/copy_floor").c_str(), CopyFloor, s)
            ->Unit(benchmark::kMillisecond);
    }
    return true;
}();

}  // namespace
