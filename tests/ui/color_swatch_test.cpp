// The colour swatch: the current colour, its hexadecimal text and the text's colour, read
// from the pixels it paints.
#include <QPainter>
#include <QWidget>
#include <set>

#include "platform/ui/window/qt_access.h"
#include "ui_fixture.h"
#include "view/messages.h"

namespace {

struct Example {
    COLORREF crReported;  // 0x00BBGGRR
    const char* pszText;
    QRgb rgbText;
};

// The worked examples: pixel colours as red, green, blue bytes.
const Example kExamples[] = {
    {RGB(0, 0, 0), "0x000000", 0xFFFFFF},          {RGB(255, 255, 255), "0xFFFFFF", 0x000000},
    {RGB(255, 0, 0), "0x0000FF", 0x000000},        {RGB(0, 255, 0), "0x00FF00", 0x000000},
    {RGB(0, 0, 255), "0xFF0000", 0x000000},        {RGB(0, 0, 128), "0x800000", 0x000000},
    {RGB(128, 0, 0), "0x000080", 0x000000},        {RGB(127, 127, 127), "0x7F7F7F", 0xFFFFFF},
    {RGB(0x12, 0x34, 0x56), "0x563412", 0xFFFFFF},
};

QRgb ToRgb(COLORREF c) {
    return (QRgb(GetRValue(c)) << 16) | (QRgb(GetGValue(c)) << 8) | GetBValue(c);
}

// The client area as painted, inside the sunken edge.
QImage PaintedClient(CColorSwatch& swatch) {
    QWidget* w = AfxGetWidget(&swatch);
    CRect rc;
    swatch.GetClientRect(&rc);
    return w->grab()
        .toImage()
        .copy(2, 2, rc.Width(), rc.Height())
        .convertToFormat(QImage::Format_RGB32);
}

// What the text looks like: the fill, and the text centred on one line in the system font.
QImage Expected(QSize size, COLORREF crFill, const char* pszText, QRgb rgbText) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor::fromRgb(ToRgb(crFill)));
    QPainter p(&image);
    p.setFont(AfxGetSystemFont());
    p.setPen(QColor::fromRgb(rgbText));
    p.drawText(QRect(QPoint(), size), Qt::AlignCenter | Qt::TextSingleLine,
               QString::fromLatin1(pszText));
    return image;
}

}  // namespace

class SwatchExamples : public DialogTest, public ::testing::WithParamInterface<Example> {};

TEST_P(SwatchExamples, TextAndTextColour) {
    const Example& e = GetParam();
    m_pDlg->SendMessage(WM_PIXELCOLOR, e.crReported, 0);
    EXPECT_EQ(m_pDlg->m_wndColor.GetColor(), e.crReported);
    const QImage painted = PaintedClient(m_pDlg->m_wndColor);
    ASSERT_FALSE(painted.isNull());
    // Only the fill and the text colour: the text is drawn over the fill without a box.
    std::set<QRgb> colours;
    int nText = 0;
    for (int y = 0; y < painted.height(); ++y) {
        for (int x = 0; x < painted.width(); ++x) {
            const QRgb c = painted.pixel(x, y) & 0xFFFFFF;
            colours.insert(c);
            nText += c == e.rgbText;
        }
    }
    EXPECT_EQ(colours, (std::set<QRgb>{ToRgb(e.crReported), e.rgbText}));
    EXPECT_GT(nText, 40);
    EXPECT_EQ(painted, Expected(painted.size(), e.crReported, e.pszText, e.rgbText))
        << "the swatch does not show " << e.pszText;
}

INSTANTIATE_TEST_SUITE_P(WorkedExamples, SwatchExamples, ::testing::ValuesIn(kExamples),
                         [](const auto& info) { return std::string(info.param.pszText); });

using Swatch = DialogTest;

TEST_F(Swatch, StartsBlackWithWhiteText) {
    const QImage painted = PaintedClient(m_pDlg->m_wndColor);
    EXPECT_EQ(painted, Expected(painted.size(), 0, "0x000000", 0xFFFFFF));
}

TEST_F(Swatch, ThresholdIsOneByteOfAtLeast0x80) {
    for (const auto& [cr, rgbText] :
         {std::pair{RGB(0, 0x80, 0), QRgb(0)}, std::pair{RGB(0x7F, 0x7F, 0x7F), QRgb(0xFFFFFF)},
          std::pair{RGB(0x7F, 0x7F, 0x80), QRgb(0)}}) {
        CString s;
        s.Format("0x%06X", cr);
        m_pDlg->SendMessage(WM_PIXELCOLOR, cr, 0);
        const QImage painted = PaintedClient(m_pDlg->m_wndColor);
        EXPECT_EQ(painted, Expected(painted.size(), cr, s, rgbText)) << s.str();
    }
}

TEST_F(Swatch, SetColorReturnsThePreviousColour) {
    CColorSwatch swatch(RGB(1, 2, 3));
    EXPECT_EQ(swatch.GetColor(), RGB(1, 2, 3));
    EXPECT_EQ(swatch.SetColor(RGB(4, 5, 6)), RGB(1, 2, 3));
    EXPECT_EQ(swatch.GetColor(), RGB(4, 5, 6));
}
