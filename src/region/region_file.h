// Region data files: the region record alone, little-endian, 32 + 16 x nCount bytes.
#pragma once

#include <cstdint>
#include <string>

#include "platform/gdi/region.h"
#include "platform/io/file_io.h"

// Writes the region's record; returns the bytes written, 0 when nothing was written. The
// file is replaced only once the whole record is safely on disk: on failure any old file
// stays as it was. Only a file that may be written is replaced; one whose folder takes no new
// file or refuses to let it be replaced is written in place, as "wb" would write it: there a
// write cut short returns the bytes it wrote, fewer than the record's, and the old contents are
// gone.
long SaveRegionFile(const HRGN& hRgn, const std::string& sPath);

// What a save did, for a caller that tells the user. The save succeeded exactly when nWritten
// is nRecord and nRecord is not 0. On failure nError is the system's reason (an errno value),
// 0 when the region service failed and the system gave none; failure names the step that
// stopped the write (None when the region service failed); bOldContentsLost says that the file
// was cut and written in place and the write stopped short, so that the old contents are gone
// and the file holds the first nWritten bytes of the record only.
struct RegionSaveResult {
    long nWritten = 0;
    long nRecord = 0;
    int nError = 0;
    bool bOldContentsLost = false;
    WriteFailure failure = WriteFailure::None;
    bool Succeeded() const { return nRecord != 0 && nWritten == nRecord; }
};

// SaveRegionFile, with what became of the file. SaveRegionFile returns this nWritten. Under
// ReplaceRule::ReplaceOnly nothing is ever written in place: a target that cannot be replaced
// is refused and left as it was.
RegionSaveResult SaveRegionFileChecked(const HRGN& hRgn, const std::string& sPath,
                                       ReplaceRule rule = ReplaceRule::InPlaceWhereRefused);

// What a load found. hRgn is the region, or null: then either the file could not be read
// (readFailure and nError say why), or its record was refused by the region service's rules
// (CheckRegionRecord; record.refusal says which), or,
// with neither, the region service made nothing of an accepted record. nFileBytes is the
// length of a file that was read.
struct RegionLoadResult {
    HRGN hRgn;
    ReadFailure readFailure = ReadFailure::None;
    int nError = 0;
    RegionRecordCheck record;
    std::uint64_t nFileBytes = 0;
};

RegionLoadResult LoadRegionFileChecked(const std::string& sPath);

// The region of a file, or null when the file cannot be read or its record is refused.
HRGN LoadRegionFile(const std::string& sPath);
