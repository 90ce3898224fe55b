// Building the region of an image: Maskora's builder beside what else could do it, in one run.
//
// Build/<image>/<who>: maskora (CreateRegionFromBits, the fastest key comparison this processor
// has), maskora_plain and maskora_sse2 (the same with that comparison forced), qt_mask
// (QImage::createMaskFromColor, QBitmap, QRegion), pixman_batches (the builder's 2000-rectangle
// batches joined with pixman_region32_union), scan_floor (a plain loop counting the key pixels),
// stage_runs and stage_batches (the builder stopped after one of its steps) and, for the
// checkerboard and the random picture, io_floor (the pixels read once and the finished region's
// rectangles written once). At exit the ratios between them are printed on standard error.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <QBitmap>
#include <QGuiApplication>
#include <QImage>
#include <QRegion>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench_timing.h"
#include "region/key_scan.h"
#include "region/region_builder.h"

namespace {

constexpr COLORREF kKey = RGB(255, 0, 255);
constexpr std::uint32_t kKeyPixel = 0x00FF00FF;  // bytes blue, green, red, 0

// A bottom-up 32-bit image, as a DIB holds it.
struct TestImage {
    LONG nWidth = 0;
    LONG nHeight = 0;
    std::vector<std::uint32_t> bits;
    std::uint32_t& At(LONG x, LONG y) { return bits[std::size_t(nHeight - 1 - y) * nWidth + x]; }
};

// A sprite on a flat key background: a shaded disc with a key-coloured ring and mouth cut out.
TestImage Sprite(LONG n) {
    TestImage img{n, n, std::vector<std::uint32_t>(std::size_t(n) * n, kKeyPixel)};
    double c = n / 2.0;
    for (LONG y = 0; y < n; ++y) {
        for (LONG x = 0; x < n; ++x) {
            double dx = x - c;
            double dy = y - c;
            double r2 = dx * dx + dy * dy;
            double ex = x - 0.38 * n;
            double ey = y - 0.38 * n;
            double e2 = ex * ex + ey * ey;
            bool bDisc = r2 < 0.45 * 0.45 * n * n;
            bool bRing = e2 > 0.05 * 0.05 * n * n && e2 < 0.09 * 0.09 * n * n;
            bool bMouth = y > 0.62 * n && y < 0.68 * n && dx * dx < 0.2 * 0.2 * n * n;
            if (bDisc && !bRing && !bMouth) {
                img.At(x, y) =
                    0x00008000u | std::uint32_t((x * 255 / n) << 16) | std::uint32_t(y * 255 / n);
            }
        }
    }
    return img;
}

// Key and non-key pixels alternating, like a checkerboard of single pixels.
TestImage Checker(LONG n) {
    TestImage img{n, n, std::vector<std::uint32_t>(std::size_t(n) * n)};
    for (LONG y = 0; y < n; ++y) {
        for (LONG x = 0; x < n; ++x) {
            img.At(x, y) = (x + y) % 2 == 0 ? 0x00408020u : kKeyPixel;
        }
    }
    return img;
}

// 30 % key pixels at random, the rest random other colours; the seed is fixed.
TestImage Random30(LONG n) {
    TestImage img{n, n, std::vector<std::uint32_t>(std::size_t(n) * n)};
    std::mt19937 rng(30);
    for (auto& px : img.bits) {
        std::uint32_t v = rng();
        px = v % 100 < 30 ? kKeyPixel : ((v >> 8) & 0x00FFFFFFu) | 0x00000100u;
    }
    return img;
}

const TestImage& Image(const std::string& sName) {
    static std::map<std::string, std::unique_ptr<TestImage>> s_images;
    auto& p = s_images[sName];
    if (!p) {
        bool bSmall = sName.ends_with("_1k");
        LONG n = bSmall ? 1024 : 4096;
        std::string sKind = bSmall ? sName.substr(0, sName.size() - 3) : sName;
        p = std::make_unique<TestImage>(sKind == "sprite"    ? Sprite(n)
                                        : sKind == "checker" ? Checker(n)
                                                             : Random30(n));
    }
    return *p;
}

// The ratios printed at exit: first those the targets use, then the rest.
class Ratios : public RunTimes {
public:
    ~Ratios() {
        if (Empty()) {
            return;
        }
        PrintHeading("Build targets (time of the first over time of the second):");
        PrintTarget("Build/sprite/maskora", "Build/sprite/scan_floor", 2);
        for (const char* pImage : {"checker", "random30"}) {
            std::string s = pImage;
            PrintTarget("Build/" + s + "/maskora", "Build/" + s + "/qt_mask", 0.5);
        }
        for (const char* pImage : {"checker", "random30", "checker_1k", "random30_1k"}) {
            std::string s = pImage;
            PrintTarget("Build/" + s + "/maskora", "Build/" + s + "/io_floor", 2.5);
        }
        PrintHeading("Build ratios (time of the first over time of the second):");
        for (const char* pImage : {"sprite", "checker", "random30"}) {
            std::string s = pImage;
            PrintRatio("Build/" + s + "/maskora", "Build/" + s + "_1k/maskora", "(16 is linear)");
            // The same for one plain pass over the pixels: what the memory alone does.
            PrintRatio("Build/" + s + "/scan_floor", "Build/" + s + "_1k/scan_floor",
                       "(the floor's)");
            PrintRatio("Build/" + s + "/io_floor", "Build/" + s + "_1k/io_floor",
                       "(pixels read, rectangles written)");
            PrintRatio("Build/" + s + "/stage_runs", "Build/" + s + "_1k/stage_runs",
                       "(scan and runs)");
            PrintRatio("Build/" + s + "/stage_batches", "Build/" + s + "_1k/stage_batches",
                       "(and batch regions)");
            PrintRatio("Build/" + s + "/maskora", "Build/" + s + "/qt_mask");
            PrintRatio("Build/" + s + "/maskora", "Build/" + s + "/scan_floor");
            PrintRatio("Build/" + s + "/maskora_plain", "Build/" + s + "/maskora");
            PrintRatio("Build/" + s + "/maskora_sse2", "Build/" + s + "/maskora");
            PrintRatio("Build/" + s + "/pixman_batches", "Build/" + s + "/maskora");
            PrintRatio("Build/" + s + "_1k/maskora", "Build/" + s + "_1k/qt_mask");
            PrintRatio("Build/" + s + "_1k/pixman_batches", "Build/" + s + "_1k/maskora");
        }
    }
};

Ratios g_ratios;

// Times one build benchmark's loop under its name.
LoopClock BuildClock(benchmark::State& state, const std::string& sImage, const char* pWho) {
    return LoopClock(state, "Build/" + sImage + "/" + pWho, g_ratios);
}

// Forces one key comparison path for the length of one benchmark.
class ForcedPath {
public:
    explicit ForcedPath(KeyScanPath path) : m_old(GetKeyScanPath()), m_bOk(SetKeyScanPath(path)) {}
    ~ForcedPath() { SetKeyScanPath(m_old); }
    bool Ok() const { return m_bOk; }

private:
    KeyScanPath m_old;
    bool m_bOk;
};

void BuildMaskoraOn(benchmark::State& state, const std::string& sImage, const char* pWho) {
    const TestImage& img = Image(sImage);
    std::size_t nRects = 0;
    {
        LoopClock clock = BuildClock(state, sImage, pWho);
        for (auto _ : state) {
            HRGN rgn = CreateRegionFromBits(img.bits.data(), img.nWidth, img.nHeight, kKey);
            nRects = GetRegionRects(rgn).size();
            benchmark::DoNotOptimize(nRects);
        }
    }
    state.counters["rects"] = double(nRects);
}

void BuildMaskora(benchmark::State& state, const std::string& sImage) {
    BuildMaskoraOn(state, sImage, "maskora");
}

void BuildMaskoraPath(benchmark::State& state, const std::string& sImage, KeyScanPath path,
                      const char* pWho) {
    ForcedPath forced(path);
    if (!forced.Ok()) {
        state.SkipWithError("this processor lacks the path");
        return;
    }
    BuildMaskoraOn(state, sImage, pWho);
}

void BuildMaskoraPlain(benchmark::State& state, const std::string& sImage) {
    BuildMaskoraPath(state, sImage, KeyScanPath::kPlain, "maskora_plain");
}

void BuildMaskoraSse2(benchmark::State& state, const std::string& sImage) {
    BuildMaskoraPath(state, sImage, KeyScanPath::kSse2, "maskora_sse2");
}

// The builder's steps one at a time, through its batch seam: stage_runs scans and finds the
// runs but drops each full batch unmade; stage_batches also makes each batch's region and
// drops it, never joining it to the others. Beside maskora they show which step grows faster
// than the picture.
std::size_t g_nStageRects = 0;

HRGN DropBatch(const void*, DWORD, const void* pData) {
    g_nStageRects += static_cast<const RegionBuffer*>(pData)->nCount;
    return HRGN();
}

HRGN MakeAndDropBatch(const void* pXform, DWORD nCount, const void* pData) {
    HRGN hBatch = ExtCreateRegion(pXform, nCount, pData);
    g_nStageRects += GetRegionRects(hBatch).size();
    return HRGN();
}

void BuildStage(benchmark::State& state, const std::string& sImage, const char* pWho,
                ExtCreateRegionHook pfnHook) {
    const TestImage& img = Image(sImage);
    ExtCreateRegionHook pfnOld = SetExtCreateRegionHook(pfnHook);
    {
        LoopClock clock = BuildClock(state, sImage, pWho);
        for (auto _ : state) {
            g_nStageRects = 0;
            HRGN rgn = CreateRegionFromBits(img.bits.data(), img.nWidth, img.nHeight, kKey);
            benchmark::DoNotOptimize(rgn);
        }
    }
    SetExtCreateRegionHook(pfnOld);
    state.counters["rects"] = double(g_nStageRects);
}

void BuildStageRuns(benchmark::State& state, const std::string& sImage) {
    BuildStage(state, sImage, "stage_runs", &DropBatch);
}

void BuildStageBatches(benchmark::State& state, const std::string& sImage) {
    BuildStage(state, sImage, "stage_batches", &MakeAndDropBatch);
}

// QBitmap needs a QGuiApplication; the offscreen platform needs no display. It is never
// destroyed: at exit Qt's own statics may be gone before it.
void EnsureGuiApplication() {
    if (QCoreApplication::instance() == nullptr) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int s_argc = 1;
        static char s_arg0[] = "maskora_bench";
        static char* s_argv[] = {s_arg0, nullptr};
        new QGuiApplication(s_argc, s_argv);
    }
}

