// Building the region of an image: Maskora's builder beside what else could do it, in one run.
//
// Build/<image>/<who>: maskora (CreateRegionFromBits), qt_mask (QImage::createMaskFromColor,
// QBitmap, QRegion), pixman_batches (the builder's 2000-rectangle batches joined with
// pixman_region32_union) and scan_floor (a plain loop counting the key pixels). At exit the
// ratios between them are printed.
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

// Seconds per iteration of each benchmark's runs, for the ratios printed at exit: the median
// of the runs with the most iterations (the shorter ones only found the iteration count).
class Ratios {
public:
    ~Ratios() {
        if (m_runs.empty()) {
            return;
        }
        std::printf("\nRatios (time of the first over time of the second):\n");
        for (const char* pImage : {"sprite", "checker", "random30"}) {
            std::string s = pImage;
            Print("Build/" + s + "/maskora", "Build/" + s + "_1k/maskora", "(16 is linear)");
            // The same for one plain pass over the pixels: what the memory alone does.
            Print("Build/" + s + "/scan_floor", "Build/" + s + "_1k/scan_floor", "(the floor's)");
            Print("Build/" + s + "/maskora", "Build/" + s + "/qt_mask", "");
            Print("Build/" + s + "/maskora", "Build/" + s + "/scan_floor", "");
            Print("Build/" + s + "/pixman_batches", "Build/" + s + "/maskora", "");
            Print("Build/" + s + "_1k/maskora", "Build/" + s + "_1k/qt_mask", "");
            Print("Build/" + s + "_1k/pixman_batches", "Build/" + s + "_1k/maskora", "");
        }
    }
    void Record(const std::string& sName, std::int64_t nIterations, double dSeconds) {
        Runs& runs = m_runs[sName];
        if (nIterations > runs.nIterations) {
            runs = Runs{nIterations, {}};
        }
        if (nIterations == runs.nIterations) {
            runs.seconds.push_back(dSeconds);
        }
    }

private:
    void Print(const std::string& a, const std::string& b, const char* pNote) {
        auto ia = m_runs.find(a);
        auto ib = m_runs.find(b);
        if (ia != m_runs.end() && ib != m_runs.end()) {
            std::printf("  %-30s / %-30s %8.2f %s\n", a.c_str(), b.c_str(),
                        Median(ia->second.seconds) / Median(ib->second.seconds), pNote);
        }
    }
    struct Runs {
        std::int64_t nIterations = 0;
        std::vector<double> seconds;
    };
    static double Median(std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
    }
    std::map<std::string, Runs> m_runs;
};

Ratios g_ratios;

// Times the loop around one benchmark's iterations.
class LoopClock {
public:
    LoopClock(benchmark::State& state, const std::string& sImage, const char* pWho)
        : m_state(state), m_sName("Build/" + sImage + "/" + pWho) {}
    ~LoopClock() {
        if (m_state.iterations() > 0) {
            std::chrono::duration<double> d = std::chrono::steady_clock::now() - m_start;
            g_ratios.Record(m_sName, std::int64_t(m_state.iterations()),
                            d.count() / double(m_state.iterations()));
        }
    }

private:
    benchmark::State& m_state;
    std::string m_sName;
    std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
};

void BuildMaskora(benchmark::State& state, const std::string& sImage) {
    const TestImage& img = Image(sImage);
    std::size_t nRects = 0;
    {
        LoopClock clock(state, sImage, "maskora");
        for (auto _ : state) {
            HRGN rgn = CreateRegionFromBits(img.bits.data(), img.nWidth, img.nHeight, kKey);
            nRects = GetRegionRects(rgn).size();
            benchmark::DoNotOptimize(nRects);
        }
    }
    state.counters["rects"] = double(nRects);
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
        LoopClock clock(state, sImage, "qt_mask");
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
        LoopClock clock(state, sImage, "pixman_batches");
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
        LoopClock clock(state, sImage, "scan_floor");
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
        add("qt_mask", &BuildQtMask);
        // Quadratic in the number of batches: only where that stays affordable.
        if (s.ends_with("_1k") || s == "sprite") {
            add("pixman_batches", &BuildPixman);
        }
        add("scan_floor", &ScanFloor);
    }
    return true;
}();

}  // namespace
