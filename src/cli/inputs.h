// Reading maskora-cli's inputs: bitmaps the way the window program reads them, and region
// files with the header fields and, for a refused file, the reason.
#pragma once

#include <cstdint>
#include <string>

#include "image/dib.h"
#include "platform/gdi/region.h"

// Inputs must be regular files (or missing, which the reader then reports): a folder or a
// pipe is refused before any reader sees it.
bool CheckInputFile(const std::string& sPath, std::string& sError);

// Reads a bitmap file through a device bitmap into dib (DDB, then DIB). On failure returns
// false with a short reason in sError. The question the bitmap reader asks about a file that
// cannot be opened is answered Yes, so the program goes on and reports it here.
bool LoadPicture(const std::string& sPath, DIB& dib, std::string& sError);

// The colour of the pixel at column x of row y from the top, as the eyedropper reads it.
// The point must lie inside the image.
COLORREF PixelColorAt(const DIB& dib, LONG x, LONG y);

// The first 32 bytes of a region file as a little-endian record header, and the file's length.
struct RegionFileHeader {
    RGNDATAHEADER m_header{};
    std::uint64_t m_nFileBytes = 0;
};

// False with the reason in sError when the file cannot be read or is shorter than a header.
bool ReadRegionFileHeader(const std::string& sPath, RegionFileHeader& header, std::string& sError);

// Why the region file yields no region, by the rules that LoadRegionFile applies.
std::string DescribeRefusedRegionFile(const std::string& sPath);
