/*
 * Builds the layer's fonts from fixed families and pixel sizes, and measures a font for dialog
 * base units.
 */
#include "platform/ui/resources/fonts.h"

#include <QFont>
#include <QFontMetrics>
#include <QStringList>
#include <algorithm>

const QFont& AfxGetSystemFont() {
    static const QFont font = [] {
        QFont f;
        f.setFamilies({QStringLiteral("DejaVu Sans"), QStringLiteral("Sans Serif")});
        f.setPixelSize(13);
        f.setBold(true);
        f.setStyleStrategy(QFont::NoAntialias);
        return f;
    }();
    return font;
}

// Adding half the divisor rounds to the nearest pixel: 8 points give 804 / 72 = 11. The minimum of
// 1 keeps the size valid for zero or negative points.
QFont AfxMakeDialogFont(const char* pszFace, int nPointSize) {
    QFont f;
    f.setFamilies({QString::fromUtf8(pszFace ? pszFace : ""), QStringLiteral("DejaVu Sans"),
                   QStringLiteral("Sans Serif")});
    // Points at the platform's 96 dots per inch, rounded as the platform rounds them.
    f.setPixelSize(std::max(1, (nPointSize * 96 + 36) / 72));
    return f;
}

SIZE AfxGetDialogBaseUnits(const QFont& font) {
    const QFontMetrics fm(font);
    const int nWidth = fm.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    // Averages 52 letters with rounding: a width of 364 gives 14, then 15 / 2 = 7.
    return SIZE{(nWidth / 26 + 1) / 2, fm.height()};
}
