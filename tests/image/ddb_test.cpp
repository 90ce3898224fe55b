// DDB: reading a bitmap file into a device bitmap.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>
#include <vector>

#include "image/alloc_watch.h"
#include "image/ddb.h"
#include "image/dib.h"
#include "platform/gdi/message_box.h"
#include "support/bmp_writer.h"
#include "support/decoded_image.h"
#include "support/qt_oracle.h"

namespace {

using Pixels = std::vector<std::uint32_t>;

// The factor is odd, so its multiples stay distinct modulo 2^24 and no two entries are equal, even
// after the mask cuts them. Entry 0 is 0x010203 and entry 1 is 0x020406: no entry is black, so
// zeroed memory cannot pass for a right colour, and unequal channels show an exchange of red and
// blue.
Pixels Table(std::size_t n) {
    Pixels v;
    for (std::size_t i = 0; i < n; ++i) {
        v.push_back(std::uint32_t(0x010203 * (i + 1)) & 0xFFFFFF);
    }
    return v;
}

// The picture of the fixtures below: 3 x 2, every pixel different.
Pixels Picture(int nBitCount, const Pixels& palette) {
    // Indices reach 4, so a palette of five entries is enough; one bit can hold only 0 and 1 and
    // gets its own list. ColourCountAndPixelStart writes the same two lists into its files, so
    // they must change together.
    Pixels indices = {0, 1, 2, 3, 4, 0};
    if (nBitCount == 1) {
        indices = {0, 1, 1, 0, 1, 0};
    }
    if (nBitCount <= 8) {
        Pixels out;
        for (std::uint32_t i : indices) {
            out.push_back(i < palette.size() ? palette[i] : 0);
        }
        return out;
    }
    // These colours survive 5-6-5 storage unchanged, so one list serves 16, 24 and 32 bits. For
    // 0x848284, red 0x84 is cut to 16 and widens to 16 * 8 + 16 / 4 = 132 = 0x84; green 0x82 is
    // cut to 32 and widens to 32 * 4 + 32 / 16 = 130 = 0x82.
    return {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF, 0x848284, 0x000000};
}

// nClrUsed is what the header says and nPaletteEntries what the file holds; they differ where 0
// stands for the full table of a palette format. nPixelStart is counted from the start of the
// file.
struct StartCase {
    const char* pName;
    int nBitCount;
    std::uint32_t nCompression;
    std::uint32_t nClrUsed;
    std::size_t nPaletteEntries;  // 0: no palette
    std::size_t nPixelStart;
};

class ColourCountAndPixelStart : public testing::TestWithParam<StartCase> {};

// Builds a file from the case, checks the fixture's own layout, then loads it and compares size,
// palette and pixels with the values it was built from.
TEST_P(ColourCountAndPixelStart, FollowTheHeader) {
    const StartCase& c = GetParam();
    BmpFile f;
    f.nWidth = 3;
    f.nHeight = 2;
    f.nBitCount = std::uint16_t(c.nBitCount);
    f.nCompression = c.nCompression;
    f.nClrUsed = c.nClrUsed;
    f.palette = Table(c.nPaletteEntries);
    if (c.nCompression == BI_BITFIELDS) {
        f.bMasks = true;
        f.masks = {0xF800, 0x07E0, 0x001F};
    }
    Pixels expected = Picture(c.nBitCount, f.palette);
    // What goes into the file, as opposed to the colours expected back: indices up to 8 bits,
    // packed 5-6-5 words at 16 bits, the colour itself above that.
    Pixels stored;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        std::uint32_t p = expected[i];
        if (c.nBitCount <= 8) {
            stored.push_back(c.nBitCount == 1 ? Pixels{0, 1, 1, 0, 1, 0}[i]
                                              : Pixels{0, 1, 2, 3, 4, 0}[i]);
        } else if (c.nBitCount == 16) {
            // Keeps the top 5, 6 and 5 bits of the channels. For 0x848284 that is 16, 32 and 16,
            // packed as 0x8000 + 0x0400 + 0x0010 = 0x8410.
            stored.push_back(((p >> 19) << 11) | (((p >> 10) & 63) << 5) | ((p >> 3) & 31));
        } else {
            stored.push_back(p);
        }
    }
    f.pixels = PackRows(stored, 3, 2, c.nBitCount);
    // Checks the fixture and not the loader: if the pixels were not at the offset the case names,
    // the results below would prove nothing about it.
    ASSERT_EQ(PixelOffset(f), c.nPixelStart);
    std::vector<std::uint8_t> file = WriteBmp(f);

