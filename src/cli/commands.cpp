/*
 * Turns a parsed command line into work on files and an exit status. RunCli parses first and
 * passes the same CliArguments to the handler the command selects. A handler loads its input
 * through the helpers of cli/inputs.h, stops at the first failure and reports it through
 * FileError, which prints the line and supplies the status in one step. Pictures go through a
 * PendingFile, so Create, WritePng and Commit must succeed in that order before the output's name
 * is touched. Lack of memory travels as std::bad_alloc up to RunCli.
 */
#include "cli/commands.h"

#include <chrono>
#include <cstdint>
#include <new>
#include <ostream>

#include "cli/inputs.h"
#include "cli/pending_file.h"
#include "cli/png_output.h"
#include "region/region_builder.h"
#include "region/region_file.h"

namespace {

constexpr const char* PROGRAM = "maskora-cli";

// Gives lines such as "maskora-cli: in.rgn: is empty", so a reason has to read on from the path,
// starting with a verb or forming a clause of its own. The return value lets a caller report and
// leave in one statement.
int FileError(std::ostream& err, const std::string& sPath, const std::string& sReason) {
    err << PROGRAM << ": " << sPath << ": " << sReason << '\n';
    return EXIT_BAD_FILE;
}

std::string FormatRect(const RECT& rc) {
    return std::to_string(rc.left) + "," + std::to_string(rc.top) + "," + std::to_string(rc.right) +
           "," + std::to_string(rc.bottom);
}

RECT RegionBox(const HRGN& hRgn) {
    RECT rc{};
    GetRgnBox(hRgn, &rc);
    return rc;
}

// Pixels covered, in 64 bits: the region's rectangles do not overlap, and the whole 32-bit
// plane holds fewer than 2^64 pixels.
std::uint64_t RegionPixels(const HRGN& hRgn) {
    // Widening to 64 bits comes before the subtraction, because a side can exceed the 32-bit
    // range: from -2147483648 to 2147483647 it is 4294967295. The test before it keeps an empty or
    // reversed rectangle from adding a huge unsigned product.
    std::uint64_t nPixels = 0;
    for (const RECT& rc : GetRegionRects(hRgn)) {
        if (rc.right > rc.left && rc.bottom > rc.top) {
            nPixels += std::uint64_t(std::int64_t(rc.right) - rc.left) *
                       std::uint64_t(std::int64_t(rc.bottom) - rc.top);
        }
    }
    return nPixels;
}

// Loads a region file; on refusal writes the error and leaves the result's region null.
RegionLoadResult LoadRegionOrReport(const std::string& sPath, std::ostream& err) {
    std::string sError;
    RegionLoadResult result = LoadRegionInput(sPath, sError);
    // The result goes back even on refusal, so callers test hRgn and return at once; the error
    // line has been printed by then.
    if (!result.hRgn) {
        FileError(err, sPath, sError);
    }
    return result;
}

// Why the region's record could not be written. A write that stopped short, or a region
// service that gave no record, says no more than that; a step that refused the output names
// its reason, as for every other output.
std::string DescribeRegionSaveFailure(const RegionSaveResult& saved) {
    // A short write is told apart by its byte count: CannotWrite with 100 of 160 bytes written
    // gives the bare text, while CannotWrite with all 160 written goes on to DescribeWriteFailure
    // and includes the system's reason.
    const bool bCutShort =
        saved.failure == WriteFailure::CannotWrite && saved.nWritten < saved.nRecord;
    if (saved.nRecord == 0 || bCutShort || saved.failure == WriteFailure::None) {
        return "cannot be written";
    }
    return DescribeWriteFailure(saved.failure, saved.nError);
}

}  // namespace

