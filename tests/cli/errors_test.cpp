// maskora-cli's failures: one line on standard error naming the file or the mistake, status 1
// for a file that cannot be used and 2 for wrong usage, and no output file left behind.
#include <sys/stat.h>

#include "cli/cli_harness.h"
#include "support/png_writer.h"

namespace cli_test {
namespace {

// One failing run and what it must give back. Arguments and message part hold plain names because
// the test folder's path is known only once a test runs; Expand fills it in then.
struct ErrorCase {
    // Also becomes the last part of the test's name through INSTANTIATE_TEST_SUITE_P, so
    // googletest needs it unique within the table and made of letters, digits and underscores
    // only.
    const char* pName;
    std::vector<std::string> args;  // "@name" stands for the file "name" in the test folder
    // Tells the two kinds of failure apart: 2 means the command line itself is wrong, 1 means the
    // command line was understood but a file or a position in it did not work out.
    int nStatus;
    std::string sPart;  // expected in the message; "@name" as in args
};

// Test names and failure messages show the case by its name.
void PrintTo(const ErrorCase& c, std::ostream* pOut) {
    *pOut << c.pName;
}

// Files every case finds: a good 7 x 5 picture, files that are not usable pictures, a good
// region, an empty one, ones too large to render, a folder, and an old output that a failed
// run must leave as it was.
const std::set<std::string> FIXTURES = {"good.bmp", "text.bmp",  "cut.bmp",     "bad.bmp",
                                        "good.rgn", "empty.rgn", "wide.rgn",    "huge.rgn",
                                        "away.rgn", "short.rgn", "folder",      "keep.rgn",
                                        "keep.png", "cut.png",   "damaged.png", "huge.png"};
// Put into both keep files by SetUp and compared after the run, so an output that was opened and
// truncated shows up even though its name is still in the listing.
const std::string OLD_CONTENT = "old content";

// Values sit just past a limit where they can. 0x1000000 is one more than the largest 24-bit
// colour; 4294967296 is 2^32 and would wrap to 0, a valid column, if it were cut to 32 bits; 32768
// is one over the longest side. 20000x20000 has two allowed sides but 400000000 pixels, more than
// 268435456. Most cases name a keep file as output, so a run that writes too early is caught by
// its content; new.rgn, new.png and a.png are not in FIXTURES, so those are caught by the listing.
const ErrorCase ERROR_CASES[] = {
    // wrong usage: 2
    {"no_arguments", {}, 2, "no command"},
    {"unknown_command", {"frobnicate"}, 2, "frobnicate"},
    {"build_without_output", {"build", "@good.bmp", "--key", "0x0000FF"}, 2, "-o"},
    {"build_without_key", {"build", "@good.bmp", "-o", "@keep.rgn"}, 2, "key"},
    {"build_without_image", {"build", "--key", "0xFF", "-o", "@keep.rgn"}, 2, "no picture"},
    {"build_two_keys",
     {"build", "@good.bmp", "--key", "0xFF", "--key-at", "0,0", "-o", "@keep.rgn"},
     2,
     "once"},
    {"key_not_hex", {"build", "@good.bmp", "--key", "red", "-o", "@keep.rgn"}, 2, "'red'"},
    {"key_too_long",
     {"build", "@good.bmp", "--key", "0x1000000", "-o", "@keep.rgn"},
     2,
     "0x1000000"},
    {"key_without_digits", {"build", "@good.bmp", "--key", "0x", "-o", "@keep.rgn"}, 2, "'0x'"},
    {"key_at_one_number", {"build", "@good.bmp", "--key-at", "3", "-o", "@keep.rgn"}, 2, "'3'"},
    {"key_at_negative", {"build", "@good.bmp", "--key-at", "-1,0", "-o", "@keep.rgn"}, 2, "'-1,0'"},
    {"key_at_three_numbers",
     {"build", "@good.bmp", "--key-at", "1,2,3", "-o", "@keep.rgn"},
     2,
     "'1,2,3'"},
    {"key_at_beyond_32_bits",
     {"build", "@good.bmp", "--key-at", "4294967296,0", "-o", "@keep.rgn"},
     2,
     "4294967296"},
    {"preview_is_the_output",
     {"build", "@good.bmp", "--key", "0xFF", "-o", "@keep.rgn", "--preview", "@keep.rgn"},
     2,
     "same file"},
    {"preview_is_the_output_by_another_name",
     {"build", "@good.bmp", "--key", "0xFF", "-o", "@new.rgn", "--preview", "@folder/../new.rgn"},
     2,
     "same file"},
    {"two_images",
     {"build", "@good.bmp", "@text.bmp", "--key", "0xFF", "-o", "@keep.rgn"},
     2,
     "@text.bmp"},
    {"unknown_option", {"build", "@good.bmp", "--bogus", "-o", "@keep.rgn"}, 2, "--bogus"},
    {"option_without_value", {"build", "@good.bmp", "--key", "0xFF", "-o"}, 2, "-o"},
    {"output_twice", {"decode", "@good.bmp", "-o", "@a.png", "-o", "@keep.png"}, 2, "twice"},
    {"option_of_another_command",
     {"decode", "@good.bmp", "--size", "2x2", "-o", "@keep.png"},
     2,
     "--size"},
    {"info_without_file", {"info"}, 2, "no region file"},
    {"info_with_output", {"info", "@good.rgn", "-o", "@keep.png"}, 2, "-o"},
    {"render_without_output", {"render", "@good.rgn"}, 2, "-o"},
    {"size_zero", {"render", "@good.rgn", "-o", "@keep.png", "--size", "0x5"}, 2, "'0x5'"},
    {"size_side_too_long",
     {"render", "@good.rgn", "-o", "@keep.png", "--size", "32768x1"},
     2,
     "32767"},
    {"size_too_many_pixels",
     {"render", "@good.rgn", "-o", "@keep.png", "--size", "20000x20000"},
     2,
     "268435456"},
    {"size_malformed", {"render", "@good.rgn", "-o", "@keep.png", "--size", "5x"}, 2, "'5x'"},
    {"decode_without_output", {"decode", "@good.bmp"}, 2, "-o"},

    // a file that cannot be used: 1
    {"image_missing",
     {"build", "@missing.bmp", "--key", "0xFF", "-o", "@keep.rgn"},
     1,
     "@missing.bmp: cannot be opened"},
    {"image_not_bmp",
     {"build", "@text.bmp", "--key", "0xFF", "-o", "@keep.rgn"},
     1,
     "@text.bmp: is not a BMP or PNG file"},
    {"image_not_decodable",
     {"build", "@bad.bmp", "--key", "0xFF", "-o", "@keep.rgn"},
     1,
     "@bad.bmp: is a BMP file that cannot be decoded"},
    {"image_cut_short",
     {"build", "@cut.bmp", "--key", "0xFF", "-o", "@keep.rgn"},
     1,
     "@cut.bmp: is a BMP file that cannot be read"},
    {"png_cut_short",
     {"build", "@cut.png", "--key", "0xFF", "-o", "@keep.rgn"},
     1,
     "@cut.png: is a PNG file that cannot be decoded (the file ends early)"},
    {"png_damaged",
     {"decode", "@damaged.png", "-o", "@keep.png"},
     1,
     "@damaged.png: is a PNG file that cannot be decoded (IDAT: CRC error)"},
    {"png_too_large",
     {"decode", "@huge.png", "-o", "@keep.png"},
     1,
     "@huge.png: is a PNG file too large to load (40000 x 2 pixels"},
    {"image_is_a_folder",
     {"build", "@folder", "--key", "0xFF", "-o", "@keep.rgn"},
     1,
     "@folder: is a directory"},
    {"region_is_a_folder", {"info", "@folder"}, 1, "@folder: is a directory"},
    {"key_at_right_of_the_picture",
     {"build", "@good.bmp", "--key-at", "7,0", "-o", "@keep.rgn"},
     1,
     "outside the picture"},
    {"key_at_below_the_picture",
     {"build", "@good.bmp", "--key-at", "0,5", "-o", "@keep.rgn"},
     1,
     "@good.bmp: --key-at 0,5"},
    {"output_folder_missing",
     {"build", "@good.bmp", "--key", "0xFF", "-o", "@nowhere/out.rgn"},
     1,
     "@nowhere/out.rgn"},
    {"output_is_a_folder",
     {"build", "@good.bmp", "--key", "0xFF", "-o", "@folder"},
     1,
     "@folder: "},
    {"output_is_a_device",
     {"decode", "@good.bmp", "-o", "/dev/null"},
     1,
     "/dev/null: is not a regular file"},
    // The region could be written, but the preview cannot: neither appears.
    {"preview_folder_missing",
     {"build", "@good.bmp", "--key", "0xFF", "-o", "@new.rgn", "--preview", "@nowhere/p.png"},
     1,
     "@nowhere/p.png"},
    // The preview is ready in its temporary file when the region cannot be written.
    {"region_folder_missing_after_preview",
     {"build", "@good.bmp", "--key", "0xFF", "-o", "@nowhere/out.rgn", "--preview", "@new.png"},
     1,
     "@nowhere/out.rgn"},
    {"render_missing_region",
     {"render", "@missing.rgn", "-o", "@keep.png"},
     1,
     "@missing.rgn: cannot be opened"},
    {"render_empty_without_size", {"render", "@empty.rgn", "-o", "@keep.png"}, 1, "--size"},
    {"render_region_above_and_left_of_origin",
     {"render", "@away.rgn", "-o", "@keep.png"},
     1,
     "--size"},
    {"render_region_too_wide",
     {"render", "@wide.rgn", "-o", "@keep.png"},
     1,
     "@wide.rgn: the region reaches to (40000,1)"},
    {"render_region_too_many_pixels",
     {"render", "@huge.rgn", "-o", "@keep.png"},
     1,
     "(20000,20000)"},
    {"render_output_folder_missing",
     {"render", "@good.rgn", "-o", "@nowhere/x.png"},
     1,
     "@nowhere/x.png"},
    {"decode_not_bmp", {"decode", "@text.bmp", "-o", "@keep.png"}, 1, "@text.bmp"},
    {"decode_output_is_a_folder", {"decode", "@good.bmp", "-o", "@folder"}, 1, "@folder: "},
};

// Runs each row of ERROR_CASES in a freshly filled folder, so no case depends on what an earlier
// one left.
class ErrorTest : public CliTest, public ::testing::WithParamInterface<ErrorCase> {
protected:
    // Each name in FIXTURES has to be created here and nothing else, because the test compares the
    // folder with that set after the run. Adding a file means changing both places.
    void SetUp() override {
        // An override replaces the base version, so without this call the preparation in CliTest
        // would be left out.
        CliTest::SetUp();
        // Columns run from 0 to 6 and rows from 0 to 4, so --key-at 7,0 and 0,5 are the first
        // positions outside on each side. The sides differ, so a mix-up of width and height would
        // let 0,5 through.
        WriteFileBytes(Path("good.bmp"), Bmp24(Picture(7, 5, RGB(1, 2, 3))));
        // The name says BMP but the content has no picture signature, so the refusal must come
        // from the bytes and not from the extension.
        WriteFileBytes(Path("text.bmp"), {'h', 'e', 'l', 'l', 'o', '\n'});
        // Whole headers, but a compression that is not decoded (4: embedded JPEG).
        std::vector<std::uint8_t> bad = Bmp24(Picture(2, 2, 0));
        // Byte 30 is the low byte of biCompression: 14 bytes of file header, then 16 bytes into
        // the info header. The rest of the file stays valid, so only the compression can be the
        // reason for the refusal.
        bad[30] = 4;
        WriteFileBytes(Path("bad.bmp"), bad);
        // "BM" and less than the two headers.
        WriteFileBytes(Path("cut.bmp"), {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 40, 0});
        // Small but complete; it is never written as it is, and only serves as the source of the
        // cut and the damaged file.
        PngFile png;
        png.nWidth = 3;
        png.nHeight = 2;
        // 3 x 2 pixels with four samples each make 24 bytes.
        png.samples.assign(24, 0x80);
        const std::vector<std::uint8_t> goodPng = WritePng(png);
        // The signature takes 8 bytes and the IHDR chunk 25, so 45 bytes keep a whole header and
        // stop 12 bytes after it. The file is thus recognised as a PNG and fails only when more
        // data is wanted.
        WriteFileBytes(Path("cut.png"),
                       std::vector<std::uint8_t>(goodPng.begin(), goodPng.begin() + 45));
        std::vector<std::uint8_t> damaged = goodPng;
        // The closing IEND chunk is 12 bytes long, so the byte at size - 13 is the last one of the
        // chunk before it. Flipping a bit with XOR changes the checksum whatever its value was,
        // which assigning a fixed byte would not ensure.
        damaged[damaged.size() - 13] ^= 0x40;  // the IDAT checksum
        WriteFileBytes(Path("damaged.png"), damaged);
        // Eight bits per sample and colour type 6, RGBA. With only 80000 pixels it is the side of
        // 40000 that exceeds 32767, and a header is enough because the size must be refused before
        // any pixel is decoded.
        WriteFileBytes(Path("huge.png"), WritePngHeaderOnly(40000, 2, 8, 6));
        RegionRecord good;
        // Right and bottom are exclusive, so this covers 3 x 2 pixels and renders without --size.
        good.m_rects = {{0, 0, 3, 2}};
        WriteFileBytes(Path("good.rgn"), good.Bytes());
        // A valid file with no rectangles. It has no extent to take a picture size from, so render
        // has to ask for --size.
        WriteFileBytes(Path("empty.rgn"), RegionRecord{}.Bytes());
        RegionRecord wide;
        // Only 40000 pixels in all, so this tests the limit on a side and not the one on the pixel
        // count.
        wide.m_rects = {{0, 0, 40000, 1}};
        WriteFileBytes(Path("wide.rgn"), wide.Bytes());
        RegionRecord huge;
        // The opposite of the wide one: both sides are below 32767, but their product of 400000000
        // is over the pixel limit.
        huge.m_rects = {{0, 0, 20000, 20000}};
        WriteFileBytes(Path("huge.rgn"), huge.Bytes());
        RegionRecord away;
        // Covers 25 pixels, all above and left of the origin. A picture that starts at (0,0) would
        // have no size, although the region is not empty.
        away.m_rects = {{-10, -10, -5, -5}};
        WriteFileBytes(Path("away.rgn"), away.Bytes());
        WriteFileBytes(Path("short.rgn"), {32, 0, 0, 0});
        // Stands in for an input, for an output, and for a step in the path folder/../new.rgn,
        // which must be seen as the same file as new.rgn. It starts empty and has to stay so.
        fs::create_directory(Path("folder"));
        std::vector<std::uint8_t> old(OLD_CONTENT.begin(), OLD_CONTENT.end());
        WriteFileBytes(Path("keep.rgn"), old);
        WriteFileBytes(Path("keep.png"), old);
    }