    DDB ddb;
    ASSERT_TRUE(ddb.CreateFromMemory(file.data(), file.size()));
    ASSERT_TRUE(ddb.m_hBitmap);
    EXPECT_EQ(ddb.m_nWidth, 3);
    EXPECT_EQ(ddb.m_nHeight, 2);
    // The palette follows the colour table and not the depth: a 24-bit file that carries a table
    // gets one as well.
    EXPECT_EQ(bool(ddb.m_hPalette), c.nPaletteEntries > 0);
    if (ddb.m_hPalette) {
        // Called without a buffer, GetPaletteEntries returns the number of entries. The count must
        // match before the loop below indexes f.palette with it.
        ASSERT_EQ(GetPaletteEntries(ddb.m_hPalette, 0, 0, nullptr), c.nPaletteEntries);
        std::vector<PALETTEENTRY> entries(c.nPaletteEntries);
        GetPaletteEntries(ddb.m_hPalette, 0, UINT(entries.size()), entries.data());
        for (std::size_t i = 0; i < entries.size(); ++i) {
            std::uint32_t rgb = (std::uint32_t(entries[i].peRed) << 16) |
                                (std::uint32_t(entries[i].peGreen) << 8) | entries[i].peBlue;
            ASSERT_EQ(rgb, f.palette[i]) << i;
            ASSERT_EQ(entries[i].peFlags, 0);
        }
    }
    // The bitmap's pixels are read back through a DIB, so this covers both steps of the decoding.
    DIB dib;
    ASSERT_TRUE(dib.CreateFromDDB(ddb.m_hBitmap));
    EXPECT_EQ(FromDib(dib).pixels, expected);
#ifdef MASKORA_HAVE_QT_ORACLE
    // Qt's own reader finds the same pixels at the same place.
    auto qt = QtExpected(
        file, c.nBitCount == 16 ? std::array<int, 3>{5, 6, 5} : std::array<int, 3>{8, 8, 8});
    ASSERT_TRUE(qt) << "Qt cannot read the fixture";
    EXPECT_EQ(*qt, expected);
#endif
}

// The starts are 14 bytes of file header, 40 of info header, 12 of masks if there are any, and 4
// for each colour: 54 + 4 * 256 = 1078, 54 + 4 * 5 = 74, 54 + 4 * 2 = 62, 54 + 12 = 66 and 66 +
// 1024 = 1090. The names become parts of test names, so they must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Ddb, ColourCountAndPixelStart,
    testing::Values(StartCase{"rgb24_clr0", 24, BI_RGB, 0, 0, 54},
                    StartCase{"pal8_clr0", 8, BI_RGB, 0, 256, 1078},
                    StartCase{"pal4_clr5", 4, BI_RGB, 5, 5, 74},
                    StartCase{"pal1_clr0", 1, BI_RGB, 0, 2, 62},
                    StartCase{"pal8_clr5", 8, BI_RGB, 5, 5, 74},
                    StartCase{"rgb16_bitfields_clr0", 16, BI_BITFIELDS, 0, 0, 66},
                    StartCase{"rgb16_bitfields_clr256", 16, BI_BITFIELDS, 256, 256, 1090},
                    StartCase{"rgb32_clr0", 32, BI_RGB, 0, 0, 54},
                    StartCase{"rgb24_clr256", 24, BI_RGB, 256, 256, 1078},
                    StartCase{"rgb24_clr5", 24, BI_RGB, 5, 5, 74}),
    [](const auto& info) { return std::string(info.param.pName); });

