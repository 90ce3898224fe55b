// Files that are not what a file dialog promises: empty files, folders, named pipes with no
// writer, devices and kernel files, and region files cut short at every length. Each is read
// by the bitmap reader and by the region file loader in a child process with a watchdog, so
// that a load that hangs fails the test instead of stopping the suite.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <zlib.h>

#include "image/ddb.h"
#include "image/dib.h"
#include "platform/gdi/message_box.h"
#include "region/region_file.h"
#include "support/bmp_writer.h"
#include "support/pixel_oracle.h"
#include "support/png_writer.h"
#include "support/region_record.h"

namespace fs = std::filesystem;

namespace {

// What a load gave, as the child reports it in its exit status.
enum Outcome : int {
    kNothing = 10,       // no bitmap or no region, no question
    kAsked = 11,         // the bitmap reader asked whether to continue (cannot be opened)
    kMade = 12,          // a bitmap or a region
    kHung = 13,          // the watchdog fired
    kOtherFailure = 14,  // the child died another way
};

const char* Name(int n) {
    switch (n) {
        case kNothing:
            return "nothing";
        case kAsked:
            return "the question";
        case kMade:
            return "a result";
        case kHung:
            return "a hang";
        default:
            return "a crash";
    }
}

// Runs fn in a child with a watchdog of a few seconds; fn returns an Outcome.
int InChild(const std::function<int()>& fn) {
    pid_t pid = ::fork();
    if (pid == 0) {
        ::signal(SIGALRM, [](int) { ::_exit(kHung); });
        ::alarm(5);
        ::_exit(fn());
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) {
        return kOtherFailure;
    }
    return WEXITSTATUS(status);
}

int LoadBitmap(const std::string& sPath) {
    return InChild([&] {
        bool bAsked = false;
        SetMessageBoxHandler([&](const void*, const std::string&, const char*, UINT) {
            bAsked = true;
            return IDYES;
        });
        DDB ddb;
        bool bRead = ddb.CreateFromFile(sPath);
        if (bAsked) {
            return bRead ? int(kOtherFailure) : int(kAsked);
        }
        return bRead && ddb.m_hBitmap ? int(kMade) : int(kNothing);
    });
}

int LoadRegion(const std::string& sPath) {
    return InChild([&] { return LoadRegionFile(sPath) ? int(kMade) : int(kNothing); });
}

class HostileFiles : public ::testing::Test {
protected:
    void SetUp() override {
        std::string sTemplate = (fs::temp_directory_path() / "maskora-hostile-XXXXXX").string();
        ASSERT_NE(::mkdtemp(sTemplate.data()), nullptr);
        m_dir = sTemplate;
    }
    void TearDown() override { fs::remove_all(m_dir); }
    std::string Write(const std::string& sName, const std::vector<std::uint8_t>& bytes) {
        fs::path path = m_dir / sName;
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return path.string();
    }
    fs::path m_dir;
};

TEST_F(HostileFiles, SpecialFilesGiveNoPictureAndNoRegionAndNeverHang) {
    const std::string sEmpty = Write("empty", {});
    const std::string sFifo = (m_dir / "pipe").string();
    ASSERT_EQ(::mkfifo(sFifo.c_str(), 0600), 0);
    const std::string sLoop = (m_dir / "loop").string();
    fs::create_symlink(sLoop, sLoop);
    struct Case {
        const char* pName;
        std::string sPath;
        int nBitmap;  // what the bitmap reader gives
        int nRegion;  // what the region loader gives
    } cases[] = {
        {"empty file", sEmpty, kNothing, kNothing},
        {"folder", m_dir.string(), kAsked, kNothing},
        {"missing file", (m_dir / "missing").string(), kAsked, kNothing},
        {"symbolic link to itself", sLoop, kAsked, kNothing},
        {"named pipe without a writer", sFifo, kAsked, kNothing},
        {"/dev/null", "/dev/null", kAsked, kNothing},
        {"/dev/zero", "/dev/zero", kAsked, kNothing},
        {"/dev/urandom", "/dev/urandom", kAsked, kNothing},
        {"kernel file (/proc/self/status)", "/proc/self/status", kNothing, kNothing},
    };
    for (const Case& c : cases) {
        if (!c.sPath.starts_with(m_dir.string()) && !fs::exists(c.sPath)) {
            continue;
        }
        int nBitmap = LoadBitmap(c.sPath);
        int nRegion = LoadRegion(c.sPath);
        EXPECT_EQ(nBitmap, c.nBitmap) << c.pName << ": the bitmap reader gives " << Name(nBitmap);
        EXPECT_EQ(nRegion, c.nRegion) << c.pName << ": the region loader gives " << Name(nRegion);
    }
}

TEST_F(HostileFiles, SavingIntoANamedPipeWithoutAReaderFailsInsteadOfHanging) {
    const std::string sFifo = (m_dir / "pipe").string();
    ASSERT_EQ(::mkfifo(sFifo.c_str(), 0600), 0);
    int nSaved = InChild([&] {
        HRGN rgn = CreateRectRgn(0, 0, 2, 2);
        return SaveRegionFile(rgn, sFifo) == 0 ? int(kNothing) : int(kMade);
    });
    EXPECT_EQ(nSaved, kNothing) << "saving gives " << Name(nSaved);
    EXPECT_TRUE(fs::is_fifo(sFifo));
}

TEST_F(HostileFiles, ARegionFileCutAtEveryLengthGivesARegionOnlyWhenWhole) {
    const RectList rects{{0, 0, 3, 2}, {5, 1, 9, 4}, {-7, -7, -1, 8}};
    const std::vector<unsigned char> record = MakeRecord(rects);
    const std::string sPath = (m_dir / "cut.rgn").string();
    for (std::size_t n = 0; n <= record.size(); ++n) {
        Write("cut.rgn", std::vector<std::uint8_t>(record.begin(), record.begin() + long(n)));
        HRGN rgn = LoadRegionFile(sPath);
        // The header alone is a valid record of no rectangles only when nCount says 0.
        EXPECT_EQ(bool(rgn), n == record.size()) << n << " bytes";
        if (rgn) {
            EXPECT_TRUE(RegionIs(rgn, rects));
        }
    }
}

TEST_F(HostileFiles, ABitmapFileCutAtEveryLengthIsReadOrRefusedWithoutHarm) {
    // Every stored kind, cut at every length: a cut header is refused; a cut pixel array is
    // refused when uncompressed and keeps what was decoded when run-length encoded.
    std::vector<BmpFile> files;
    BmpFile rgb;
    rgb.nWidth = 5;
    rgb.nHeight = 3;
    rgb.pixels = PackRows(std::vector<std::uint32_t>(15, 0x123456), 5, 3, 24);
    files.push_back(rgb);
    BmpFile rle;
    rle.nWidth = 6;
    rle.nHeight = 3;
    rle.nBitCount = 8;
    rle.nCompression = 1;
    rle.palette = {0x000000, 0xFF0000, 0x00FF00};
    rle.nClrUsed = 3;
    std::vector<std::uint32_t> indices{1, 1, 1, 2, 0, 2, 2, 2, 1, 1, 0, 0, 1, 2, 1, 2, 1, 2};
    rle.pixels = EncodeRle8(indices, 6, 3);
    files.push_back(rle);
    for (const BmpFile& f : files) {
        const std::vector<std::uint8_t> bytes = WriteBmp(f);
        const std::size_t nPixels = PixelOffset(f);
        for (std::size_t n = 0; n <= bytes.size(); ++n) {
            const std::string sPath =
                Write("cut.bmp", std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + long(n)));
            DDB ddb;
            bool bRead = ddb.CreateFromFile(sPath);
            if (n < nPixels) {
                EXPECT_FALSE(bRead && ddb.m_hBitmap) << n << " bytes: headers cut short";
                continue;
            }
            if (f.nCompression == 0) {
                // Rows of 15 bytes padded to 16: only the last row's pad byte may be missing.
                EXPECT_EQ(bool(ddb.m_hBitmap), n + 1 >= bytes.size())
                    << n << " bytes of an uncompressed file";
            } else {
                ASSERT_TRUE(ddb.m_hBitmap) << n << " bytes of a run-length file";
            }
            if (ddb.m_hBitmap) {
                DIB dib;
                EXPECT_TRUE(dib.CreateFromDDB(ddb.m_hBitmap));
                EXPECT_EQ(dib.m_nWidth, f.nWidth);
                EXPECT_EQ(dib.m_nHeight, f.nHeight);
            }
        }
    }
}

}  // namespace