// What a Qt developer would write: the picture as QImage holds it (top row first, opaque),
// a mask of every pixel not of the key colour, and the region of that mask.
void BuildQtMask(benchmark::State& state, const std::string& sImage) {
    EnsureGuiApplication();
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr) {
        state.SkipWithError("a QCoreApplication without GUI exists already");
        return;
    }
    const TestImage& img = Image(sImage);
    QImage image(img.nWidth, img.nHeight, QImage::Format_RGB32);
    for (LONG y = 0; y < img.nHeight; ++y) {
        auto* pLine = reinterpret_cast<QRgb*>(image.scanLine(y));
        const std::uint32_t* pRow = img.bits.data() + std::size_t(img.nHeight - 1 - y) * img.nWidth;
        for (LONG x = 0; x < img.nWidth; ++x) {
            pLine[x] = pRow[x] | 0xFF000000u;
        }
    }
    const QRgb key = qRgb(GetRValue(kKey), GetGValue(kKey), GetBValue(kKey));
    int nRects = 0;
    QRegion region;
    {
        LoopClock clock = BuildClock(state, sImage, "qt_mask");
        for (auto _ : state) {
            // With MaskInColor the key's pixels end up transparent in the bitmap, so the
            // region holds all the others (the check below confirms it).
            QImage mask = image.createMaskFromColor(key, Qt::MaskInColor);
            region = QRegion(QBitmap::fromImage(mask));
            nRects = region.rectCount();
            benchmark::DoNotOptimize(nRects);
        }
    }
    state.counters["rects"] = double(nRects);
    // Both must cover the same pixels: compare the areas and the bounding boxes.
    HRGN ours = CreateRegionFromBits(img.bits.data(), img.nWidth, img.nHeight, kKey);
    std::int64_t nOurs = 0;
    for (const RECT& rc : GetRegionRects(ours)) {
        nOurs += std::int64_t(rc.right - rc.left) * (rc.bottom - rc.top);
    }
    std::int64_t nTheirs = 0;
    for (const QRect& rc : region) {
        nTheirs += std::int64_t(rc.width()) * rc.height();
    }
    RECT box;
    GetRgnBox(ours, &box);
    QRect qbox = region.boundingRect();
    if (nOurs != nTheirs || box.left != qbox.left() || box.top != qbox.top() ||
        box.right != qbox.right() + 1 || box.bottom != qbox.bottom() + 1) {
        state.SkipWithError("Qt's region and Maskora's differ");
    }
}