// A valid small file that other tests then damage or alter. The indices run 0, 1, 2, 3 and start
// again, across row ends too. Its colour table ends at 14 + 40 + 4 * 4 = 70, the offset many
// numbers below are built around.
BmpFile Pal8(int nWidth, int nHeight) {
    BmpFile f;
    f.nWidth = nWidth;
    f.nHeight = nHeight;
    f.nBitCount = 8;
    f.palette = Table(4);
    f.nClrUsed = 4;
    Pixels indices;
    for (int i = 0; i < nWidth * nHeight; ++i) {
        indices.push_back(std::uint32_t(i % 4));
    }
    f.pixels = PackRows(indices, nWidth, nHeight, 8);
    return f;
}

// The colours Pal8 must decode to. It repeats the table size and the index pattern, so a change in
// one function needs the same change in the other.
Pixels Pal8Pixels(int nWidth, int nHeight) {
    Pixels v;
    Pixels t = Table(4);
    for (int i = 0; i < nWidth * nHeight; ++i) {
        v.push_back(t[std::size_t(i % 4)]);
    }
    return v;
}

TEST(Ddb, HonoursBfOffBitsOnlyPastTheComputedStartAndInsideTheFile) {
    // A gap of 100 bytes before the pixels: bfOffBits says where they are.
    BmpFile gap = Pal8(4, 2);
    // The pixels move from 70 to 170; a loader that ignored bfOffBits would show the gap as
    // pixels.
    gap.nGap = 100;
    auto image = DecodeBmpBytes(WriteBmp(gap));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->pixels, Pal8Pixels(4, 2));

    // bfOffBits before the computed start, or past the end of the file: the computed start.
    for (std::uint32_t nOffBits : {0u, 54u, 14u + 40u + 15u, 0x7FFFFFFFu}) {
        // 14 + 40 + 15 = 69 is one byte before the computed start of 70, the closest value that
        // must still be ignored.
        BmpFile f = Pal8(4, 2);
        f.nOffBits = nOffBits;
        image = DecodeBmpBytes(WriteBmp(f));
        ASSERT_TRUE(image) << nOffBits;
        EXPECT_EQ(image->pixels, Pal8Pixels(4, 2)) << nOffBits;
    }
    BmpFile atEnd = Pal8(4, 2);
    // The boundary case: an offset equal to the file's length, 70 + 2 * 4 = 78, leaves not one
    // byte of pixels behind it. The file is written once just to learn that length.
    atEnd.nOffBits = std::uint32_t(WriteBmp(atEnd).size());
    image = DecodeBmpBytes(WriteBmp(atEnd));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->pixels, Pal8Pixels(4, 2));
}

// The table starts at 14 plus the header's declared size, for example at 122 for 108 bytes. A
// loader that assumed 40 would take header fields for colours.
TEST(Ddb, TakesTheColourTableFromAfterALongerHeader) {
    for (std::uint32_t nHeader : {52u, 56u, 108u, 124u}) {
        BmpFile f = Pal8(3, 3);
        f.nHeaderSize = nHeader;
        std::vector<std::uint8_t> file = WriteBmp(f);
        DDB ddb;
        ASSERT_TRUE(ddb.CreateFromMemory(file.data(), file.size()));
        EXPECT_EQ(GetPaletteEntries(ddb.m_hPalette, 0, 0, nullptr), 4u);
        DIB dib;
        ASSERT_TRUE(dib.CreateFromDDB(ddb.m_hBitmap)) << nHeader;
        EXPECT_EQ(FromDib(dib).pixels, Pal8Pixels(3, 3)) << nHeader;
    }
}

// The DDB keeps the sign from the file, while the DIB made from it reports a positive height. Six
// different colours make rows in the wrong order show up.
TEST(Ddb, RecordsTheNegativeHeightOfATopDownFile) {
    BmpFile f;
    f.nWidth = 2;
    f.nHeight = -3;
    Pixels colours = {1, 2, 3, 4, 5, 6};
    f.pixels = PackRows(colours, 2, 3, 24, true);
    std::vector<std::uint8_t> file = WriteBmp(f);
    DDB ddb;
    ASSERT_TRUE(ddb.CreateFromMemory(file.data(), file.size()));
    EXPECT_EQ(ddb.m_nHeight, -3);
    DIB dib;
    ASSERT_TRUE(dib.CreateFromDDB(ddb.m_hBitmap));
    EXPECT_EQ(dib.m_nHeight, 3);
    EXPECT_EQ(FromDib(dib).pixels, colours);
}

