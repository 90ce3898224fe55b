// Loading a PNG: Maskora's load beside the libraries that could decode it and Qt's reader, in one
// run, on the same bytes.
//
// Decode/<file>/<who> on 4096 x 4096 files made in memory by Qt's PNG writer (libpng's default
// compression and filters): png_rgba (8-bit RGBA, a textured disc with a soft edge over a
// transparent background, as a sprite is) and png_pal8 (8 bits with a 256-entry palette, entry
// 0 transparent through tRNS). who: maskora (DDB::CreateFromMemory then DIB::CreateFromDDB: bytes
// to the 32-bit image with its key colour and opacity), libpng (libpng 1.6 alone, expanded to
// 32-bit blue, green, red, alpha rows in a buffer that stays allocated), spng (libspng alone,
// to 8-bit RGBA in a buffer that stays allocated); both check every chunk's CRC and skip the
// zlib stream's Adler-32, as Maskora's reading does, qt (QImage::loadFromData), qt_argb32 (the same
// converted to 32 bits, which an 8-bit picture needs: Qt keeps it indexed) and copy_floor (a
// memcpy of a buffer the size of the 32-bit image). At exit the ratios are printed on standard
// error.
#include <benchmark/benchmark.h>
#include <png.h>
#include <spng.h>

#include <QBuffer>
#include <QImage>
#include <QImageReader>

#include <cmath>
#include <csetjmp>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bench_qt.h"
#include "bench_timing.h"
#include "image/ddb.h"
#include "image/dib.h"