// The builder's scan and batches, joined by pixman instead.
void BuildPixman(benchmark::State& state, const std::string& sImage) {
    const TestImage& img = Image(sImage);
    std::vector<pixman_box32_t> boxes(MAX_RECTS);
    int nRects = 0;
    {
        LoopClock clock = BuildClock(state, sImage, "pixman_batches");
        for (auto _ : state) {
            pixman_region32_t acc;
            pixman_region32_init(&acc);
            std::size_t nCount = 0;
            auto flush = [&] {
                pixman_region32_t batch;
                pixman_region32_init_rects(&batch, boxes.data(), int(nCount));
                pixman_region32_union(&acc, &acc, &batch);
                pixman_region32_fini(&batch);
            };
            for (LONG r = 0; r < img.nHeight; ++r) {
                const LONG y = img.nHeight - 1 - r;
                const std::uint32_t* pRow = img.bits.data() + std::size_t(r) * img.nWidth;
                LONG x = 0;
                while (x < img.nWidth) {
                    LONG j = x;
                    while (j < img.nWidth && pRow[j] != kKeyPixel) {
                        ++j;
                    }
                    if (j > x) {
                        boxes[nCount++] = pixman_box32_t{x, y, j, y + 1};
                        if (nCount == MAX_RECTS) {
                            flush();
                            nCount = 0;
                        }
                    }
                    x = j + 1;
                }
            }
            flush();
            nRects = pixman_region32_n_rects(&acc);
            benchmark::DoNotOptimize(nRects);
            pixman_region32_fini(&acc);
        }
    }
    state.counters["rects"] = double(nRects);
}

