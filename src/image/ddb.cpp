#include "image/ddb.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/gdi/message_box.h"
#include "platform/io/little_endian.h"

namespace {

BitmapLoadResult Refused(BitmapRefusal refusal) {
    BitmapLoadResult result;
    result.refusal = refusal;
    return result;
}

// True for a refusal after the headers were read (for a PNG: its size is known): the loads
// without a reason say true then.
bool HeadersRead(BitmapRefusal refusal, LONG nWidth) {
    return refusal == BitmapRefusal::NotDecoded || refusal == BitmapRefusal::PngTooLarge ||
           (refusal == BitmapRefusal::PngNotDecoded && nWidth >= 0);
}

constexpr std::size_t kFileHeaderSize = 14;
constexpr std::size_t kInfoHeaderSize = 40;

}  // namespace

BitmapLoadResult DDB::CreateFromFileChecked(const std::string& sBMPFile) {
    // One buffer for the whole file; if it cannot be had, std::bad_alloc leaves with the file
    // already closed.
    FileBytes file = ReadWholeFile(sBMPFile);
    if (!file.Ok()) {
        BitmapLoadResult result = Refused(BitmapRefusal::CannotRead);
        result.readFailure = file.m_failure;
        result.nError = file.m_nError;
        return result;
    }
    return CreateFromMemoryChecked(file.m_pBytes.get(), file.m_nSize);
}

bool DDB::CreateFromFile(const std::string& sBMPFile) {
    const BitmapLoadResult result = CreateFromFileChecked(sBMPFile);
    // A folder or a special file has no bytes to read: it counts as a file that cannot be
    // opened. A file that opened and then failed to read is only a failure.
    if (result.refusal == BitmapRefusal::CannotRead &&
        result.readFailure != ReadFailure::CannotRead) {
        std::string sText = "DDB:CreateFromFile() ERROR: pFile == NULL\n\nsBMPFile == ";
        sText += sBMPFile;
        sText += "\n\nContinue?";
        if (MessageBox(nullptr, sText, nullptr, MB_YESNO) == IDNO) {
            std::_Exit(3);
        }
        return false;
    }
    return result.Ok() || HeadersRead(result.refusal, m_nWidth);
}

bool DDB::CreateFromMemory(const BYTE* pFile, std::size_t nLength) {
    const BitmapLoadResult result = CreateFromMemoryChecked(pFile, nLength);
    return result.Ok() || HeadersRead(result.refusal, m_nWidth);
}

BitmapLoadResult DDB::CreateFromMemoryChecked(const BYTE* pFile, std::size_t nLength) {
    if (pFile == nullptr || nLength < 2) {
        return Refused(BitmapRefusal::TooShort);
    }
    if (IsPngSignature(pFile, nLength)) {
        return CreateFromPng(pFile, nLength);
    }
    if (pFile[0] != 0x42 || pFile[1] != 0x4D) {
        return Refused(BitmapRefusal::NotBmp);
    }
    // Both headers must lie inside the file.
    if (nLength < kFileHeaderSize + kInfoHeaderSize) {
        return Refused(BitmapRefusal::HeadersDoNotFit);
    }
    BITMAPINFOHEADER bmih;
    std::memcpy(&bmih, pFile + kFileHeaderSize, sizeof bmih);
    // A longer info header (52 to 124 bytes) carries its masks inside and is followed by the
    // colour table; any other size is taken as 40 and left to the decoder to refuse.
    std::uint64_t nHeaderSize =
        bmih.biSize > kInfoHeaderSize && bmih.biSize <= 124 ? bmih.biSize : kInfoHeaderSize;
    if (nLength < kFileHeaderSize + nHeaderSize) {
        return Refused(BitmapRefusal::HeadersDoNotFit);
    }

    std::uint64_t nColors = bmih.biClrUsed;
    if (nColors == 0 && bmih.biBitCount <= 8) {
        nColors = std::uint64_t(1) << bmih.biBitCount;
    }
    std::uint64_t nMaskBytes =
        bmih.biBitCount > 8 && bmih.biCompression == BI_BITFIELDS && nHeaderSize == 40 ? 12 : 0;
    std::uint64_t nTable = kFileHeaderSize + nHeaderSize + nMaskBytes;
    std::uint64_t nComputedStart = nTable + 4 * nColors;
    // Masks and colour table must lie inside the file too.
    if (nComputedStart > nLength) {
        return Refused(BitmapRefusal::HeadersDoNotFit);
    }
    // A gap before the pixels is legal: bfOffBits is honoured when it points past the computed
    // start and still inside the file.
    std::uint64_t nStart = nComputedStart;
    std::uint64_t nOffBits = LoadLE32(pFile + 10);
    if (nOffBits > nComputedStart && nOffBits < nLength) {
        nStart = nOffBits;
    }

    if (nColors >= 1 && nColors <= 256) {
        auto pLogPalette = AllocLogPalette(UINT(nColors));
        pLogPalette->palVersion = 0x300;
        pLogPalette->palNumEntries = WORD(nColors);
        for (std::size_t i = 0; i < nColors; ++i) {
            const BYTE* pQuad = pFile + nTable + 4 * i;
            pLogPalette->palPalEntry[i] = PALETTEENTRY{pQuad[2], pQuad[1], pQuad[0], 0};
        }
        m_hPalette = CreatePalette(pLogPalette.get());
    }

    ScreenDC hDC;
    Palette* pOldPalette = nullptr;
    if (m_hPalette) {
        pOldPalette = SelectPalette(hDC, m_hPalette.get(), FALSE);
        RealizePalette(hDC);
    }
    m_hBitmap =
        CreateDIBitmap(hDC, &bmih, CBM_INIT, pFile + nStart, nLength - nStart,
                       pFile + kFileHeaderSize, nComputedStart - kFileHeaderSize, DIB_RGB_COLORS);
    m_nWidth = bmih.biWidth;
    m_nHeight = bmih.biHeight;
    if (m_hPalette) {
        SelectPalette(hDC, pOldPalette, FALSE);
    }
    return m_hBitmap ? BitmapLoadResult{} : Refused(BitmapRefusal::NotDecoded);
}

BitmapLoadResult DDB::CreateFromPng(const BYTE* pFile, std::size_t nLength) {
    PngDecodeInfo info;
    {
        ScreenDC hDC;
        m_hBitmap = CreateBitmapFromPng(hDC, pFile, nLength, &info);
    }
    m_nWidth = LONG(std::clamp<std::int64_t>(info.nWidth, -1, INT32_MAX));
    m_nHeight = LONG(std::clamp<std::int64_t>(info.nHeight, -1, INT32_MAX));
    switch (info.refusal) {
        case PngDecodeInfo::Refusal::None:
            return {};
        case PngDecodeInfo::Refusal::TooLarge:
            return Refused(BitmapRefusal::PngTooLarge);
        case PngDecodeInfo::Refusal::NotPng:
        case PngDecodeInfo::Refusal::NotDecoded:
            break;
    }
    BitmapLoadResult result = Refused(BitmapRefusal::PngNotDecoded);
    result.sDetail = info.szReason;
    return result;
}

void DDB::Destroy() {
    if (m_hBitmap) {
        DeleteObject(m_hBitmap);
    }
    if (m_hPalette) {
        DeleteObject(m_hPalette);
    }
}