struct RefusedCase {
    const char* pName;
    std::vector<std::uint8_t> bytes;
};

// Keeps the first n bytes, so n is the length of the cut file and one less than a required length
// gives the nearest failing case.
std::vector<std::uint8_t> Cut(std::vector<std::uint8_t> bytes, std::size_t n) {
    bytes.resize(n);
    return bytes;
}

// Overwrites four bytes, lowest first, as BMP fields are stored; nAt + 4 must not pass the end.
// 0x4D62 at 0 therefore writes 'b', 'M', 0, 0, which also clears the low half of the file size
// field.
std::vector<std::uint8_t> Patched(std::vector<std::uint8_t> bytes, std::size_t nAt,
                                  std::uint32_t v) {
    for (int k = 0; k < 4; ++k) {
        bytes[nAt + std::size_t(k)] = std::uint8_t(v >> (8 * k));
    }
    return bytes;
}

class Refused : public testing::TestWithParam<RefusedCase> {};

// These files fail before the decoder is reached, so the call returns false and the size stays at
// -1. ReturnsTrueWithoutABitmapWhenTheDecoderRefuses shows the other kind of failure.
TEST_P(Refused, MakesNothing) {
    const std::vector<std::uint8_t>& bytes = GetParam().bytes;
    DDB ddb;
    EXPECT_FALSE(ddb.CreateFromMemory(bytes.data(), bytes.size()));
    EXPECT_FALSE(ddb.m_hBitmap);
    EXPECT_FALSE(ddb.m_hPalette);
    EXPECT_EQ(ddb.m_nWidth, -1);
    EXPECT_EQ(ddb.m_nHeight, -1);
}

// The PNG signature cut before its last byte: neither a BMP nor a PNG. (A whole PNG file goes
// to the PNG decoder; tests/image/png_test.cpp has those.)
std::vector<std::uint8_t> CutPngSignature() {
    return {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A};
}

std::vector<std::uint8_t> LongHeader() {
    BmpFile f = Pal8(2, 2);
    f.nHeaderSize = 124;
    return WriteBmp(f);
}

// The cuts are each one byte short: 53 of 14 + 40, 137 of 14 + 124, and 69 of the 70 where the
// colour table ends. Offset 46 is the colour count, 14 + 32; the value put there would need a
// table of more than 1.2 GB.
INSTANTIATE_TEST_SUITE_P(
    Ddb, Refused,
    testing::Values(RefusedCase{"empty", {}}, RefusedCase{"one_byte", {'B'}},
                    RefusedCase{"png_signature_cut", CutPngSignature()},
                    RefusedCase{"bm_lower_case", Patched(WriteBmp(Pal8(2, 2)), 0, 0x4D62)},
                    RefusedCase{"shorter_than_both_headers", Cut(WriteBmp(Pal8(2, 2)), 53)},
                    RefusedCase{"shorter_than_its_info_header", Cut(LongHeader(), 14 + 123)},
                    RefusedCase{"colour_table_past_the_end", Cut(WriteBmp(Pal8(2, 2)), 54 + 15)},
                    RefusedCase{"huge_colour_count",
                                Patched(WriteBmp(Pal8(2, 2)), 46, 0x12341234)}),
    [](const auto& info) { return std::string(info.param.pName); });

TEST(Ddb, ReturnsTrueWithoutABitmapWhenTheDecoderRefuses) {
    BmpFile f = Pal8(5, 7);
    // A BMP must have one plane. The headers and the table still fit the file, so only the decoder
    // objects, and the size and the palette stay recorded.
    f.nPlanes = 2;
    std::vector<std::uint8_t> file = WriteBmp(f);
    DDB ddb;
    EXPECT_TRUE(ddb.CreateFromMemory(file.data(), file.size()));
    EXPECT_FALSE(ddb.m_hBitmap);
    EXPECT_TRUE(ddb.m_hPalette);
    EXPECT_EQ(ddb.m_nWidth, 5);
    EXPECT_EQ(ddb.m_nHeight, 7);
    DIB dib;
    EXPECT_FALSE(dib.CreateFromDDB(ddb.m_hBitmap));
    // Destroy has to release the palette even though there is no bitmap to go with it.
    ddb.Destroy();
    EXPECT_FALSE(ddb.m_hPalette);
}

