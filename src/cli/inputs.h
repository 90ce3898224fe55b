// Reading maskora-cli's inputs: bitmaps the way the window program reads them, and region
// files with, for a refused file, the reason in words.
#pragma once

#include <string>

#include "image/dib.h"
#include "platform/io/file_io.h"
#include "region/region_file.h"

// Reads a bitmap file through a device bitmap into dib (DDB, then DIB). On failure returns
// false with a short reason in sError. Inputs must be regular files: a folder or a pipe is
// refused by the reader, never waited on.
bool LoadPicture(const std::string& sPath, DIB& dib, std::string& sError);

// The colour of the pixel at column x of row y from the top, as the eyedropper reads it.
// The point must lie inside the image.
COLORREF PixelColorAt(const DIB& dib, LONG x, LONG y);

// Loads a region file. The result's hRgn is null when the file yields no region; sError then
// says why.
RegionLoadResult LoadRegionInput(const std::string& sPath, std::string& sError);

// Why a file could not be read, in the words the errors use ("cannot be opened (...)").
std::string DescribeReadFailure(ReadFailure failure, int nError);