int RunBuild(const CliArguments& cli, std::ostream& out, std::ostream& err) {
    DIB dib;
    std::string sError;
    if (!LoadPicture(cli.m_sInput, dib, sError)) {
        return FileError(err, cli.m_sInput, sError);
    }
    COLORREF crKey = cli.m_crKey;
    if (cli.m_bHasKeyAt) {
        const POINT& pt = cli.m_ptKeyAt;
        // Coordinates count from 0, so in a picture of 100 x 50 the last valid point is 99,49 and
        // 100,0 is refused. PixelColorAt does not check the point itself, so this test must come
        // first.
        if (pt.x >= dib.m_nWidth || pt.y >= dib.m_nHeight) {
            return FileError(err, cli.m_sInput,
                             "--key-at " + std::to_string(pt.x) + "," + std::to_string(pt.y) +
                                 " lies outside the picture of " + std::to_string(dib.m_nWidth) +
                                 " x " + std::to_string(dib.m_nHeight) + " pixels");
        }
        // The picked colour replaces m_crKey. It has to be read here, before PictureOverDIB
        // reverses the rows and overwrites the fourth byte of the pixels.
        crKey = PixelColorAt(dib, pt.x, pt.y);
    }

    // Timed as the window program times a build: the key and the region, nothing else.
    auto t0 = std::chrono::steady_clock::now();
    HRGN hRgn = CreateRegionFromDIB(dib, crKey);
    auto t1 = std::chrono::steady_clock::now();
    unsigned long nMilliseconds = static_cast<unsigned long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(t1 - t0).count());
    // Leaving here, before an output has been opened, keeps existing files at both output paths as
    // they were.
    if (!hRgn) {
        return FileError(err, cli.m_sInput, "no region could be made of the picture");
    }

    // Everything is written to temporary files first and moved into place at the end.
    PendingFile preview;
    // The preview is fully encoded before the region file is saved, so a picture that cannot be
    // written stops the build with the old region file still in place. It is made only after
    // CreateRegionFromDIB, since PictureOverDIB uses up the DIB's bottom-up pixels.
    if (!cli.m_sPreview.empty()) {
        if (!preview.Create(cli.m_sPreview, sError)) {
            return FileError(err, cli.m_sPreview, sError);
        }
        QImage image = PictureOverDIB(dib, &hRgn);
        if (!WritePng(image, preview, sError)) {
            return FileError(err, cli.m_sPreview, sError);
        }
    }
    // A failure here returns with the preview uncommitted, so no preview appears for a region that
    // was not saved.
    const RegionSaveResult saved =
        SaveRegionFileChecked(hRgn, cli.m_sOutput, ReplaceRule::ReplaceOnly);
    if (!saved.Succeeded()) {
        return FileError(err, cli.m_sOutput, DescribeRegionSaveFailure(saved));
    }
    if (!cli.m_sPreview.empty() && !preview.Commit(sError)) {
        return FileError(err, cli.m_sPreview, sError);
    }

    // Printed once the outputs are in place, so a failed build leaves nothing on out. The key
    // shown is the one used, whether given as a colour or picked from a pixel.
    out << "Key: " << FormatColor(crKey) << "  Rectangles: " << GetRegionRects(hRgn).size()
        << "  Box: " << FormatRect(RegionBox(hRgn)) << "  Time: " << nMilliseconds << '\n';
    return EXIT_DONE;
}

int RunInfo(const CliArguments& cli, std::ostream& out, std::ostream& err) {
    const RegionLoadResult loaded = LoadRegionOrReport(cli.m_sInput, err);
    const HRGN& hRgn = loaded.hRgn;
    if (!hRgn) {
        return EXIT_BAD_FILE;
    }
    // The first five values repeat the record's header as loaded; the last three are worked out
    // from the region itself, so the two boxes can be compared.
    const RGNDATAHEADER& h = loaded.record.header;
    out << "dwSize: " << h.dwSize << '\n'
        << "iType: " << h.iType << '\n'
        << "nCount: " << h.nCount << '\n'
        << "nRgnSize: " << h.nRgnSize << '\n'
        << "rcBound: " << FormatRect(h.rcBound) << '\n'
        << "Pixels: " << RegionPixels(hRgn) << '\n'
        << "Rectangles: " << GetRegionRects(hRgn).size() << '\n'
        << "Box: " << FormatRect(RegionBox(hRgn)) << '\n';
    return EXIT_DONE;
}

