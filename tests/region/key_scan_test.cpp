// The key comparison's paths (plain, SSE2, AVX2) agree bit for bit, and the builder hands over
// the same batches on every path: rows of every length around the vector widths and the
// 64-pixel words, key pixels at every place in a vector, pixels that differ from the key in one
// byte only.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "region/key_scan.h"
#include "region/region_builder.h"

namespace {

constexpr COLORREF kKey = RGB(0x12, 0x34, 0x56);
constexpr std::uint32_t kKeyPixel = 0x00123456;  // bytes blue, green, red, 0

// The key with one of its four bytes changed: equal to the key in the other three.
std::uint32_t NearKey(unsigned nByte) {
    return kKeyPixel ^ (std::uint32_t(0x80) << (8 * nByte));
}

// Bit i set where pixel i is the key, worked out one pixel at a time.
std::vector<std::uint64_t> ExpectedWords(const std::vector<std::uint32_t>& px) {
    std::vector<std::uint64_t> words(px.size() / 64);
    for (std::size_t i = 0; i < words.size() * 64; ++i) {
        if (px[i] == kKeyPixel) {
            words[i / 64] |= std::uint64_t(1) << (i % 64);
        }
    }
    return words;
}

// One row of runs as the builder must hand them over, worked out pixel by pixel.
void AppendRuns(const std::uint32_t* pRow, LONG nWidth, LONG y, std::vector<RECT>& runs) {
    LONG nStart = -1;
    for (LONG x = 0; x <= nWidth; ++x) {
        bool bInk = x < nWidth && pRow[x] != kKeyPixel;
        if (bInk && nStart < 0) {
            nStart = x;
        } else if (!bInk && nStart >= 0) {
            runs.push_back(RECT{nStart, y, x, y + 1});
            nStart = -1;
        }
    }
}

// Every rectangle handed to ExtCreateRegion, in order, and where the batches ended.
std::vector<RECT> g_handed;
std::vector<std::size_t> g_batchEnds;

HRGN RecordingHook(const void* pXform, DWORD nCount, const void* pData) {
    RGNDATAHEADER hdr;
    std::memcpy(&hdr, pData, sizeof hdr);
    const auto* pRects = reinterpret_cast<const RECT*>(static_cast<const unsigned char*>(pData) +
                                                       sizeof(RGNDATAHEADER));
    g_handed.insert(g_handed.end(), pRects, pRects + hdr.nCount);
    g_batchEnds.push_back(g_handed.size());
    return ExtCreateRegion(pXform, nCount, pData);
}

class KeyScan : public ::testing::TestWithParam<KeyScanPath> {
protected:
    void SetUp() override {
        if (!IsKeyScanPathAvailable(GetParam())) {
            GTEST_SKIP() << "this processor lacks the path";
        }
        m_old = GetKeyScanPath();
        ASSERT_TRUE(SetKeyScanPath(GetParam()));
        m_pfnOld = SetExtCreateRegionHook(&RecordingHook);
    }
    void TearDown() override {
        if (m_pfnOld != nullptr) {
            SetExtCreateRegionHook(m_pfnOld);
            SetKeyScanPath(m_old);
        }
    }

    // Builds on the path under test, then on the plain path, and checks that both handed
    // over the runs worked out pixel by pixel, in the same batches, and made the same region.
    void ExpectSameAsPlain(const std::vector<std::uint32_t>& bits, LONG nWidth, LONG nHeight) {
        std::vector<RECT> want;
        for (LONG r = 0; r < nHeight; ++r) {
            AppendRuns(bits.data() + std::size_t(r) * nWidth, nWidth, nHeight - 1 - r, want);
        }
        g_handed.clear();
        g_batchEnds.clear();
        HRGN rgn = CreateRegionFromBits(bits.data(), nWidth, nHeight, kKey);
        std::vector<RECT> handed = g_handed;
        std::vector<std::size_t> ends = g_batchEnds;

        SetKeyScanPath(KeyScanPath::kPlain);
        g_handed.clear();
        g_batchEnds.clear();
        HRGN plain = CreateRegionFromBits(bits.data(), nWidth, nHeight, kKey);
        SetKeyScanPath(GetParam());

        ASSERT_EQ(handed, want) << "width " << nWidth;
        EXPECT_EQ(g_handed, want) << "plain, width " << nWidth;
        EXPECT_EQ(ends, g_batchEnds) << "width " << nWidth;
        EXPECT_TRUE(EqualRgn(rgn, plain)) << "width " << nWidth;
    }

