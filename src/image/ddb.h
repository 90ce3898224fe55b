// A bitmap file read into a device bitmap, for the length of one load.
#pragma once

#include <cstddef>
#include <string>

#include "platform/gdi/bitmap.h"

// Owns the device bitmap and the palette made from the file's colour table; either may be null.
class DDB {
public:
    DDB() = default;
    DDB(const DDB&) = delete;
    DDB& operator=(const DDB&) = delete;
    ~DDB() { Destroy(); }

    // Reads the whole file and converts it. Asks whether to continue when it cannot be opened:
    // No ends the program with status 3, Yes returns false.
    bool CreateFromFile(const std::string& sBMPFile);
    // pFile points to nLength bytes of a whole file image; nothing past them is read.
    bool CreateFromMemory(const BYTE* pFile, std::size_t nLength);
    void Destroy();

    LONG m_nWidth = -1;
    LONG m_nHeight = -1;
    HPALETTE m_hPalette;
    HBITMAP m_hBitmap;
};