int RunRender(const CliArguments& cli, std::ostream&, std::ostream& err) {
    const RegionLoadResult loaded = LoadRegionOrReport(cli.m_sInput, err);
    const HRGN& hRgn = loaded.hRgn;
    if (!hRgn) {
        return EXIT_BAD_FILE;
    }
    LONG nWidth = cli.m_nWidth;
    LONG nHeight = cli.m_nHeight;
    // Without a size the picture runs from (0,0) to the box's right and bottom edges, keeping the
    // region's offset: a box of 10,20,110,70 gives 110 x 70 pixels with 10 empty columns and 20
    // empty rows before it. Parts at negative coordinates are cut off.
    if (!cli.m_bHasSize) {
        RECT rc = RegionBox(hRgn);
        if (rc.right <= 0 || rc.bottom <= 0 || rc.left >= rc.right) {
            return FileError(err, cli.m_sInput,
                             "the region has no pixels right of and below (0,0) to size the "
                             "picture by; give --size WxH");
        }
        // Both limits are needed: 32767 x 32767 passes the side test but has 1073676289 pixels and
        // is refused, while 16384 x 16384 is exactly 268435456 and is accepted.
        if (rc.right > MAX_OUTPUT_SIDE || rc.bottom > MAX_OUTPUT_SIDE ||
            static_cast<long long>(rc.right) * rc.bottom > MAX_OUTPUT_PIXELS) {
            return FileError(err, cli.m_sInput,
                             "the region reaches to (" + std::to_string(rc.right) + "," +
                                 std::to_string(rc.bottom) +
                                 "), beyond the largest picture (32767 pixels a side, "
                                 "268435456 in all); give --size WxH");
        }
        nWidth = rc.right;
        nHeight = rc.bottom;
    }
    QImage image = RenderRegionImage(hRgn, nWidth, nHeight);
    // A null image is treated as a failed allocation; RunCli catches the exception and reports it
    // against the input file.
    if (image.isNull()) {
        throw std::bad_alloc();
    }
    PendingFile output;
    std::string sError;
    // The chain stops at the first step that fails, with that step's reason in sError, and Commit
    // is reached only with a complete PNG.
    if (!output.Create(cli.m_sOutput, sError) || !WritePng(image, output, sError) ||
        !output.Commit(sError)) {
        return FileError(err, cli.m_sOutput, sError);
    }
    return EXIT_DONE;
}

int RunDecode(const CliArguments& cli, std::ostream&, std::ostream& err) {
    DIB dib;
    std::string sError;
    if (!LoadPicture(cli.m_sInput, dib, sError)) {
        return FileError(err, cli.m_sInput, sError);
    }
    // The image borrows the DIB's memory, so dib must outlive it and stay unchanged until WritePng
    // is done.
    QImage image = PictureOverDIB(dib, nullptr);
    PendingFile output;
    if (!output.Create(cli.m_sOutput, sError) || !WritePng(image, output, sError) ||
        !output.Commit(sError)) {
        return FileError(err, cli.m_sOutput, sError);
    }
    return EXIT_DONE;
}

int RunCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    CliArguments cli;
    std::string sError;
    // A usage error ends here with status 2, before a file is opened.
    if (!ParseArguments(args, cli, sError)) {
        err << PROGRAM << ": " << sError << '\n';
        return EXIT_USAGE;
    }
    try {
        switch (cli.m_command) {
            case CliCommand::Help:
                out << HelpText();
                return EXIT_DONE;
            case CliCommand::Version:
                out << PROGRAM << " " << MASKORA_VERSION << '\n';
                return EXIT_DONE;
            case CliCommand::Build:
                return RunBuild(cli, out, err);
            case CliCommand::Info:
                return RunInfo(cli, out, err);
            case CliCommand::Render:
                return RunRender(cli, out, err);
            case CliCommand::Decode:
                return RunDecode(cli, out, err);
        }
    } catch (const std::bad_alloc&) {
        // Pending outputs have been removed on the way out.
        return FileError(err, cli.m_sInput, "not enough memory");
    }
    // Reached only if m_command holds none of the listed values.
    return EXIT_USAGE;
}