// The floor: one pass over the same pixels.
void ScanFloor(benchmark::State& state, const std::string& sImage) {
    const TestImage& img = Image(sImage);
    std::size_t nKeys = 0;
    {
        LoopClock clock = BuildClock(state, sImage, "scan_floor");
        for (auto _ : state) {
            nKeys = 0;
            for (std::uint32_t px : img.bits) {
                nKeys += px == kKeyPixel;
            }
            benchmark::DoNotOptimize(nKeys);
        }
    }
    state.counters["keys"] = double(nKeys);
}

// The least any builder does: read every pixel once and write every rectangle of the finished
// region once. Each row of pixels goes through the builder's own key comparison (the fastest
// path, into a mask that stays in the first-level cache), and after it come as many rectangles
// as the finished region has in the bands that start on that row, in plain stores to a block
// whose pages are there already, as the builder's kept block is in a repeated build. What the
// rectangles hold does not change the cost; the count and the bytes are the finished region's.
void IoFloor(benchmark::State& state, const std::string& sImage) {
    const TestImage& img = Image(sImage);
    std::vector<std::size_t> perRow(std::size_t(img.nHeight), 0);  // by memory row
    std::size_t nRects = 0;
    {
        HRGN rgn = CreateRegionFromBits(img.bits.data(), img.nWidth, img.nHeight, kKey);
        for (const RECT& rc : GetRegionRects(rgn)) {
            ++perRow[std::size_t(img.nHeight - 1 - rc.top)];
        }
        nRects = GetRegionRects(rgn).size();
    }
    std::vector<RECT> out(nRects);
    const std::size_t nWords = std::size_t(img.nWidth) / 64;
    const std::size_t nTail = std::size_t(img.nWidth) % 64;
    std::vector<std::uint64_t> mask(nWords + 1);
    {
        LoopClock clock = BuildClock(state, sImage, "io_floor");
        for (auto _ : state) {
            RECT* pOut = out.data();
            for (LONG r = 0; r < img.nHeight; ++r) {
                const std::uint32_t* pRow = img.bits.data() + std::size_t(r) * img.nWidth;
                KeyMaskWords(pRow, nWords, kKeyPixel, mask.data());
                if (nTail != 0) {
                    mask[nWords] = KeyMaskTail(pRow + 64 * nWords, nTail, kKeyPixel);
                }
                benchmark::DoNotOptimize(mask.data());
                const LONG y = img.nHeight - 1 - r;
                const std::size_t n = perRow[std::size_t(r)];
                for (std::size_t i = 0; i < n; ++i) {
                    pOut[i] = RECT{LONG(i), y, LONG(i) + 1, y + 1};
                }
                pOut += n;
            }
            benchmark::DoNotOptimize(out.data());
            benchmark::ClobberMemory();
        }
    }
    state.counters["rects"] = double(nRects);
}

const bool g_bRegistered = [] {
    for (const char* pImage :
         {"sprite", "checker", "random30", "sprite_1k", "checker_1k", "random30_1k"}) {
        std::string s = pImage;
        auto add = [&](const char* pWho, void (*pfn)(benchmark::State&, const std::string&)) {
            benchmark::RegisterBenchmark(("Build/" + s + "/" + pWho).c_str(), pfn, s)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        };
        add("maskora", &BuildMaskora);
        add("maskora_plain", &BuildMaskoraPlain);
        add("maskora_sse2", &BuildMaskoraSse2);
        add("stage_runs", &BuildStageRuns);
        add("stage_batches", &BuildStageBatches);
        add("qt_mask", &BuildQtMask);
        // Quadratic in the number of batches: only where that stays affordable.
        if (s.ends_with("_1k") || s == "sprite") {
            add("pixman_batches", &BuildPixman);
        }
        add("scan_floor", &ScanFloor);
        if (!s.starts_with("sprite")) {
            add("io_floor", &IoFloor);
        }
    }
    return true;
}();

}  // namespace
