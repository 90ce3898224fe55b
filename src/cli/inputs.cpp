#include "cli/inputs.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "image/ddb.h"
#include "platform/gdi/message_box.h"

namespace {

std::string ErrnoText(int nErrno) {
    return std::strerror(nErrno);
}

// Answers the bitmap reader's question with Yes and remembers that it was asked and what.
class QuestionCatcher {
public:
    QuestionCatcher() {
        m_previous = SetMessageBoxHandler(
            [this](const void*, const std::string& sText, const char*, UINT nType) {
                m_bAsked = true;
                m_sText = sText;
                return nType == MB_YESNO ? IDYES : IDOK;
            });
    }
    ~QuestionCatcher() { SetMessageBoxHandler(m_previous); }

    bool m_bAsked = false;
    std::string m_sText;

private:
    MessageBoxHandler m_previous;
};

// The reason a file that the bitmap reader refused was refused, looked up afterwards.
std::string DescribeRefusedBitmap(const std::string& sPath) {
    std::ifstream file(sPath, std::ios::binary);
    char signature[2] = {};
    if (!file.read(signature, 2)) {
        return "is not a BMP file (too short)";
    }
    if (signature[0] != 'B' || signature[1] != 'M') {
        return "is not a BMP file (it does not begin with \"BM\")";
    }
    return "is a BMP file that cannot be read (it is cut short, or its headers do not fit it)";
}

std::uint32_t ReadLE32(const unsigned char* p) {
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
           (std::uint32_t(p[3]) << 24);
}

}  // namespace

bool CheckInputFile(const std::string& sPath, std::string& sError) {
    std::error_code ec;
    std::filesystem::file_status status = std::filesystem::status(sPath, ec);
    if (std::filesystem::is_directory(status)) {
        sError = "is a directory";
        return false;
    }
    if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) {
        sError = "is not a regular file";
        return false;
    }
    return true;
}

bool LoadPicture(const std::string& sPath, DIB& dib, std::string& sError) {
    if (!CheckInputFile(sPath, sError)) {
        return false;
    }
    QuestionCatcher catcher;
    DDB ddb;
    bool bRead = ddb.CreateFromFile(sPath);
    if (catcher.m_bAsked) {
        // The question carries no reason; opening the file again finds it.
        sError = "cannot be opened";
        std::FILE* pFile = std::fopen(sPath.c_str(), "rb");
        if (pFile == nullptr) {
            sError += " (" + ErrnoText(errno) + ")";
        } else {
            std::fclose(pFile);
        }
        return false;
    }
    if (!bRead) {
        sError = DescribeRefusedBitmap(sPath);
        return false;
    }
    if (!ddb.m_hBitmap) {
        sError =
            "is a BMP file that cannot be decoded (its header, depth, compression or size "
            "is not supported, or its pixels are cut short)";
        return false;
    }
    if (!dib.CreateFromDDB(ddb.m_hBitmap)) {
        sError = "cannot be converted to a 32-bit picture";
        return false;
    }
    return true;
}

COLORREF PixelColorAt(const DIB& dib, LONG x, LONG y) {
    std::uint32_t nPixel =
        dib.m_pBits[std::size_t(dib.m_nHeight - 1 - y) * std::size_t(dib.m_nWidth) +
                    std::size_t(x)];
    // Blue, green, red in memory; the colour holds red lowest.
    return RGB(BYTE(nPixel >> 16), BYTE(nPixel >> 8), BYTE(nPixel));
}

bool ReadRegionFileHeader(const std::string& sPath, RegionFileHeader& header, std::string& sError) {
    if (!CheckInputFile(sPath, sError)) {
        return false;
    }
    std::FILE* pFile = std::fopen(sPath.c_str(), "rb");
    if (pFile == nullptr) {
        sError = "cannot be opened (" + ErrnoText(errno) + ")";
        return false;
    }
    unsigned char bytes[32];
    std::size_t nRead = std::fread(bytes, 1, sizeof bytes, pFile);
    bool bSeek = std::fseek(pFile, 0, SEEK_END) == 0;
    long nLength = bSeek ? std::ftell(pFile) : -1;
    std::fclose(pFile);
    if (nLength < 0) {
        sError = "cannot be read";
        return false;
    }
    header.m_nFileBytes = std::uint64_t(nLength);
    if (nRead == 0 && nLength == 0) {
        sError = "is empty";
        return false;
    }
    if (nRead < sizeof bytes) {
        sError = "is " + std::to_string(nLength) + " bytes long, shorter than the 32-byte header";
        return false;
    }
    RGNDATAHEADER& h = header.m_header;
    h.dwSize = ReadLE32(bytes);
    h.iType = ReadLE32(bytes + 4);
    h.nCount = ReadLE32(bytes + 8);
    h.nRgnSize = ReadLE32(bytes + 12);
    h.rcBound.left = LONG(ReadLE32(bytes + 16));
    h.rcBound.top = LONG(ReadLE32(bytes + 20));
    h.rcBound.right = LONG(ReadLE32(bytes + 24));
    h.rcBound.bottom = LONG(ReadLE32(bytes + 28));
    return true;
}

std::string DescribeRefusedRegionFile(const std::string& sPath) {
    RegionFileHeader file;
    std::string sError;
    if (!ReadRegionFileHeader(sPath, file, sError)) {
        return sError;
    }
    const RGNDATAHEADER& h = file.m_header;
    if (h.dwSize != 32) {
        return "is not a region file (dwSize is " + std::to_string(h.dwSize) + ", not 32)";
    }
    if (h.iType != RDH_RECTANGLES) {
        return "is not a region file (iType is " + std::to_string(h.iType) + ", not 1)";
    }
    std::uint64_t nNeeded = 32 + 16 * std::uint64_t(h.nCount);
    if (nNeeded > file.m_nFileBytes) {
        return "is cut short (nCount " + std::to_string(h.nCount) + " needs " +
               std::to_string(nNeeded) + " bytes, the file has " +
               std::to_string(file.m_nFileBytes) + ")";
    }
    return "yields no region";
}
