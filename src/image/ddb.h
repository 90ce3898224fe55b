// A picture file read into a device bitmap, for the length of one load: a BMP file, or a PNG
// file (told apart by their first bytes), which goes into the same kind of device bitmap with
// its opacity kept beside the pixels.
#pragma once

#include <cstddef>
#include <string>

#include "platform/gdi/bitmap.h"
#include "platform/io/file_io.h"

// Why a bitmap file gave no device bitmap.
enum class BitmapRefusal {
    None,
    CannotRead,       // the file could not be read: readFailure and nError say why
    TooShort,         // fewer than the two bytes of the signature
    NotBmp,           // it begins neither with "BM" nor with the PNG signature
    HeadersDoNotFit,  // "BM", but the headers, masks or colour table run past its end
    NotDecoded,       // whole headers, but the decoder refused the header, depth,
                      // compression or size, or the pixels are cut short
    PngTooLarge,      // a PNG larger than a picture may be (m_nWidth x m_nHeight)
    PngNotDecoded,    // a PNG that libpng refused: sDetail gives its reason
};

// What a load did: refusal None exactly when the DDB holds a bitmap.
struct BitmapLoadResult {
    BitmapRefusal refusal = BitmapRefusal::None;
    ReadFailure readFailure = ReadFailure::None;
    int nError = 0;
    std::string sDetail;
    bool Ok() const { return refusal == BitmapRefusal::None; }
};

// Owns the device bitmap and the palette made from the file's colour table; either may be null.
class DDB {
public:
    DDB() = default;
    DDB(const DDB&) = delete;
    DDB& operator=(const DDB&) = delete;
    ~DDB() { Destroy(); }

    // Reads the whole file and converts it. Asks whether to continue when it cannot be opened:
    // No ends the program with status 3, Yes returns false.
    // A file that cannot be opened is one the system refuses, a folder or a special file; one
    // that opens but cannot be read returns false without a question. True once the headers
    // are read, even when the decoder then refuses the pixels (m_hBitmap stays null).
    bool CreateFromFile(const std::string& sBMPFile);
    // CreateFromFile without the question, with the reason for a missing bitmap.
    BitmapLoadResult CreateFromFileChecked(const std::string& sBMPFile);
    // pFile points to nLength bytes of a whole file image; nothing past them is read. True
    // once the headers are read, as for CreateFromFile.
    bool CreateFromMemory(const BYTE* pFile, std::size_t nLength);
    BitmapLoadResult CreateFromMemoryChecked(const BYTE* pFile, std::size_t nLength);
    void Destroy();

    // biWidth and biHeight of the last file read; a PNG's width and height.
    LONG m_nWidth = -1;
    LONG m_nHeight = -1;
    HPALETTE m_hPalette;
    HBITMAP m_hBitmap;

private:
    BitmapLoadResult CreateFromPng(const BYTE* pFile, std::size_t nLength);
};