namespace {

constexpr int kSide = 4096;

// A photograph-like texture: smooth gradients with a little noise, as a camera or a painting
// program leaves them (a noiseless gradient compresses a hundredfold and measures only the
// filters).
std::uint32_t Texture(int x, int y) {
    std::uint32_t h = std::uint32_t(x) * 2654435761u ^ std::uint32_t(y) * 40503u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    auto channel = [&](int base, int nShift) {
        return std::uint32_t(std::clamp(base + int((h >> nShift) % 13) - 6, 0, 255));
    };
    const int r = (x / 32 + y / 64) & 255;
    const int g = ((x ^ y) / 16) & 255;
    const int b = (x * 3 + y * 5 + ((x * y) & 7)) & 255;
    return (channel(r, 0) << 16) | (channel(g, 8) << 8) | channel(b, 16);
}

std::vector<std::uint8_t> Encode(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

std::vector<std::uint8_t> MakeRgba() {
    QImage image(kSide, kSide, QImage::Format_ARGB32);
    for (int y = 0; y < kSide; ++y) {
        auto* pRow = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < kSide; ++x) {
            const double d = std::hypot(x - kSide / 2.0, y - kSide / 2.0);
            const double a = std::clamp((kSide * 0.4 - d) / 8.0, 0.0, 1.0);
            const auto nAlpha = std::uint32_t(std::lround(a * 255));
            pRow[x] = nAlpha == 0 ? 0u : (nAlpha << 24) | Texture(x, y);
        }
    }
    return Encode(image);
}

std::vector<std::uint8_t> MakePal8() {
    QImage image(kSide, kSide, QImage::Format_Indexed8);
    QVector<QRgb> table;
    table.push_back(0);  // transparent
    for (std::uint32_t i = 1; i < 256; ++i) {
        table.push_back(0xFF000000u | ((i * 37) & 255) << 16 | ((i * 101) & 255) << 8 | i);
    }
    image.setColorTable(table);
    for (int y = 0; y < kSide; ++y) {
        uchar* pRow = image.scanLine(y);
        for (int x = 0; x < kSide; ++x) {
            const bool bOutside = std::hypot(x - kSide / 2.0, y - kSide / 2.0) > kSide * 0.4;
            pRow[x] = bOutside ? 0 : uchar(1 + (x / 8 + y / 8 + ((x * y) >> 9)) % 255);
        }
    }
    return Encode(image);
}

const std::vector<std::uint8_t>& File(const std::string& sName) {
    static std::map<std::string, std::vector<std::uint8_t>> s_files;
    auto it = s_files.find(sName);
    if (it == s_files.end()) {
        it = s_files.emplace(sName, sName == "png_rgba" ? MakeRgba() : MakePal8()).first;
    }
    return it->second;
}

const char* const kFiles[] = {"png_rgba", "png_pal8"};

// The targets: maskora at most 0.8 x Qt's load, against qt for png_rgba (Qt makes a 32-bit
// picture of it too) and against qt_argb32 for png_pal8 (Qt keeps it indexed: a quarter of the
// writing, and not the picture maskora makes).
class Ratios : public RunTimes {
public:
    ~Ratios() {
        if (Empty()) {
            return;
        }
        PrintHeading("PNG decode targets (time of the first over time of the second):");
        PrintTarget("Decode/png_rgba/maskora", "Decode/png_rgba/qt", 0.8);
        PrintTarget("Decode/png_pal8/maskora", "Decode/png_pal8/qt_argb32", 0.8);
        PrintHeading("PNG decode ratios (time of the first over time of the second):");
        for (const char* pFile : kFiles) {
            const std::string s = std::string("Decode/") + pFile + "/";
            PrintRatio(s + "maskora", s + "qt");
            PrintRatio(s + "maskora", s + "copy_floor");
            PrintRatio(s + "libpng", s + "qt");
            PrintRatio(s + "spng", s + "qt");
            PrintRatio(s + "spng", s + "libpng");
            PrintRatio(s + "maskora", s + "libpng");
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

struct MemoryReader {
    const std::uint8_t* p;
    std::size_t n;
    std::size_t at;
};

void ReadMemory(png_structp png, png_bytep pOut, std::size_t n) {
    auto* r = static_cast<MemoryReader*>(png_get_io_ptr(png));
    if (n > r->n - r->at) {
        png_error(png, "short");
    }
    std::memcpy(pOut, r->p + r->at, n);
    r->at += n;
}

// libpng's own expansion to 32-bit rows; rows stays allocated from run to run. Called through
// a pointer so that the setjmp's frame holds nothing with a destructor.
bool DecodeLibpng(const std::vector<std::uint8_t>* pBytes, std::vector<png_bytep>* pRows) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    MemoryReader reader{pBytes->data(), pBytes->size(), 0};
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_set_read_fn(png, &reader, ReadMemory);
    png_set_option(png, PNG_IGNORE_ADLER32, PNG_OPTION_ON);  // as Maskora reads
    png_read_info(png, info);
    png_set_expand(png);
    png_set_scale_16(png);
    png_set_gray_to_rgb(png);
    png_set_bgr(png);
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    png_read_image(png, pRows->data());
    png_destroy_read_struct(&png, &info, nullptr);
    benchmark::ClobberMemory();
    return true;
}

bool DecodeSpng(const std::vector<std::uint8_t>& bytes, std::vector<std::uint8_t>& out) {
    spng_ctx* ctx = spng_ctx_new(SPNG_CTX_IGNORE_ADLER32);  // as Maskora reads
    spng_set_png_buffer(ctx, bytes.data(), bytes.size());
    const int nError =
        spng_decode_image(ctx, out.data(), out.size(), SPNG_FMT_RGBA8, SPNG_DECODE_TRNS);
    spng_ctx_free(ctx);
    benchmark::ClobberMemory();
    return nError == 0;
}

void Maskora(benchmark::State& state, const std::string& sFile) {
    const std::vector<std::uint8_t>& bytes = File(sFile);
    TimeRuns(state, "Decode/" + sFile + "/maskora", g_ratios, "not decoded",
             [&] { return DecodeMaskora(bytes); });
}

void Libpng(benchmark::State& state, const std::string& sFile) {
    const std::vector<std::uint8_t>& bytes = File(sFile);
    std::vector<std::uint8_t> pixels(std::size_t(kSide) * kSide * 4);
    std::vector<png_bytep> rows(kSide);
    for (int y = 0; y < kSide; ++y) {
        rows[std::size_t(y)] = pixels.data() + std::size_t(y) * kSide * 4;
    }
    TimeRuns(state, "Decode/" + sFile + "/libpng", g_ratios, "libpng did not decode",
             [&] { return DecodeLibpng(&bytes, &rows); });
}

void Spng(benchmark::State& state, const std::string& sFile) {
    const std::vector<std::uint8_t>& bytes = File(sFile);
    std::vector<std::uint8_t> pixels(std::size_t(kSide) * kSide * 4);
    TimeRuns(state, "Decode/" + sFile + "/spng", g_ratios, "libspng did not decode",
             [&] { return DecodeSpng(bytes, pixels); });
}

void Qt(benchmark::State& state, const std::string& sFile, bool bToArgb32) {
    const std::vector<std::uint8_t>& bytes = File(sFile);
    QImageReader::setAllocationLimit(0);
    std::optional<QImage::Format> convertTo;
    if (bToArgb32) {
        convertTo = QImage::Format_ARGB32;
    }
    TimeRuns(state, "Decode/" + sFile + (bToArgb32 ? "/qt_argb32" : "/qt"), g_ratios,
             "Qt did not decode", [&] { return DecodeWithQt(bytes, "PNG", convertTo); });
}

void CopyFloor(benchmark::State& state, const std::string& sFile) {
    TimeCopyFloor(state, "Decode/" + sFile + "/copy_floor", g_ratios,
                  std::size_t(kSide) * kSide * 4);
}

const bool g_bRegistered = [] {
    for (const char* pFile : kFiles) {
        const std::string s = pFile;
        const std::string sPrefix = "Decode/" + s + "/";
        benchmark::RegisterBenchmark((sPrefix + "maskora").c_str(), Maskora, s)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((sPrefix + "libpng").c_str(), Libpng, s)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((sPrefix + "spng").c_str(), Spng, s)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((sPrefix + "qt").c_str(), Qt, s, false)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((sPrefix + "qt_argb32").c_str(), Qt, s, true)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((sPrefix + "copy_floor").c_str(), CopyFloor, s)
            ->Unit(benchmark::kMillisecond);
    }
    return true;
}();

}  // namespace
