/*
 * Makes the pictures and encodes them as PNG. PictureOverDIB reworks a DIB's own memory to avoid a
 * second copy, while RenderRegionImage draws a region's rectangles into a new one-bit image. Both
 * trim the rectangles with ClipRect first, as a region may reach outside the picture and the loops
 * write without further checks. WritePng then sends either image to a PendingFile's descriptor and
 * leaves the commit to the caller.
 */
#include "cli/png_output.h"

#include <QFile>
#include <QImageWriter>
#include <algorithm>
#include <cstddef>

#include "cli/pending_file.h"

namespace {

// The part of a rectangle that lies within nWidth x nHeight from (0,0); false if none.
bool ClipRect(const RECT& rc, LONG nWidth, LONG nHeight, RECT& clipped) {
    // For 32 x 64 pixels, the rectangle -5,2,40,90 becomes 0,2,32,64. One that lies wholly to the
    // right, from 40 to 50, becomes 40 to 32 and is rejected by the final test.
    clipped.left = std::max<LONG>(rc.left, 0);
    clipped.top = std::max<LONG>(rc.top, 0);
    clipped.right = std::min<LONG>(rc.right, nWidth);
    clipped.bottom = std::min<LONG>(rc.bottom, nHeight);
    return clipped.left < clipped.right && clipped.top < clipped.bottom;
}

}  // namespace

QImage PictureOverDIB(DIB& dib, const HRGN* pRegion) {
    const std::size_t nWidth = std::size_t(dib.m_nWidth);
    const std::size_t nHeight = std::size_t(dib.m_nHeight);
    std::uint32_t* pBits = dib.m_pBits;
    // Memory rows run bottom-up; a PNG is written top row first.
    for (std::size_t r = 0; r < nHeight / 2; ++r) {
        // Half the rows suffice, as each swap settles two: with 5 rows, 0 trades with 4 and 1 with
        // 3, and row 2 stays.
        std::swap_ranges(pBits + r * nWidth, pBits + (r + 1) * nWidth,
                         pBits + (nHeight - 1 - r) * nWidth);
    }
    const std::size_t nPixels = nWidth * nHeight;
    if (pRegion == nullptr) {
        for (std::size_t i = 0; i < nPixels; ++i) {
            pBits[i] |= 0xFF000000u;
        }
        return QImage(reinterpret_cast<uchar*>(pBits), int(nWidth), int(nHeight),
                      qsizetype(nWidth * 4), QImage::Format_RGB32);
    }
    // The fourth byte becomes the alpha: opaque inside the region, and outside it the whole
    // pixel is cleared.
    for (std::size_t i = 0; i < nPixels; ++i) {
        // The fourth byte must start at 0 everywhere, because the last loop takes a nonzero one as
        // the mark of a pixel inside the region.
        pBits[i] &= 0x00FFFFFFu;
    }
    for (const RECT& rc : GetRegionRects(*pRegion)) {
        RECT clipped;
        if (!ClipRect(rc, LONG(nWidth), LONG(nHeight), clipped)) {
            continue;
        }
        for (LONG y = clipped.top; y < clipped.bottom; ++y) {
            std::uint32_t* pRow = pBits + std::size_t(y) * nWidth;
            for (LONG x = clipped.left; x < clipped.right; ++x) {
                pRow[x] |= 0xFF000000u;
            }
        }
    }
    for (std::size_t i = 0; i < nPixels; ++i) {
        // The colour is cleared along with the alpha, so the picture's hidden colours do not end
        // up in the PNG: 0x00123456 becomes 0.
        if ((pBits[i] >> 24) == 0) {
            pBits[i] = 0;
        }
    }
    return QImage(reinterpret_cast<uchar*>(pBits), int(nWidth), int(nHeight), qsizetype(nWidth * 4),
                  QImage::Format_ARGB32);
}

QImage RenderRegionImage(const HRGN& hRgn, LONG nWidth, LONG nHeight) {
    QImage image(nWidth, nHeight, QImage::Format_MonoLSB);
    if (image.isNull()) {
        return image;
    }
    // Bit 0 means fully transparent and bit 1 opaque white, so the fill below starts with an empty
    // region.
    image.setColorTable({0x00000000u, 0xFFFFFFFFu});
    image.fill(0);
    for (const RECT& rc : GetRegionRects(hRgn)) {
        RECT clipped;
        if (!ClipRect(rc, nWidth, nHeight, clipped)) {
            continue;
        }
        for (LONG y = clipped.top; y < clipped.bottom; ++y) {
            uchar* pRow = image.scanLine(y);
            // Bit x of a row is bit (x % 8) of byte x / 8.
            for (LONG x = clipped.left; x < clipped.right;) {
                // Whole bytes are filled at once where possible. For columns 5 to 29, bits 5 to 7
                // are set singly, (30 - 8) / 8 = 2 bytes are filled from column 8, and columns 24
                // to 29 are set singly again.
                if (x % 8 == 0 && clipped.right - x >= 8) {
                    LONG nBytes = (clipped.right - x) / 8;
                    std::fill(pRow + x / 8, pRow + x / 8 + nBytes, uchar(0xFF));
                    x += nBytes * 8;
                } else {
                    pRow[x / 8] |= uchar(1u << (x % 8));
                    ++x;
                }
            }
        }
    }
    return image;
}

bool WritePng(const QImage& image, PendingFile& file, std::string& sError) {
    QFile device;
    // The descriptor belongs to the PendingFile, which still needs it for Commit, so QFile must
    // not close it.
    if (!device.open(file.Fd(), QIODevice::WriteOnly, QFileDevice::DontCloseHandle)) {
        sError = "cannot be written";
        return false;
    }
    QImageWriter writer(&device, "png");
    if (!writer.write(image)) {
        sError = "cannot be written (" + writer.errorString().toStdString() + ")";
        return false;
    }
    // Buffered bytes must reach the descriptor before Commit renames the file, and a failure at
    // this point can still be reported.
    if (!device.flush()) {
        sError = "cannot be written (" + device.errorString().toStdString() + ")";
        return false;
    }
    return true;
}
