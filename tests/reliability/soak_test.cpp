// A long run in one process: pictures read from files, keyed into regions, combined, saved
// and loaded again, a thousand times over. Nothing may leak (LeakSanitizer checks at exit in
// the sanitizer build) and resident memory must settle: at the end it is within 10 % of what
// it was after the first hundred cycles.
#include <malloc.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "image/ddb.h"
#include "image/dib.h"
#include "region/region_builder.h"
#include "region/region_file.h"
#include "support/bmp_writer.h"
#include "support/pixel_oracle.h"
#include "support/sanitizer.h"

#ifdef MASKORA_ASAN
#include <sanitizer/allocator_interface.h>
// Freed blocks wait in AddressSanitizer's quarantine (256 MiB by default) before they are
// reused, so resident memory would climb for the whole run; a small quarantine still catches
// a use right after a free. ASAN_OPTIONS given at run time take precedence.
extern "C" const char* __asan_default_options() {
    return "quarantine_size_mb=1";
}
#endif

namespace fs = std::filesystem;

namespace {

constexpr int kCycles = 1000;
constexpr int kSettled = 100;
constexpr int kMaxSide = 160;
constexpr int kMargin = 64;  // the random rectangles reach this far past the picture

// Resident memory, after the allocator has handed its free pages back: what is left is what
// the process holds, not free heap that happens to sit between live blocks or in the
// sanitizer allocator's caches.
std::size_t ResidentBytes() {
#ifdef MASKORA_ASAN
    __sanitizer_purge_allocator();
#else
    ::malloc_trim(0);
#endif
    std::size_t nPages = 0;
    std::size_t nResident = 0;
    std::ifstream("/proc/self/statm") >> nPages >> nResident;
    return nResident * std::size_t(::sysconf(_SC_PAGESIZE));
}

// A random picture of a few colours in blobs and stripes, in one of the stored formats the
// reader decodes: its file bytes and its pixels (0x00RRGGBB, top row first).
struct Picture {
    std::vector<std::uint8_t> file;
    std::vector<std::uint32_t> colours;
    int nWidth = 0;
    int nHeight = 0;
};

// bLargest: the largest size and the most runs, so that the first hundred cycles already
// reach every size the run will see.
Picture RandomPicture(std::mt19937& rng, bool bLargest) {
    Picture pic;
    pic.nWidth = bLargest ? kMaxSide : std::uniform_int_distribution<int>(1, kMaxSide)(rng);
    pic.nHeight = bLargest ? kMaxSide : std::uniform_int_distribution<int>(1, kMaxSide)(rng);
    std::vector<std::uint32_t> palette;
    int nColours = bLargest ? 6 : std::uniform_int_distribution<int>(2, 6)(rng);
    for (int i = 0; i < nColours; ++i) {
        palette.push_back(rng() & 0xFFFFFF);
    }
    std::vector<std::uint32_t> indices(std::size_t(pic.nWidth) * std::size_t(pic.nHeight));
    int nStripe = std::uniform_int_distribution<int>(1, 9)(rng);
    for (int y = 0; y < pic.nHeight; ++y) {
        for (int x = 0; x < pic.nWidth; ++x) {
            std::uint32_t v = ((x / nStripe) + (y * y / (nStripe + 3))) % std::uint32_t(nColours);
            if (bLargest || rng() % 11 == 0) {
                v = rng() % std::uint32_t(nColours);
            }
            indices[std::size_t(y) * std::size_t(pic.nWidth) + std::size_t(x)] = v;
        }
    }
    BmpFile f;
    f.nWidth = pic.nWidth;
    f.nHeight = pic.nHeight;
    switch (rng() % 4) {
        case 0:
            f.nBitCount = 24;
            for (std::uint32_t& v : indices) {
                v = palette[v];
            }
            f.pixels = PackRows(indices, pic.nWidth, pic.nHeight, 24);
            break;
        case 1:
            f.nBitCount = 8;
            f.palette = palette;
            f.pixels = PackRows(indices, pic.nWidth, pic.nHeight, 8);
            break;
        case 2:
            f.nBitCount = 8;
            f.nCompression = 1;  // run-length encoded, 8 bits
            f.palette = palette;
            f.pixels = EncodeRle8(indices, pic.nWidth, pic.nHeight);
            break;
        default:
            f.nBitCount = 4;
            f.nCompression = 2;  // run-length encoded, 4 bits
            f.palette = palette;
            f.pixels = EncodeRle4(indices, pic.nWidth, pic.nHeight);
            break;
    }
    f.nClrUsed = std::uint32_t(f.palette.size());
    pic.file = WriteBmp(f);
    pic.colours.resize(indices.size());
    for (std::size_t i = 0; i < indices.size(); ++i) {
        pic.colours[i] = f.palette.empty() ? indices[i] : palette[indices[i]];
    }
    return pic;
}

RectList RandomRects(std::mt19937& rng, int nWidth, int nHeight) {
    RectList rects;
    int n = std::uniform_int_distribution<int>(0, 40)(rng);
    for (int i = 0; i < n; ++i) {
        LONG l = LONG(rng() % std::uint32_t(nWidth + 8)) - 4;
        LONG t = LONG(rng() % std::uint32_t(nHeight + 8)) - 4;
        rects.push_back(RECT{l, t, l + LONG(rng() % 60), t + LONG(rng() % 60)});
        static_assert(60 - 4 <= kMargin);
    }
    return rects;
}

HRGN FromRects(const RectList& rects) {
    std::vector<unsigned char> record(32 + 16 * rects.size());
    RGNDATAHEADER hdr{32, RDH_RECTANGLES, DWORD(rects.size()), 0, RECT{}};
    std::memcpy(record.data(), &hdr, sizeof hdr);
    if (!rects.empty()) {
        std::memcpy(record.data() + 32, rects.data(), 16 * rects.size());
    }
    return ExtCreateRegion(nullptr, DWORD(record.size()), record.data());
}

// Whether the pixel of the picture at (x, y) differs from the key; outside the picture, no.
bool NotKey(const Picture& pic, int x, int y, std::uint32_t nKey) {
    return x >= 0 && y >= 0 && x < pic.nWidth && y < pic.nHeight &&
           pic.colours[std::size_t(y) * std::size_t(pic.nWidth) + std::size_t(x)] != nKey;
}

COLORREF ColorOf(std::uint32_t nRgb) {
    return RGB(BYTE(nRgb >> 16), BYTE(nRgb >> 8), BYTE(nRgb));
}

class Soak : public ::testing::Test {
protected:
    void SetUp() override {
        std::string sTemplate = (fs::temp_directory_path() / "maskora-soak-XXXXXX").string();
        ASSERT_NE(::mkdtemp(sTemplate.data()), nullptr);
        m_dir = sTemplate;
    }
    void TearDown() override { fs::remove_all(m_dir); }
    fs::path m_dir;
};

TEST_F(Soak, AThousandCyclesLeakNothingAndResidentMemorySettles) {
    std::mt19937 rng(20261218);
    const std::string sBmp = (m_dir / "picture.bmp").string();
    const std::string sRgn = (m_dir / "shape.rgn").string();
    std::size_t nSettled = 0;
    for (int nCycle = 1; nCycle <= kCycles; ++nCycle) {
        Picture pic = RandomPicture(rng, nCycle % 10 == 1);
        {
            std::ofstream out(sBmp, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(pic.file.data()),
                      std::streamsize(pic.file.size()));
        }
        // Read as the window program does: file, device bitmap, 32-bit image.
        DIB dib;
        {
            DDB ddb;
            ASSERT_TRUE(ddb.CreateFromFile(sBmp)) << "cycle " << nCycle;
            ASSERT_TRUE(dib.CreateFromDDB(ddb.m_hBitmap)) << "cycle " << nCycle;
        }
        // Key one colour out, then combine with the region of another and with random
        // rectangles, as the combine menu does.
        std::uint32_t nKey = pic.colours[rng() % pic.colours.size()];
        std::uint32_t nOther = pic.colours[rng() % pic.colours.size()];
        HRGN hShape = CreateRegionFromDIB(dib, ColorOf(nKey));
        HRGN hOther = CreateRegionFromDIB(dib, ColorOf(nOther));
        RectList extra = RandomRects(rng, pic.nWidth, pic.nHeight);
        HRGN hExtra = FromRects(extra);
        ASSERT_TRUE(hShape && hOther && hExtra);
        const int nMode1 = RGN_AND + int(rng() % 4);
        const int nMode2 = RGN_AND + int(rng() % 4);
        CombineRgn(hShape, hShape, hOther, nMode1);
        CombineRgn(hShape, hExtra, hShape, nMode2);

        // Every tenth cycle the shape is checked pixel by pixel over every place that any
        // operand can reach, and it reaches no further.
        if (nCycle % 10 == 0) {
            auto apply = [](int nMode, bool a, bool b) {
                return nMode == RGN_AND   ? a && b
                       : nMode == RGN_OR  ? a || b
                       : nMode == RGN_XOR ? a != b
                                          : a && !b;
            };
            ASSERT_TRUE(IsRegionCanonical(hShape)) << "cycle " << nCycle;
            RECT rcBox;
            GetRgnBox(hShape, &rcBox);
            if (!GetRegionRects(hShape).empty()) {
                ASSERT_GE(rcBox.left, -kMargin) << "cycle " << nCycle;
                ASSERT_GE(rcBox.top, -kMargin) << "cycle " << nCycle;
                ASSERT_LE(rcBox.right, pic.nWidth + kMargin) << "cycle " << nCycle;
                ASSERT_LE(rcBox.bottom, pic.nHeight + kMargin) << "cycle " << nCycle;
            }
            for (int y = -kMargin; y < pic.nHeight + kMargin; ++y) {
                for (int x = -kMargin; x < pic.nWidth + kMargin; ++x) {
                    bool bShape = NotKey(pic, x, y, nKey);
                    bool bOther = NotKey(pic, x, y, nOther);
                    bool bWant = apply(nMode2, Covers(extra, x, y), apply(nMode1, bShape, bOther));
                    ASSERT_EQ(bool(PtInRegion(hShape, x, y)), bWant)
                        << "cycle " << nCycle << ", pixel (" << x << "," << y << ")";
                }
            }
        }

        // Saved and loaded back: the same region.
        DWORD nSize = GetRegionData(hShape, 0, nullptr);
        ASSERT_EQ(SaveRegionFile(hShape, sRgn), long(nSize)) << "cycle " << nCycle;
        HRGN hLoaded = LoadRegionFile(sRgn);
        ASSERT_TRUE(hLoaded) << "cycle " << nCycle;
        ASSERT_TRUE(EqualRgn(hShape, hLoaded)) << "cycle " << nCycle;

        if (nCycle == kSettled) {
            nSettled = ResidentBytes();
        }
    }
    std::size_t nEnd = ResidentBytes();
    RecordProperty("resident_after_100", std::to_string(nSettled));
    RecordProperty("resident_at_end", std::to_string(nEnd));
    EXPECT_LE(nEnd, nSettled + nSettled / 10)
        << "resident memory after " << kSettled << " cycles: " << nSettled << " bytes, after "
        << kCycles << ": " << nEnd << " bytes";
}

}  // namespace
