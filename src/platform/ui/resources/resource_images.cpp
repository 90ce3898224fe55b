// The pixel art of cursors and icons, read into Qt images.
#include "platform/ui/resources/resource_images.h"

#include <QPixmap>

QImage AfxPixelArtImage(const PixelArt& art) {
    QImage image(art.nWidth, art.nHeight, QImage::Format_ARGB32);
    for (int y = 0; y < art.nHeight; ++y) {
        const char* row = art.ppRows[y];
        for (int x = 0; x < art.nWidth; ++x) {
            // X11 cursors cannot invert the screen: the inverting tip is drawn black.
            const char c = row[x];
            image.setPixel(x, y,
                           c == '.'                 ? 0xFFFFFFFFu
                           : (c == '#' || c == '~') ? 0xFF000000u
                                                    : 0u);
        }
    }
    return image;
}

QIcon AfxIconFromResource(HICON hIcon) {
    QIcon icon;
    if (hIcon == nullptr) {
        return icon;
    }
    icon.addPixmap(QPixmap::fromImage(AfxPixelArtImage(hIcon->large)));
    icon.addPixmap(QPixmap::fromImage(AfxPixelArtImage(hIcon->small)));
    return icon;
}