// PNG files built to cost: image data that inflates to far more than the rows need, a flood of
// small chunks, and a header at the picture limits over a few bytes. Each loads (or is refused)
// within the watchdog's seconds, and the honest part of the picture shows.
TEST_F(HostileFiles, PngFilesBuiltToCostLoadOrAreRefusedQuickly) {
    PngFile png;
    png.nWidth = 2;
    png.nHeight = 1;
    png.nColorType = 0;
    png.samples = {7, 9};
    const std::vector<std::uint8_t> good = WritePng(png);
    const std::size_t nIdat = 33;  // signature and IHDR before it
    // 64 MiB of zeros after the two rows' bytes, deflated to a few dozen KiB.
    std::vector<std::uint8_t> raw = {0, 7, 9};
    raw.resize(raw.size() + (std::size_t(64) << 20), 0);
    uLongf nPacked = compressBound(uLong(raw.size()));
    std::vector<std::uint8_t> packed(nPacked);
    ASSERT_EQ(compress2(packed.data(), &nPacked, raw.data(), uLong(raw.size()), 9), Z_OK);
    packed.resize(nPacked);
    std::vector<std::uint8_t> bomb(good.begin(), good.begin() + long(nIdat));
    AppendChunk(bomb, "IDAT", packed);
    AppendChunk(bomb, "IEND", {});
    // 200,000 unknown ancillary chunks before the image data.
    std::vector<std::uint8_t> flood(good.begin(), good.begin() + long(nIdat));
    for (int i = 0; i < 200000; ++i) {
        AppendChunk(flood, "vpAg", {1, 2, 3});
    }
    flood.insert(flood.end(), good.begin() + long(nIdat), good.end());
    struct Case {
        const char* pName;
        std::vector<std::uint8_t> bytes;
        int nOutcome;
    } cases[] = {
        {"image data inflating to 64 MiB more than the rows", bomb, kMade},
        {"200,000 small chunks", flood, kMade},
        {"32767 x 8192 over a few bytes", WritePngHeaderOnly(32767, 8192, 16, 6), kNothing},
    };
    for (const Case& c : cases) {
        const int nOutcome = LoadBitmap(Write("hostile.png", c.bytes));
        EXPECT_EQ(nOutcome, c.nOutcome) << c.pName << ": the reader gives " << Name(nOutcome);
    }
}