    KeyScanPath m_old = KeyScanPath::kPlain;
    ExtCreateRegionHook m_pfnOld = nullptr;
};

TEST_P(KeyScan, MaskWordsMatchPixelByPixel) {
    std::mt19937 rng(8);
    for (std::size_t nWords : {1u, 2u, 3u, 17u}) {
        std::vector<std::uint32_t> px(64 * nWords);
        for (auto& v : px) {
            unsigned n = rng() % 6;
            v = n < 2 ? kKeyPixel : n < 6 ? NearKey(n - 2) : rng();
        }
        // Each position of a word once holds the only key pixel among near misses.
        px[0] = px[63] = kKeyPixel;
        std::vector<std::uint64_t> got(nWords, 0xDEADBEEFu);
        KeyMaskWords(px.data(), nWords, kKeyPixel, got.data());
        EXPECT_EQ(got, ExpectedWords(px)) << nWords << " words";
    }
    for (unsigned i = 0; i < 64; ++i) {
        std::vector<std::uint32_t> px(64, NearKey(i % 4));
        px[i] = kKeyPixel;
        std::uint64_t m = 0;
        KeyMaskWords(px.data(), 1, kKeyPixel, &m);
        EXPECT_EQ(m, std::uint64_t(1) << i) << "key alone at " << i;
        std::vector<std::uint32_t> inv(64, kKeyPixel);
        inv[i] = NearKey(3 - i % 4);
        KeyMaskWords(inv.data(), 1, kKeyPixel, &m);
        EXPECT_EQ(m, ~(std::uint64_t(1) << i)) << "ink alone at " << i;
    }
}

TEST_P(KeyScan, OneKeyOrOneInkPixelAtEveryPlace) {
    // Widths around the vector widths (4 and 8 pixels) and the 64-pixel words.
    for (LONG nWidth : {1, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 33, 63, 64, 65, 127, 128, 129, 200}) {
        for (LONG x = 0; x < nWidth; ++x) {
            // Row 0: one key pixel among ink; row 1: one ink pixel among keys; row 2: ink with a
            // key pixel at x and at the row's end.
            std::vector<std::uint32_t> bits(std::size_t(nWidth) * 3, 0x00123457);
            std::fill(bits.begin() + nWidth, bits.begin() + 2 * nWidth, kKeyPixel);
            bits[std::size_t(x)] = kKeyPixel;
            bits[std::size_t(nWidth + x)] = NearKey(std::size_t(x) % 4);
            bits[std::size_t(2 * nWidth + x)] = kKeyPixel;
            bits[std::size_t(3 * nWidth - 1)] = kKeyPixel;
            ExpectSameAsPlain(bits, nWidth, 3);
            if (HasFatalFailure()) {
                return;
            }
        }
    }
}

TEST_P(KeyScan, RandomPicturesOfManyBatches) {
    std::mt19937 rng(2000);
    // 2000 runs and more, flushed mid-row; widths that are and are not multiples of 64.
    for (LONG nWidth : {61, 64, 250, 1000, 1027}) {
        const LONG nHeight = 100000 / nWidth + 1;
        for (unsigned nPercent : {3u, 30u, 50u, 97u}) {
            std::vector<std::uint32_t> bits(std::size_t(nWidth) * nHeight);
            for (auto& v : bits) {
                unsigned n = rng() % 100;
                v = n < nPercent ? kKeyPixel : n % 2 ? NearKey(n % 4) : 0x00123457;
            }
            ExpectSameAsPlain(bits, nWidth, nHeight);
            if (HasFatalFailure()) {
                return;
            }
            EXPECT_GE(g_batchEnds.size(), 2u);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, KeyScan,
                         ::testing::Values(KeyScanPath::kPlain, KeyScanPath::kSse2,
                                           KeyScanPath::kAvx2),
                         [](const ::testing::TestParamInfo<KeyScanPath>& info) {
                             switch (info.param) {
                                 case KeyScanPath::kSse2:
                                     return std::string("Sse2");
                                 case KeyScanPath::kAvx2:
                                     return std::string("Avx2");
                                 default:
                                     return std::string("Plain");
                             }
                         });

TEST(KeyScanChoice, PlainIsAlwaysThereAndAnUnavailablePathIsRefused) {
    const KeyScanPath old = GetKeyScanPath();
    EXPECT_TRUE(IsKeyScanPathAvailable(KeyScanPath::kPlain));
    EXPECT_TRUE(SetKeyScanPath(KeyScanPath::kPlain));
    EXPECT_EQ(GetKeyScanPath(), KeyScanPath::kPlain);
    for (KeyScanPath path : {KeyScanPath::kSse2, KeyScanPath::kAvx2}) {
        if (!IsKeyScanPathAvailable(path)) {
            EXPECT_FALSE(SetKeyScanPath(path));
            EXPECT_EQ(GetKeyScanPath(), KeyScanPath::kPlain);
        }
    }
    SetKeyScanPath(old);
}

TEST(KeyScanChoice, TailBitsAboveTheCountAreZero) {
    std::vector<std::uint32_t> px(64, kKeyPixel);
    for (std::size_t n = 0; n <= 64; ++n) {
        std::uint64_t want = n == 64 ? ~std::uint64_t(0) : (std::uint64_t(1) << n) - 1;
        EXPECT_EQ(KeyMaskTail(px.data(), n, kKeyPixel), want) << n;
    }
}

}  // namespace
