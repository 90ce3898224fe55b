// The public PNG suite in the shared folder: every file decoded as the program decodes it
// (DDB::CreateFromMemory then DIB::CreateFromDDB) from a buffer that ends at an inaccessible
// page. Each valid file must give the pixels that a second decoder read from it (the suite's
// json/ folder, 8-bit RGBA, 16-bit values where the file has 16-bit channels, no gamma applied)
// after the alpha rule; each corrupt one (x*.png) must be refused with a reason.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "image/ddb.h"
#include "image/dib.h"
#include "support/decoded_image.h"
#include "support/guarded_buffer.h"

namespace {

namespace fs = std::filesystem;

fs::path SuiteFolder() {
    const char* pShared = std::getenv("MASKORA_SHARED_DIR");
    return pShared != nullptr ? fs::path(pShared) / "pngsuite" : fs::path();
}

std::vector<std::uint8_t> ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The numbers of a JSON array of integers; empty when the text is not one.
std::vector<std::uint32_t> ReadJsonNumbers(const fs::path& path) {
    std::ifstream in(path);
    const std::string s((std::istreambuf_iterator<char>(in)), {});
    std::vector<std::uint32_t> values;
    std::uint32_t v = 0;
    bool bInNumber = false;
    for (char c : s) {
        if (c >= '0' && c <= '9') {
            v = v * 10 + std::uint32_t(c - '0');
            bInNumber = true;
        } else {
            if (bInNumber) {
                values.push_back(v);
            }
            v = 0;
            bInNumber = false;
            if (c != '[' && c != ']' && c != ',' && c != ' ' && c != '\n' && c != '\r') {
                return {};
            }
        }
    }
    return values;
}

// The reference as the program must show it: colour and opacity of each pixel, and the key
// colour that stands for every pixel below half alpha (magenta unless a pixel of half alpha or
// more shows it, else the lowest colour none shows).
struct Expected {
    std::vector<std::uint32_t> colours;
    std::vector<std::uint8_t> alpha;
};

Expected ApplyAlphaRule(const std::vector<std::uint32_t>& rgba, bool b16) {
    Expected e;
    const std::size_t n = rgba.size() / 4;
    auto eight = [b16](std::uint32_t v) {
        return b16 ? std::uint32_t((std::uint64_t(v) * 255 + 32767) / 65535) : v;
    };
    std::vector<bool> shown(std::size_t(1) << 24);
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint32_t c =
            (eight(rgba[4 * i]) << 16) | (eight(rgba[4 * i + 1]) << 8) | eight(rgba[4 * i + 2]);
        const auto a = std::uint8_t(eight(rgba[4 * i + 3]));
        e.colours.push_back(c);
        e.alpha.push_back(a);
        if (a >= 128) {
            shown[c] = true;
        }
    }
    std::uint32_t nKey = 0xFF00FF;
    if (shown[nKey]) {
        nKey = 0;
        while (shown[nKey]) {
            ++nKey;
        }
    }
    for (std::size_t i = 0; i < n; ++i) {
        if (e.alpha[i] < 128) {
            e.colours[i] = nKey;
        }
    }
    return e;
}

class PngConformance : public testing::Test {
protected:
    void SetUp() override {
        m_folder = SuiteFolder();
        if (m_folder.empty() || !fs::is_directory(m_folder / "png")) {
            GTEST_SKIP() << "the PNG suite is not here (MASKORA_SHARED_DIR="
                         << (std::getenv("MASKORA_SHARED_DIR") ? std::getenv("MASKORA_SHARED_DIR")
                                                               : "unset")
                         << "): the shared folder beside the checkout holds it";
        }
    }
    fs::path m_folder;
};

void CheckValidFile(const fs::path& folder, const std::string& sName) {
    const std::vector<std::uint8_t> bytes = ReadBytes(folder / "png" / (sName + ".png"));
    ASSERT_GE(bytes.size(), 33u);
    const bool b16 = bytes[24] == 16;  // IHDR's bit depth
    const std::vector<std::uint32_t> rgba = ReadJsonNumbers(folder / "json" / (sName + ".json"));
    ASSERT_FALSE(rgba.empty()) << "no reference json/" << sName << ".json";

    GuardedBuffer file(bytes);
    const auto ours = DecodePictureBytes(file.data(), file.size());
    ASSERT_TRUE(ours) << "refused, should decode";
    ASSERT_EQ(rgba.size(), std::size_t(ours->nWidth) * std::size_t(ours->nHeight) * 4)
        << "the reference has another size";
    const Expected want = ApplyAlphaRule(rgba, b16);
    bool bOpaque = true;
    for (std::uint8_t a : want.alpha) {
        bOpaque = bOpaque && a == 255;
    }
    EXPECT_EQ(ours->alpha.empty(), bOpaque)
        << "an opacity plane exactly when a pixel is not opaque";
    for (int y = 0; y < ours->nHeight; ++y) {
        for (int x = 0; x < ours->nWidth; ++x) {
            const std::size_t i = std::size_t(y) * std::size_t(ours->nWidth) + std::size_t(x);
            ASSERT_EQ(ours->At(x, y), want.colours[i])
                << std::hex << "colour at " << std::dec << x << "," << y;
            const std::uint8_t a = ours->alpha.empty() ? 255 : ours->alpha[i];
            ASSERT_EQ(int(a), int(want.alpha[i])) << "opacity at " << x << "," << y;
        }
    }
}

TEST_F(PngConformance, EveryValidFileGivesTheReferencePixelsAfterTheAlphaRule) {
    int nChecked = 0;
    for (const auto& item : fs::directory_iterator(m_folder / "png")) {
        const std::string sName = item.path().stem().string();
        if (item.path().extension() != ".png" || sName.starts_with("x")) {
            continue;
        }
        SCOPED_TRACE(sName);
        CheckValidFile(m_folder, sName);
        ++nChecked;
    }
    EXPECT_GE(nChecked, 150);
}

TEST_F(PngConformance, EveryCorruptFileIsRefusedWithAReason) {
    int nChecked = 0;
    for (const auto& item : fs::directory_iterator(m_folder / "png")) {
        const std::string sName = item.path().stem().string();
        if (item.path().extension() != ".png" || !sName.starts_with("x")) {
            continue;
        }
        SCOPED_TRACE(sName);
        const std::vector<std::uint8_t> bytes = ReadBytes(item.path());
        GuardedBuffer file(bytes);
        DDB ddb;
        const BitmapLoadResult result = ddb.CreateFromMemoryChecked(file.data(), file.size());
        EXPECT_FALSE(ddb.m_hBitmap);
        ASSERT_FALSE(result.Ok());
        // A damaged signature (xs*, and the line-end conversions xcrn and xlfn, which change
        // its bytes) is not taken for a PNG at all; past it, libpng says why.
        const bool bSignature =
            sName.starts_with("xs") || sName == "xcrn0g04" || sName == "xlfn0g04";
        if (bSignature) {
            EXPECT_EQ(result.refusal, BitmapRefusal::NotBmp);
        } else {
            EXPECT_EQ(result.refusal, BitmapRefusal::PngNotDecoded);
            EXPECT_FALSE(result.sDetail.empty());
        }
        DIB dib;
        EXPECT_FALSE(dib.CreateFromDDB(ddb.m_hBitmap));
        ++nChecked;
    }
    EXPECT_GE(nChecked, 14);
}

}  // namespace