// --- files --------------------------------------------------------------------------------

class TempDir {
public:
    TempDir() {
        // An array and not a pointer to a literal, because mkdtemp writes the chosen name over the
        // X characters.
        char sTemplate[] = "/tmp/maskora-ddb-XXXXXX";
        m_path = mkdtemp(sTemplate);
    }
    ~TempDir() { std::filesystem::remove_all(m_path); }
    // The stream closes as the function returns, so the bytes are in the file before the caller
    // opens it.
    std::string File(const std::string& sName, const std::vector<std::uint8_t>& bytes) const {
        std::string sPath = (m_path / sName).string();
        std::ofstream out(sPath, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return sPath;
    }
    std::string Path() const { return m_path.string(); }

private:
    std::filesystem::path m_path;
};

// The count also includes the entries "." and ".." and the descriptor opendir itself uses. That
// surplus is the same at each call, so only the difference between two calls means anything.
int OpenDescriptors() {
    int n = 0;
    if (DIR* pDir = opendir("/proc/self/fd")) {
        while (readdir(pDir) != nullptr) {
            ++n;
        }
        closedir(pDir);
    }
    return n;
}

// Records the questions asked and answers each with nAnswer.
struct Questions {
    // The three vectors grow together: the same index in each belongs to the same question.
    std::vector<std::string> texts;
    // The caption is kept as the pointer that was passed, not as a copy of its text, so it serves
    // for a comparison with null.
    std::vector<std::pair<const void*, const char*>> ownerAndCaption;
    std::vector<UINT> types;
    MessageBoxHandler previous;

