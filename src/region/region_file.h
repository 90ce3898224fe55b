// Region data files: the region record alone, little-endian, 32 + 16 x nCount bytes.
#pragma once

#include <string>

#include "platform/gdi/region.h"

// Writes the region's record; returns the bytes written, 0 when nothing was written. The
// file is replaced only once the whole record is safely on disk: on failure any old file
// stays as it was. Only a file that may be written is replaced; one whose folder takes no new
// file or refuses to let it be replaced is written in place, as "wb" would write it.
long SaveRegionFile(const HRGN& hRgn, const std::string& sPath);

// The region of a file, or null when the file cannot be read or its record is refused.
HRGN LoadRegionFile(const std::string& sPath);
