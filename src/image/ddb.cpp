#include "image/ddb.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/gdi/message_box.h"

namespace {

struct FileCloser {
    void operator()(std::FILE* pFile) const { std::fclose(pFile); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// Opens a regular file for reading bytes unchanged. A directory opens on Linux but has no
// bytes to read (and an absurd length), so it counts as a file that cannot be opened. The
// open does not block: a named pipe without a writer would otherwise hang the program.
FilePtr OpenForReading(const std::string& sPath) {
    int fd = open(sPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (fd >= 0) {
            close(fd);
        }
        return nullptr;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    FilePtr pFile(fdopen(fd, "rb"));
    if (!pFile) {
        close(fd);
    }
    return pFile;
}

std::uint32_t ReadU32(const BYTE* p) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

constexpr std::size_t kFileHeaderSize = 14;
constexpr std::size_t kInfoHeaderSize = 40;

}  // namespace

bool DDB::CreateFromFile(const std::string& sBMPFile) {
    FilePtr pFile = OpenForReading(sBMPFile);
    if (!pFile) {
        std::string sText = "DDB:CreateFromFile() ERROR: pFile == NULL\n\nsBMPFile == ";
        sText += sBMPFile;
        sText += "\n\nContinue?";
        if (MessageBox(nullptr, sText, nullptr, MB_YESNO) == IDNO) {
            std::_Exit(3);
        }
        return false;
    }
    if (std::fseek(pFile.get(), 0, SEEK_END) != 0) {
        return false;
    }
    long nLength = std::ftell(pFile.get());
    if (nLength < 0 || std::fseek(pFile.get(), 0, SEEK_SET) != 0) {
        return false;
    }
    // One buffer for the whole file; if it cannot be had, std::bad_alloc leaves with the file
    // already closed by its holder.
    std::unique_ptr<BYTE[]> pBuffer(new BYTE[std::size_t(nLength)]);
    std::size_t nRead = std::fread(pBuffer.get(), 1, std::size_t(nLength), pFile.get());
    if (nRead != std::size_t(nLength)) {
        return false;
    }
    return CreateFromMemory(pBuffer.get(), nRead);
}

bool DDB::CreateFromMemory(const BYTE* pFile, std::size_t nLength) {
    if (pFile == nullptr || nLength < 2 || pFile[0] != 0x42 || pFile[1] != 0x4D) {
        return false;
    }
    // Both headers must lie inside the file.
    if (nLength < kFileHeaderSize + kInfoHeaderSize) {
        return false;
    }
    BITMAPINFOHEADER bmih;
    std::memcpy(&bmih, pFile + kFileHeaderSize, sizeof bmih);
    // A longer info header (52 to 124 bytes) carries its masks inside and is followed by the
    // colour table; any other size is taken as 40 and left to the decoder to refuse.
    std::uint64_t nHeaderSize =
        bmih.biSize > kInfoHeaderSize && bmih.biSize <= 124 ? bmih.biSize : kInfoHeaderSize;
    if (nLength < kFileHeaderSize + nHeaderSize) {
        return false;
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
        return false;
    }
    // A gap before the pixels is legal: bfOffBits is honoured when it points past the computed
    // start and still inside the file.
    std::uint64_t nStart = nComputedStart;
    std::uint64_t nOffBits = ReadU32(pFile + 10);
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
    return true;
}

void DDB::Destroy() {
    if (m_hBitmap) {
        DeleteObject(m_hBitmap);
    }
    if (m_hPalette) {
        DeleteObject(m_hPalette);
    }
}
