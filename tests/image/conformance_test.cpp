// The public BMP suite in the shared folder: every file it holds, decoded as the program does
// (DDB::CreateFromMemory then DIB::CreateFromDDB) from a buffer that ends at an inaccessible
// page, against the expectation of the suite's scope table.
#include <gtest/gtest.h>

#if !__has_include(<QImage>)
// Built without QtGui: the independent reader is missing.
TEST(Conformance, NeedsQtGui) {
    // Skipping, instead of building no test at all, keeps the absent reader visible in the test
    // report.
    GTEST_SKIP() << "built without QtGui, which this test reads with";
}
#else

#include <QImage>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "image/alloc_watch.h"
#include "image/ddb.h"
#include "platform/gdi/bitmap_memory.h"
#include "support/decoded_image.h"
#include "support/guarded_buffer.h"

namespace {

namespace fs = std::filesystem;

// CheckFile turns each value into its checks. Only Match goes on to open a reference picture and
// compare pixels; the other three are settled by whether a picture came out, or by having returned
// at all.
enum class Expect {
    Match,      // decodes and matches the reference picture
    Refuse,     // no device bitmap
    Decode,     // decodes; no reference says its colours (below)
    NoOverread  // refused or decoded; only that nothing outside the file is read
};

// pReference must be set in every Match entry, because CheckFile appends it to a path without
// testing it for null. With the default tolerance of 0 the colours must be equal.
struct Entry {
    Expect expect;
    const char* pReference = nullptr;  // html/NAME.png
    int nTolerance = 0;                // per channel, where a channel wider than 8 bits is cut
};

// One entry for every file of the suite; a file missing here fails the test.
const std::map<std::string, Entry>& Scope() {
    // Built at the first call and shared afterwards. The keys have the form folder/name with a
    // forward slash, the same form the folder walk below builds, so a key written otherwise would
    // never be found.
    static const std::map<std::string, Entry> scope = {
        {"g/pal1.bmp", {Expect::Match, "pal1"}},
        {"g/pal1wb.bmp", {Expect::Match, "pal1"}},
        {"g/pal1bg.bmp", {Expect::Match, "pal1bg"}},
        {"g/pal4.bmp", {Expect::Match, "pal4"}},
        {"g/pal4gs.bmp", {Expect::Match, "pal4gs"}},
        {"g/pal4rle.bmp", {Expect::Match, "pal4"}},
        {"g/pal8.bmp", {Expect::Match, "pal8"}},
        {"g/pal8-0.bmp", {Expect::Match, "pal8"}},
        {"g/pal8gs.bmp", {Expect::Match, "pal8gs"}},
        {"g/pal8rle.bmp", {Expect::Match, "pal8"}},
        {"g/pal8topdown.bmp", {Expect::Match, "pal8"}},
        {"g/pal8nonsquare.bmp", {Expect::Match, "pal8nonsquare-e"}},
        {"g/pal8w124.bmp", {Expect::Match, "pal8w124"}},
        {"g/pal8w125.bmp", {Expect::Match, "pal8w125"}},
        {"g/pal8w126.bmp", {Expect::Match, "pal8w126"}},
        {"g/rgb16.bmp", {Expect::Match, "rgb16"}},
        {"g/rgb16bfdef.bmp", {Expect::Match, "rgb16"}},
        {"g/rgb16-565.bmp", {Expect::Match, "rgb16-565"}},
        {"g/rgb16-565pal.bmp", {Expect::Match, "rgb16-565"}},
        {"g/rgb24.bmp", {Expect::Match, "rgb24"}},
        {"g/rgb24pal.bmp", {Expect::Match, "rgb24"}},
        {"g/rgb32.bmp", {Expect::Match, "rgb24"}},
        {"g/rgb32bf.bmp", {Expect::Match, "rgb24"}},
        {"g/rgb32bfdef.bmp", {Expect::Match, "rgb24"}},
        {"g/pal8os2.bmp", {Expect::Refuse}},
        {"g/pal8v4.bmp", {Expect::Match, "pal8"}},
        {"g/pal8v5.bmp", {Expect::Match, "pal8"}},
        {"q/pal1p1.bmp", {Expect::Match, "pal1p1"}},
        {"q/pal4rletrns.bmp", {Expect::Match, "pal4rletrns-b"}},
        {"q/pal4rlecut.bmp", {Expect::Match, "pal4rlecut-b"}},
        {"q/pal8rletrns.bmp", {Expect::Match, "pal8rletrns-b"}},
        {"q/pal8rlecut.bmp", {Expect::Match, "pal8rlecut-b"}},
        {"q/pal8offs.bmp", {Expect::Match, "pal8"}},
        {"q/pal8oversizepal.bmp", {Expect::Match, "pal8"}},
        {"q/pal8os2v2-40sz.bmp", {Expect::Match, "pal8"}},
        {"q/rgb16-231.bmp", {Expect::Match, "rgb16-231"}},
        {"q/rgb16-3103.bmp", {Expect::Match, "rgb16-3103", 1}},
        {"q/rgb16faketrns.bmp", {Expect::Match, "rgb16"}},
        {"q/rgb24largepal.bmp", {Expect::Match, "rgb24"}},
        {"q/rgb32-111110.bmp", {Expect::Match, "rgb24", 1}},
        {"q/rgb32-7187.bmp", {Expect::Match, "rgb32-7187", 1}},
        {"q/rgb32fakealpha.bmp", {Expect::Match, "rgb24"}},
        {"q/pal2.bmp", {Expect::Refuse}},
        {"q/pal2color.bmp", {Expect::Refuse}},
        {"q/rgba32abf.bmp", {Expect::Refuse}},
        {"q/rgba64.bmp", {Expect::Refuse}},
        {"q/rgb32h52.bmp", {Expect::Match, "rgb24"}},
        {"q/rgba32h56.bmp", {Expect::Match, "rgba32"}},
        {"q/pal1huffmsb.bmp", {Expect::Refuse}},
        {"q/pal8os2-hs.bmp", {Expect::Refuse}},
        {"q/pal8os2-sz.bmp", {Expect::Refuse}},
        {"q/pal8os2sp.bmp", {Expect::Refuse}},
        {"q/pal8os2v2-16.bmp", {Expect::Refuse}},
        {"q/pal8os2v2-sz.bmp", {Expect::Refuse}},
        {"q/pal8os2v2.bmp", {Expect::Refuse}},
        {"q/rgb24rle24.bmp", {Expect::Refuse}},
        {"q/rgb24jpeg.bmp", {Expect::Refuse}},
        {"q/rgb24png.bmp", {Expect::Refuse}},
        {"q/rgb24prof.bmp", {Expect::Match, "rgb24"}},
        // Its pixels are stored with red and green exchanged and its profile exchanges them
        // back; profiles are ignored, so no reference picture shows what we show.
        {"q/rgb24prof2.bmp", {Expect::Decode}},
        {"q/rgb24lprof.bmp", {Expect::Match, "rgb24"}},
        {"q/rgb32-xbgr.bmp", {Expect::Match, "rgb24"}},
        {"q/rgba16-1924.bmp", {Expect::Match, "rgba16-1924", 1}},
        {"q/rgba16-4444.bmp", {Expect::Match, "rgba16-4444"}},
        {"q/rgba16-5551.bmp", {Expect::Match, "rgba16-5551"}},
        {"q/rgba32-1.bmp", {Expect::Match, "rgba32"}},
        {"q/rgba32-2.bmp", {Expect::Match, "rgba32"}},
        {"q/rgba32-1010102.bmp", {Expect::Match, "rgba32-1010102", 1}},
        {"q/rgba32-61754.bmp", {Expect::Match, "rgba32-61754", 1}},
        {"q/rgba32-81284.bmp", {Expect::Match, "rgba32-81284", 1}},
        {"b/badbitcount.bmp", {Expect::Refuse}},
        {"b/badbitssize.bmp", {Expect::Match, "pal1"}},
        {"b/baddens1.bmp", {Expect::Match, "pal1"}},
        {"b/baddens2.bmp", {Expect::Match, "pal1"}},
        {"b/badfilesize.bmp", {Expect::Match, "pal1"}},
        {"b/badheadersize.bmp", {Expect::Refuse}},
        {"b/badpalettesize.bmp", {Expect::Refuse}},
        {"b/badplanes.bmp", {Expect::Refuse}},
        {"b/badrle.bmp", {Expect::NoOverread}},
        {"b/badrlebis.bmp", {Expect::NoOverread}},
        {"b/badrleter.bmp", {Expect::NoOverread}},
        {"b/badrle4.bmp", {Expect::NoOverread}},
        {"b/badrle4bis.bmp", {Expect::NoOverread}},
        {"b/badrle4ter.bmp", {Expect::NoOverread}},
        {"b/badwidth.bmp", {Expect::Refuse}},
        {"b/pal8badindex.bmp", {Expect::NoOverread}},
        {"b/reallybig.bmp", {Expect::Refuse}},
        {"b/rgb16-880.bmp", {Expect::Match, "rgb16-880"}},
        {"b/rletopdown.bmp", {Expect::Refuse}},
        {"b/shortfile.bmp", {Expect::Refuse}},
        {"x/ba-bm.bmp", {Expect::Refuse}},
    };
    return scope;
}

// An unset variable gives an empty path, which the fixture turns into a skip and not a failure.
fs::path SuiteFolder() {
    const char* pShared = std::getenv("MASKORA_SHARED_DIR");
    return pShared != nullptr ? fs::path(pShared) / "bmpsuite" : fs::path();
}

// Stream buffer iterators take the bytes as they are, white space included. A file that cannot be
// opened gives an empty vector and no error, so a caller that needs the content has to check for
// that.
std::vector<std::uint8_t> ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

class Conformance : public testing::Test {
protected:
    // A skip raised in SetUp keeps the test body from running, so the bodies may take m_folder for
    // an existing folder.
    void SetUp() override {
        m_folder = SuiteFolder();
        if (m_folder.empty() || !fs::is_directory(m_folder)) {
            GTEST_SKIP() << "the BMP suite is not here (MASKORA_SHARED_DIR="
                         << (std::getenv("MASKORA_SHARED_DIR") ? std::getenv("MASKORA_SHARED_DIR")
                                                               : "unset")
                         << "): the shared folder beside the checkout holds it";
        }
    }
    fs::path m_folder;
};

// This test goes from the files to the table; the decoding test goes from the table to the files
// and passes over absent ones. Both are needed: without this one, a file added to the suite
// without an entry would go unnoticed.
TEST_F(Conformance, EveryFileOfTheSuiteIsInTheScopeTable) {
    int nFiles = 0;
    for (const char* pDir : {"g", "q", "b", "x"}) {
        // Constructing a directory_iterator on an absent folder would throw, so that folder is
        // passed over; the count at the end still catches a suite that is mostly absent.
        if (!fs::is_directory(m_folder / pDir)) {
            continue;
        }
        for (const auto& item : fs::directory_iterator(m_folder / pDir)) {
            if (item.path().extension() == ".bmp") {
                std::string sName = std::string(pDir) + "/" + item.path().filename().string();
                EXPECT_TRUE(Scope().count(sName)) << sName << " has no expectation";
                ++nFiles;
            }
        }
    }
    // The table has 91 entries, one of them under x/, so this floor allows a few absent files but
    // not a nearly empty suite.
    EXPECT_GE(nFiles, 80);
}

// A fatal assertion returns only from this function, so after one bad file the loop in the caller
// still goes on to the next.
void CheckFile(const fs::path& folder, const std::string& sName, const Entry& entry) {
    std::vector<std::uint8_t> bytes = ReadAll(folder / sName);
    GuardedBuffer file(bytes);
    // Decodes from the guarded buffer and not from the vector: a read just past a vector's end may
    // hit other heap memory and go unnoticed, while here it faults.
    auto ours = DecodeBmpBytes(file.data(), file.size());
    switch (entry.expect) {
        case Expect::Refuse:
            EXPECT_FALSE(ours) << "decoded, should be refused";
            return;
        case Expect::NoOverread:
            return;  // reaching here without a fault is the result
        case Expect::Decode:
            EXPECT_TRUE(ours) << "refused, should decode";
            return;
        case Expect::Match:
            break;
    }
    // Fatal, because the result is dereferenced below.
    ASSERT_TRUE(ours) << "refused, should decode";
    // Several files share one picture: g/pal8.bmp, g/pal8rle.bmp and g/pal8topdown.bmp are all
    // held against html/pal8.png.
    QImage reference(
        QString::fromStdString((folder / "html" / entry.pReference).string() + ".png"));
    ASSERT_FALSE(reference.isNull()) << "no reference " << entry.pReference;
    // PNG files load in various formats. This one has 32 bits a pixel, 0xAARRGGBB with colours not
    // multiplied by alpha, which the cast of each row to QRgb relies on.
    reference = reference.convertToFormat(QImage::Format_ARGB32);
    // Equal sizes are a precondition of the loop, which runs over the reference's size but also
    // indexes our picture with it.
    ASSERT_EQ(ours->nWidth, reference.width());
    ASSERT_EQ(ours->nHeight, reference.height());
    int nCompared = 0;
    for (int y = 0; y < reference.height(); ++y) {
        const auto* pRow = reinterpret_cast<const QRgb*>(reference.constScanLine(y));
        for (int x = 0; x < reference.width(); ++x) {
            if (qAlpha(pRow[x]) != 255) {
                continue;  // alpha is dropped: only opaque reference pixels say our colour
            }
            std::uint32_t nOurs = ours->At(x, y);
            // The largest difference of the three channels decides, not their sum. Ours 0x102030
            // against 0x112131 differs by 1 in each channel, so it passes with a tolerance of 1
            // and fails with 0. The casts to int come before the subtraction because an unsigned
            // difference below zero would wrap.
            int nDiff = 0;
            for (int nShift : {0, 8, 16}) {
                nDiff = std::max(
                    nDiff, std::abs(int((nOurs >> nShift) & 255) - int((pRow[x] >> nShift) & 255)));
            }
            // Fatal, so a wrong picture reports its first bad pixel and not thousands. The switch
            // to hex comes after the coordinates, which therefore print in decimal.
            ASSERT_LE(nDiff, entry.nTolerance) << "at " << x << "," << y << std::hex << " ours "
                                               << nOurs << " reference " << (pRow[x] & 0xFFFFFF);
            ++nCompared;
        }
    }
    // Without this, a reference with no opaque pixel would pass with nothing compared.
    EXPECT_GT(nCompared, 0) << "no opaque pixel to compare";
}

TEST_F(Conformance, EveryFileDecodesOrIsRefusedAsItsScopeSays) {
    int nChecked = 0;
    for (const auto& [sName, entry] : Scope()) {
        if (!fs::exists(m_folder / sName)) {
            continue;  // x/ is not always shipped
        }
        // CheckFile's own messages do not name the file; this trace adds the name to each failure
        // raised inside it.
        SCOPED_TRACE(sName);
        CheckFile(m_folder, sName, entry);
        ++nChecked;
    }
    EXPECT_GE(nChecked, 80);
}

// At even one bit a pixel, 3000000 x 2000000 pixels would take 750 GB, so the refusal has to come
// from the header's numbers and not from a failed allocation.
TEST_F(Conformance, AReallyBigHeaderIsRefusedBeforeAnythingLargeIsAllocated) {
    std::vector<std::uint8_t> bytes = ReadAll(m_folder / "b/reallybig.bmp");
    ASSERT_FALSE(bytes.empty());
    TakeLargestPixelRequest();
    // The watch starts only after the file is read: the vector in ReadAll grows in steps and may
    // ask for more than the file's size, which would spoil the last check.
    AllocWatch watch;
    DDB ddb;
    // True together with a null bitmap means that the headers were accepted and the decoder
    // refused, so the declared size is still recorded.
    EXPECT_TRUE(ddb.CreateFromMemory(bytes.data(), bytes.size()));
    EXPECT_FALSE(ddb.m_hBitmap);
    EXPECT_EQ(ddb.m_nWidth, 3000000);
    EXPECT_EQ(ddb.m_nHeight, 2000000);
    // Neither pixel memory nor any other allocation larger than the file itself.
    EXPECT_EQ(TakeLargestPixelRequest(), 0u);
    // The watch sees each operator new of the program while it is alive, so whatever the checks
    // above allocate counts too.
    EXPECT_LT(watch.Largest(), bytes.size());
}

}  // namespace

#endif