    // Replaces each "@name" with its path in the test folder and keeps all other text. A name ends
    // at the next colon or space, or at the end of the string. For "@good.bmp: --key-at 0,5" the
    // name ends at index 9, Path("good.bmp") is put in, and ": --key-at 0,5" follows unchanged.
    // Strings without "@", such as "/dev/null" or "-1,0", come back as they are.
    std::string Expand(const std::string& s) const {
        std::string sOut;
        std::size_t nStart = 0;
        // The first search starts at 0 and later ones at nStart, behind the name just replaced, so
        // the inserted path is never searched for another "@".
        for (std::size_t nAt = s.find('@'); nAt != std::string::npos; nAt = s.find('@', nStart)) {
            sOut += s.substr(nStart, nAt - nStart);
            // These two characters follow a file name in the messages. As a result, a fixture
            // whose name contains a colon or a space cannot be written with "@".
            std::size_t nEnd = s.find_first_of(": ", nAt);
            if (nEnd == std::string::npos) {
                // The usual case for arguments, which consist of the name alone. The next search
                // then starts at the end of the string and finds nothing.
                nEnd = s.size();
            }
            sOut += Path(s.substr(nAt + 1, nEnd - nAt - 1));
            nStart = nEnd;
        }
        // Adds what follows the last name, or the whole string if there was none. A start equal to
        // the size is valid for substr and gives an empty string.
        return sOut + s.substr(std::min(nStart, s.size()));
    }
};

// One body for all rows: expand, run, check status and message, then check that the folder is just
// as SetUp left it.
TEST_P(ErrorTest, OneLineStatusAndNothingWritten) {
    const ErrorCase& c = GetParam();
    std::vector<std::string> args;
    for (const std::string& s : c.args) {
        // Arguments and expected message go through the same Expand, so the path looked for is
        // spelled exactly as the one passed in.
        args.push_back(Expand(s));
    }
    CliRun run = Run(args);
    EXPECT_EQ(run.nStatus, c.nStatus) << run.sErr;
    ExpectOneLineError(run, Expand(c.sPart));
    // Compares whole sets of names, so a leftover temporary file fails the test whatever it is
    // called, and so does a fixture that was removed.
    EXPECT_EQ(Listing(), FIXTURES);
    // The listing shows names only; an output that was overwritten in place is noticed here.
    EXPECT_EQ(ReadFileText(Path("keep.rgn")), OLD_CONTENT);
    EXPECT_EQ(ReadFileText(Path("keep.png")), OLD_CONTENT);
    // Several cases give the folder itself as output, and a file put inside it would be just as
    // wrong as one beside it.
    EXPECT_TRUE(fs::is_empty(Path("folder")));
}

// The lambda replaces googletest's running numbers with pName, so a test keeps its name when rows
// are inserted above it.
INSTANTIATE_TEST_SUITE_P(Cases, ErrorTest, ::testing::ValuesIn(ERROR_CASES),
                         [](const auto& info) { return std::string(info.param.pName); });

// Special files and missing ones, as inputs and as outputs: the whole message, at once (a FIFO
// without a writer is never waited on), and the special file left as it was.
TEST_F(CliTest, SpecialAndMissingFilesGiveTheirWholeMessage) {
    WriteFileBytes(Path("good.bmp"), Bmp24(Picture(3, 2, RGB(1, 2, 3))));
    // Mode 0600 lets the owner read and write the pipe, so a refusal can only be about the kind of
    // file.
    ASSERT_EQ(mkfifo(Path("pipe").c_str(), 0600), 0);
    fs::create_directory(Path("folder"));
    // The reason in brackets is the C library's text for ENOENT, so it is asked for here and not
    // spelled out.
    const std::string sMissing = std::string("cannot be opened (") + std::strerror(ENOENT) + ")";
    // Built inside the test, where Path can already be used, so the arguments need no "@" names.
    struct Case {
        const char* pName;
        std::vector<std::string> args;
        // Relative to the test folder; the loop adds the path. The slash in "folder/" is kept
        // because the message repeats the argument as it was given.
        std::string sFile;
        std::string sReason;
    } cases[] = {
        {"bitmap pipe",
         {"build", Path("pipe"), "--key", "0xFF", "-o", Path("o.rgn")},
         "pipe",
         "is not a regular file"},
        {"region pipe", {"info", Path("pipe")}, "pipe", "is not a regular file"},
        {"render pipe",
         {"render", Path("pipe"), "-o", Path("o.png")},
         "pipe",
         "is not a regular file"},
        {"bitmap missing", {"decode", Path("none.bmp"), "-o", Path("o.png")}, "none.bmp", sMissing},
        {"region missing", {"info", Path("none.rgn")}, "none.rgn", sMissing},
        {"region folder", {"info", Path("folder")}, "folder", "is a directory"},
        {"region output pipe",
         {"build", Path("good.bmp"), "--key", "0xFF", "-o", Path("pipe")},
         "pipe",
         "is not a regular file"},
        {"png output pipe",
         {"decode", Path("good.bmp"), "-o", Path("pipe")},
         "pipe",
         "is not a regular file"},
        {"output with a trailing slash",
         {"build", Path("good.bmp"), "--key", "0xFF", "-o", Path("folder") + "/"},
         "folder/",
         "is not a file name"},
    };
    // All cases share one folder, and every one of them must fail without a trace, so the checks
    // after each run also secure the start of the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pName);
        CliRun run = Run(c.args);
        EXPECT_EQ(run.nStatus, 1);
        // Compares the complete output, so a second line or any extra word fails too.
        EXPECT_EQ(run.sErr, "maskora-cli: " + Path(c.sFile) + ": " + c.sReason + "\n");
        // Output that is put in place by a rename would succeed on a pipe's name and leave a
        // regular file there.
        EXPECT_TRUE(fs::is_fifo(Path("pipe")));
        EXPECT_EQ(Listing(), (std::set<std::string>{"good.bmp", "pipe", "folder"}));
    }
}

// An output that may not be written is not replaced, even where its folder would take a new
// file: every command that writes fails with status 1 and leaves it as it was.
TEST_F(CliTest, AnOutputThatMayNotBeWrittenIsLeftAlone) {
    // Other accounts need search permission on the outer folder to reach the test folder at all.
    ASSERT_EQ(chmod(m_root.c_str(), 0755), 0);
    // Anyone may create and replace files here, so the only thing that protects the old output is
    // its own mode.
    ASSERT_EQ(chmod(m_dir.c_str(), 0777), 0);
    // No pixel is 0x000000, the key of the build cases, so the region would cover the whole
    // picture and nothing but the locked output can make the build fail.
    WriteFileBytes(Path("in.bmp"), Bmp24(Picture(4, 3, RGB(10, 20, 30))));
    RegionRecord record;
    record.m_rects = {{0, 0, 2, 2}};
    WriteFileBytes(Path("in.rgn"), record.Bytes());
    // Readable by the account the runs take, whatever the umask.
    ASSERT_EQ(chmod(Path("in.bmp").c_str(), 0644), 0);
    ASSERT_EQ(chmod(Path("in.rgn").c_str(), 0644), 0);
    const std::string sOld = "old content";
    struct Case {
        const char* pName;
        std::vector<std::string> args;
        std::string sLocked;  // the output that may not be written
    } cases[] = {
        {"build", {"build", Path("in.bmp"), "--key", "0x000000", "-o", Path("out.rgn")}, "out.rgn"},
        {"build preview",
         {"build", Path("in.bmp"), "--key", "0x000000", "-o", Path("new.rgn"), "--preview",
          Path("out.png")},
         "out.png"},
        {"render", {"render", Path("in.rgn"), "-o", Path("out.png")}, "out.png"},
        {"decode", {"decode", Path("in.bmp"), "-o", Path("out.png")}, "out.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pName);
        const std::string sLocked = Path(c.sLocked);
        // Written anew for each case and only then made read-only; in the other order the write
        // itself could be refused.
        WriteFileBytes(sLocked, std::vector<std::uint8_t>(sOld.begin(), sOld.end()));
        ASSERT_EQ(chmod(sLocked.c_str(), 0444), 0);

        // The superuser may write to a file of mode 0444, so the run has to take an account that
        // is bound by the permissions.
        CliRun run = RunCliUnprivileged(c.args, m_dir, m_capture);
        if (!run.sSkip.empty()) {
            // Leaves the whole test function, so the remaining cases are skipped as well.
            GTEST_SKIP() << run.sSkip;
        }

        EXPECT_EQ(run.nStatus, 1) << run.sErr;
        ExpectOneLineError(run, sLocked);
        EXPECT_EQ(ReadFileText(sLocked), sOld);
        // For the preview case this also shows that new.rgn, which could have been written, does
        // not appear when the preview fails.
        EXPECT_EQ(Listing(), (std::set<std::string>{"in.bmp", "in.rgn", c.sLocked}))
            << "nothing else is written";
        // Deleting needs write permission on the folder and not on the file, so the read-only mode
        // is no obstacle. Without this the next case's listing would hold one name too many.
        fs::remove(sLocked);
    }
}

}  // namespace
}  // namespace cli_test
