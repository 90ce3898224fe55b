/*
 * Loads the inputs of the commands and turns a refusal into the phrase that follows the path in an
 * error line. LoadPicture and LoadRegionInput call the checked loaders, which report a refusal
 * code with its details, and pass these to the matching Describe function. File-level failures of
 * both kinds end in DescribeReadFailure, so a missing picture and a missing region file are worded
 * alike. sError is written only on failure.
 */
#include "cli/inputs.h"

#include <cstring>

#include "image/ddb.h"
#include "platform/gdi/pixel_color.h"

namespace {

// The system's reason in parentheses, or nothing when it gave none.
std::string WithReason(std::string sText, int nError) {
    if (nError != 0) {
        sText += std::string(" (") + std::strerror(nError) + ")";
    }
    return sText;
}

// Needs the DDB as well as the result, because the size of a PNG refused as too large is kept in
// the DDB's m_nWidth and m_nHeight even though no bitmap was made.
std::string DescribeBitmapRefusal(const BitmapLoadResult& result, const DDB& ddb) {
    switch (result.refusal) {
        case BitmapRefusal::None:
            break;
        case BitmapRefusal::CannotRead:
            return DescribeReadFailure(result.readFailure, result.nError);
        case BitmapRefusal::TooShort:
            return "is not a BMP or PNG file (too short)";
        case BitmapRefusal::NotBmp:
            return "is not a BMP or PNG file (it begins neither with \"BM\" nor with the PNG "
                   "signature)";
        case BitmapRefusal::HeadersDoNotFit:
            return "is a BMP file that cannot be read (it is cut short, or its headers do not "
                   "fit it)";
        case BitmapRefusal::NotDecoded:
            return "is a BMP file that cannot be decoded (its header, depth, compression or "
                   "size is not supported, or its pixels are cut short)";
        case BitmapRefusal::PngTooLarge:
            return "is a PNG file too large to load (" + std::to_string(ddb.m_nWidth) + " x " +
                   std::to_string(ddb.m_nHeight) +
                   " pixels; a picture has at most 32767 a side and 268435456 in all)";
        case BitmapRefusal::PngNotDecoded:
            // The decoder's own detail is preferred; the general words stand in when it gave none,
            // so the parentheses are not left empty.
            return "is a PNG file that cannot be decoded (" +
                   (result.sDetail.empty() ? std::string("broken or cut short") : result.sDetail) +
                   ")";
    }
    return {};
}

std::string DescribeRegionRefusal(const RegionLoadResult& result) {
    // Tested before the record's refusal, since a file that could not be read has no contents to
    // judge.
    if (result.readFailure != ReadFailure::None) {
        return DescribeReadFailure(result.readFailure, result.nError);
    }
    const RGNDATAHEADER& h = result.record.header;
    switch (result.record.refusal) {
        // These two values have no wording of their own and end in the general sentence at the
        // bottom, so a null region still gets a reason.
        case RegionRecordRefusal::None:
        case RegionRecordRefusal::TooLong:
            break;
        case RegionRecordRefusal::Empty:
            return "is empty";
        case RegionRecordRefusal::ShorterThanHeader:
            // A file of 20 bytes reads "is 20 bytes long, shorter than the 32-byte header".
            return "is " + std::to_string(result.nFileBytes) +
                   " bytes long, shorter than the 32-byte header";
        case RegionRecordRefusal::WrongSize:
            return "is not a region file (dwSize is " + std::to_string(h.dwSize) + ", not 32)";
        case RegionRecordRefusal::WrongType:
            return "is not a region file (iType is " + std::to_string(h.iType) + ", not 1)";
        case RegionRecordRefusal::CutShort:
            return "is cut short (nCount " + std::to_string(h.nCount) + " needs " +
                   std::to_string(result.record.nNeeded) + " bytes, the file has " +
                   std::to_string(result.nFileBytes) + ")";
    }
    return "yields no region";
}

}  // namespace

// Only the open and read failures carry a system error number; a directory or special file is
// refused for what it is, so nError is ignored there.
std::string DescribeReadFailure(ReadFailure failure, int nError) {
    switch (failure) {
        case ReadFailure::None:
            break;
        case ReadFailure::CannotOpen:
            return WithReason("cannot be opened", nError);
        case ReadFailure::IsDirectory:
            return "is a directory";
        case ReadFailure::NotRegularFile:
            return "is not a regular file";
        case ReadFailure::CannotRead:
            return WithReason("cannot be read", nError);
    }
    return {};
}

bool LoadPicture(const std::string& sPath, DIB& dib, std::string& sError) {
    DDB ddb;
    const BitmapLoadResult result = ddb.CreateFromFileChecked(sPath);
    if (!result.Ok()) {
        sError = DescribeBitmapRefusal(result, ddb);
        return false;
    }
    // A bitmap that loaded can still fail here, so the conversion has its own message and the
    // caller may use dib only after true.
    if (!dib.CreateFromDDB(ddb.m_hBitmap)) {
        sError = "cannot be converted to a 32-bit picture";
        return false;
    }
    return true;
}

COLORREF PixelColorAt(const DIB& dib, LONG x, LONG y) {
    // Rows are stored bottom-up, so y is counted back from the last row: in a 4 x 3 picture the
    // point (1,0) is element (3 - 1 - 0) * 4 + 1 = 9. The index is computed as std::size_t so that
    // a large picture does not overflow a 32-bit LONG.
    return ColorOfPixel(dib.m_pBits[std::size_t(dib.m_nHeight - 1 - y) * std::size_t(dib.m_nWidth) +
                                    std::size_t(x)]);
}

RegionLoadResult LoadRegionInput(const std::string& sPath, std::string& sError) {
    RegionLoadResult result = LoadRegionFileChecked(sPath);
    // A null region is the sole sign of failure. The result is returned either way, because
    // callers also need the record's header.
    if (!result.hRgn) {
        sError = DescribeRegionRefusal(result);
    }
    return result;
}