    // The handler captures this, so the object must stay where it is until the destructor puts the
    // previous handler back. Without that, a later question would call into a dead object.
    explicit Questions(int nAnswer) {
        previous =
            SetMessageBoxHandler([this, nAnswer](const void* hOwner, const std::string& sText,
                                                 const char* pCaption, UINT nType) {
                texts.push_back(sText);
                ownerAndCaption.emplace_back(hOwner, pCaption);
                types.push_back(nType);
                return nAnswer;
            });
    }
    ~Questions() { SetMessageBoxHandler(previous); }
};

TEST(DdbFile, ReadsAWholeFileAndAsksNothing) {
    TempDir dir;
    std::string sPath = dir.File("a.bmp", WriteBmp(Pal8(3, 2)));
    // Yes is the harmless answer here: an unexpected question is recorded and fails the check,
    // whereas No would end the test program.
    Questions questions(IDYES);
    DDB ddb;
    EXPECT_TRUE(ddb.CreateFromFile(sPath));
    EXPECT_TRUE(ddb.m_hBitmap);
    EXPECT_TRUE(questions.texts.empty());
    // A file that is not a bitmap: false, no question.
    std::string sText = dir.File("b.bmp", {'h', 'e', 'l', 'l', 'o'});
    DDB other;
    EXPECT_FALSE(other.CreateFromFile(sText));
    EXPECT_TRUE(questions.texts.empty());
}

// The result is 4000 + 4 characters long. That stays below Linux's path limit of 4096, so opening
// fails because the folder is absent and not because the name is too long, and the question must
// show all of it uncut.
std::string LongMissingPath() {
    std::string sPath = "/tmp/maskora-no-such-folder";
    while (sPath.size() < 4000) {
        sPath += "/segment-of-a-long-path";
    }
    sPath.resize(4000);
    return sPath + ".bmp";
}

TEST(DdbFile, AsksWhetherToContinueWhenTheFileCannotBeOpened) {
    std::string sPath = LongMissingPath();
    Questions questions(IDYES);
    DDB ddb;
    EXPECT_FALSE(ddb.CreateFromFile(sPath));
    // Fatal, because the lines below read element 0.
    ASSERT_EQ(questions.texts.size(), 1u);
    EXPECT_EQ(questions.texts[0], "DDB:CreateFromFile() ERROR: pFile == NULL\n\nsBMPFile == " +
                                      sPath + "\n\nContinue?");
    EXPECT_EQ(questions.ownerAndCaption[0].first, nullptr);
    EXPECT_EQ(questions.ownerAndCaption[0].second, nullptr);
    EXPECT_EQ(questions.types[0], MB_YESNO);
    EXPECT_FALSE(ddb.m_hBitmap);
}

// If the path became part of a printf format, %s and %n would be taken as conversions and read or
// write through arguments that do not exist.
TEST(DdbFile, PercentSignsInThePathAreShownAsThemselves) {
    Questions questions(IDYES);
    DDB ddb;
    EXPECT_FALSE(ddb.CreateFromFile("/tmp/maskora-missing/%s%n%d.bmp"));
    ASSERT_EQ(questions.texts.size(), 1u);
    EXPECT_EQ(questions.texts[0],
              "DDB:CreateFromFile() ERROR: pFile == NULL\n\nsBMPFile == "
              "/tmp/maskora-missing/%s%n%d.bmp\n\nContinue?");
}

TEST(DdbFileDeathTest, NoEndsTheProgramWithStatusThree) {
    // In this style the child process starts the test program anew and runs up to the statement,
    // instead of going on from a fork of a process that may have threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    std::string sPath = LongMissingPath();
    // The empty pattern accepts whatever the child prints. If the load returned after No, exit(0)
    // would give the wrong status and fail the test.
    EXPECT_EXIT(
        {
            Questions questions(IDNO);
            DDB ddb;
            ddb.CreateFromFile(sPath);
            std::exit(0);  // not reached
        },
        testing::ExitedWithCode(3), "");
}

// Linux lets a folder be opened for reading and fails only at the read, so a successful open alone
// does not show that there is a file to load.
TEST(DdbFile, ADirectoryCountsAsAFileThatCannotBeOpened) {
    TempDir dir;
    Questions questions(IDYES);
    DDB ddb;
    EXPECT_FALSE(ddb.CreateFromFile(dir.Path()));
    EXPECT_EQ(questions.texts.size(), 1u);
}

// The checked load names the reason for a missing bitmap and never asks; the plain load asks
// about exactly the files that cannot be opened.
TEST(DdbFile, TheCheckedLoadSaysWhyThereIsNoBitmap) {
    TempDir dir;
    std::vector<std::uint8_t> good = WriteBmp(Pal8(3, 2));
    std::vector<std::uint8_t> jpeg = good;
    // Offset 30 is 14 + 16, the low byte of the compression field; the other three bytes are
    // already 0.
    jpeg[30] = 4;  // a compression that is not decoded (embedded JPEG)
    // 64 bytes: both headers whole, then ten of the table's sixteen bytes.
    std::vector<std::uint8_t> noTable(good.begin(), good.begin() + 14 + 40 + 10);
    std::filesystem::create_directory(dir.Path() + "/folder");
    const std::string sFifo = dir.Path() + "/fifo";
    // Nobody writes to this pipe, so an ordinary blocking open for reading would wait forever. The
    // load has to find out the kind of file without such a wait.
    ASSERT_EQ(mkfifo(sFifo.c_str(), 0600), 0);
    struct Case {
        const char* pName;
        std::string sPath;
        BitmapRefusal refusal;
        ReadFailure readFailure;
        // The errno value of the failure. It is 0 for the pipe although that cannot be read
        // either, because there the kind of file is the reason and not a system error.
        int nError;
        bool bAsks;  // whether CreateFromFile asks whether to continue
        // Not the same as having a bitmap: the file with the undecoded compression returns true
        // and still has none.
        bool bRead;  // what CreateFromFile returns
    } cases[] = {
        {"good", dir.File("good.bmp", good), BitmapRefusal::None, ReadFailure::None, 0, false,
         true},
        {"missing", dir.Path() + "/missing.bmp", BitmapRefusal::CannotRead, ReadFailure::CannotOpen,
         ENOENT, true, false},
        {"folder", dir.Path() + "/folder", BitmapRefusal::CannotRead, ReadFailure::IsDirectory,
         EISDIR, true, false},
        {"fifo", sFifo, BitmapRefusal::CannotRead, ReadFailure::NotRegularFile, 0, true, false},
        {"empty", dir.File("empty.bmp", {}), BitmapRefusal::TooShort, ReadFailure::None, 0, false,
         false},
        {"one byte", dir.File("b.bmp", {'B'}), BitmapRefusal::TooShort, ReadFailure::None, 0, false,
         false},
        {"text", dir.File("text.bmp", {'h', 'e', 'l', 'l', 'o'}), BitmapRefusal::NotBmp,
         ReadFailure::None, 0, false, false},
        {"headers cut", dir.File("cut.bmp", {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 40, 0}),
         BitmapRefusal::HeadersDoNotFit, ReadFailure::None, 0, false, false},
        {"colour table cut", dir.File("table.bmp", noTable), BitmapRefusal::HeadersDoNotFit,
         ReadFailure::None, 0, false, false},
        {"compression not decoded", dir.File("jpeg.bmp", jpeg), BitmapRefusal::NotDecoded,
         ReadFailure::None, 0, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pName);
        // Made anew for each case, so the count starts at 0. Both loads share it, so the check
        // that the checked load asked nothing must come before the plain load runs.
        Questions questions(IDYES);
        DDB checked;
        const BitmapLoadResult result = checked.CreateFromFileChecked(c.sPath);
        EXPECT_EQ(result.refusal, c.refusal);
        EXPECT_EQ(result.readFailure, c.readFailure);
        EXPECT_EQ(result.nError, c.nError);
        EXPECT_EQ(result.Ok(), bool(checked.m_hBitmap));
        EXPECT_TRUE(questions.texts.empty());

        DDB plain;
        EXPECT_EQ(plain.CreateFromFile(c.sPath), c.bRead);
        EXPECT_EQ(questions.texts.size(), c.bAsks ? 1u : 0u);
        // Both ways of loading must agree on whether there is a bitmap, whatever they report about
        // it.
        EXPECT_EQ(bool(plain.m_hBitmap), result.Ok());
    }
}

TEST(DdbFile, AShortReadMakesNothingAndAsksNothing) {
    // Files of the kernel's attribute folder claim a length of a page and read much less.
    const std::string sPath = "/sys/devices/system/cpu/online";
    if (!std::filesystem::exists(sPath)) {
        GTEST_SKIP() << sPath << " is absent: no file here gives a short read";
    }
    Questions questions(IDYES);
    DDB ddb;
    // The file does open, so this is a plain false and not a question, which is kept for files
    // that cannot be opened.
    EXPECT_FALSE(ddb.CreateFromFile(sPath));
    EXPECT_FALSE(ddb.m_hBitmap);
    EXPECT_TRUE(questions.texts.empty());
}

TEST(DdbFile, NoMemoryForTheFileRaisesBadAllocWithTheFileClosed) {
    TempDir dir;
    std::vector<std::uint8_t> bytes = WriteBmp(Pal8(3, 2));
    bytes.resize(123457, 0);  // a length no other allocation here asks for
    std::string sPath = dir.File("big.bmp", bytes);
    // Counted after the fixture is written and closed, so a descriptor left over later can only
    // come from the load.
    int nBefore = OpenDescriptors();
    DDB ddb;
    // The watch fails a request of exactly this size, so the test relies on the loader asking for
    // the file's length in one piece, with no extra bytes.
    AllocWatch::FailNextRequestOf(bytes.size());
    EXPECT_THROW(ddb.CreateFromFile(sPath), std::bad_alloc);
    // Disarms the failure in case the load never made that request; otherwise it would strike some
    // later allocation of this size.
    AllocWatch::FailNextRequestOf(0);
    EXPECT_EQ(OpenDescriptors(), nBefore);
    EXPECT_FALSE(ddb.m_hBitmap);
    // The same file reads once memory is there again.
    EXPECT_TRUE(ddb.CreateFromFile(sPath));
}

}  // namespace
