/*
 * Paints a 659 by 127 picture of a search page's header with QPainter and registers the painting
 * function under the name baidu. DrawBaiduPage fills the page white and calls one function for
 * each part. These use fixed coordinates of the unscaled page, while the painter's scale turns
 * them into more pixels. Lettering is filled as outline paths and not drawn as text, so it is
 * enlarged as shapes along with everything else.
 */
#include "BaiduPage.h"
#include "EnginePages.h"

#include "PageFonts.h"
#include "TextOutline.h"

#include <QLinearGradient>
#include <QList>
#include <QPainter>

namespace quillfen::tools {

namespace {

const QColor kRed(222, 30, 22);
const QColor kPawBlue(36, 44, 214);
const QColor kLinkBlue(0, 0, 204);

// Red Bai, a blue paw print whose pad carries a white du, red 百度; all within 15-131, 5-42.
void DrawLogo(QPainter& painter) {
    // The rectangles built from two QPoint corners include both: columns 15 to 55 are 41 pixels
    // wide.
    QFont latin = LatinFont(40, true);
    latin.setItalic(true);
    painter.fillPath(StretchedInto(TextOutline(QStringLiteral("Bai"), latin),
                                   QRect(QPoint(15, 17), QPoint(55, 42))),
                     kRed);

    // Four toes in an arc above a rounded pad.
    QPainterPath paw;
    paw.addEllipse(QRectF(57.5, 15.5, 8.5, 10.5));
    paw.addEllipse(QRectF(64.5, 5.0, 9.0, 12.0));
    paw.addEllipse(QRectF(76.0, 5.0, 9.0, 12.0));
    paw.addEllipse(QRectF(84.5, 15.5, 8.5, 10.5));
    QPainterPath pad;
    // The pad is symmetric about x = 75.25, the middle of 57.5 and 93; move the points on both
    // sides together.
    pad.moveTo(75.25, 20.0);
    pad.cubicTo(83.0, 20.0, 93.0, 32.0, 93.0, 37.0);
    pad.cubicTo(93.0, 41.0, 89.0, 43.0, 85.0, 43.0);
    pad.lineTo(65.5, 43.0);
    pad.cubicTo(61.5, 43.0, 57.5, 41.0, 57.5, 37.0);
    pad.cubicTo(57.5, 32.0, 67.5, 20.0, 75.25, 20.0);
    paw.addPath(pad);
    // The default odd-even rule would leave a hole wherever a toe and the pad overlap.
    paw.setFillRule(Qt::WindingFill);
    painter.fillPath(paw, kPawBlue);
    // Must come after the paw, which would otherwise cover the white letters.
    painter.fillPath(StretchedInto(TextOutline(QStringLiteral("du"), LatinFont(14, true)),
                                   QRect(QPoint(67, 29), QPoint(84, 40))),
                     Qt::white);

    painter.fillPath(TextFilling(QStringLiteral("百度"), ChineseFont(20),
                                 QRect(QPoint(96, 23), QPoint(131, 42)), 1.0),
                     kRed);
}

// 新闻 网页 贴吧 知道 MP3 图片 视频 地图 更多 and a small triangle, spread over 152-510, 27-41.
void DrawNavigation(QPainter& painter) {
    struct Tab {
        QString label;
        bool current;
    };
    const QList<Tab> tabs = {{QStringLiteral("新闻"), false}, {QStringLiteral("网页"), true},
                             {QStringLiteral("贴吧"), false}, {QStringLiteral("知道"), false},
                             {QStringLiteral("MP3"), false},  {QStringLiteral("图片"), false},
                             {QStringLiteral("视频"), false}, {QStringLiteral("地图"), false},
                             {QStringLiteral("更多"), false}};
    const int left = 152, right = 510, inkTop = 27, underlineRow = 41;
    const int triangleWidth = 7, triangleGap = 3;

    QList<QPainterPath> outlines;
    qreal inkWidths = 0;
    // Starts larger than any real coordinate, so the first outline replaces it.
    qreal top = 1e9;
    for (const Tab& tab : tabs) {
        // The first character alone picks the font, so a label must not be empty or mix scripts.
        const bool latin = tab.label.at(0).unicode() < 0x80;
        QPainterPath outline =
            latin ? TextOutline(tab.label, LatinFont(14)) : TextOutline(tab.label, ChineseFont(13));
        if (tab.current)
            outline = Thickened(outline, 0.9);
        top = std::min(top, outline.boundingRect().top());
        inkWidths += outline.boundingRect().width();
        outlines.append(outline);
    }
    // Shares the space left by the ink and the triangle among the gaps between tabs, one fewer
    // than the tabs. The + 1 counts column 510 itself: with 240 pixels of ink, (511 - 152 - 240 -
    // 3 - 7) / 8 = 13.625.
    const qreal gap =
        (right + 1 - left - inkWidths - triangleGap - triangleWidth) / (tabs.size() - 1);

    qreal x = left;
    for (int i = 0; i < tabs.size(); ++i) {
        const QRectF ink = outlines[i].boundingRect();
        // Only the drawing position is rounded to a whole column; x keeps its fraction, so
        // rounding errors do not add up along the row.
        const qreal start = std::round(x);
        painter.save();
        // The shift uses the highest top of all labels and not each label's own, so they keep
        // their common baseline and the tallest ink starts at row 27.
        painter.translate(start - ink.left(), inkTop - top);
        painter.fillPath(outlines[i], tabs[i].current ? QColor(Qt::black) : kLinkBlue);
        painter.restore();
        if (!tabs[i].current)
            painter.fillRect(QRectF(start, underlineRow, std::round(ink.width()), 1), kLinkBlue);
        x += ink.width() + gap;
    }
    // The drop-down mark after 更多, ending on the last column of the row of links.
    QPainterPath triangle;
    // Coordinate 511 is the right edge of column 510. The tip lies halfway along, at 511 - 3.5 =
    // 507.5.
    triangle.moveTo(right + 1 - triangleWidth, 33);
    triangle.lineTo(right + 1, 33);
    triangle.lineTo(right + 1 - triangleWidth / 2.0, 37);
    triangle.closeSubpath();
    painter.fillPath(triangle, kLinkBlue);
}

// Frame 15-549, 50-81: grey 123 on the top and left, 182 on the bottom and right, white inside.
void DrawSearchBox(QPainter& painter) {
    // Each rectangle covers part of the one before, so the order matters. Of the first, only
    // column 549 and row 81 remain, including the corners at the top right and bottom left.
    painter.fillRect(QRect(QPoint(15, 50), QPoint(549, 81)), QColor(182, 182, 182));
    painter.fillRect(QRect(QPoint(15, 50), QPoint(548, 50)), QColor(123, 123, 123));
    painter.fillRect(QRect(QPoint(15, 51), QPoint(15, 80)), QColor(123, 123, 123));
    painter.fillRect(QRect(QPoint(16, 51), QPoint(548, 80)), Qt::white);
}

// 555-650, 50-82: dark grey frame, a face shading from light to darker grey, 百度一下 in black.
void DrawSearchButton(QPainter& painter) {
    const QRect button(QPoint(555, 50), QPoint(650, 82));
    painter.fillRect(button, QColor(120, 120, 120));
    // The gradient spans the inside of the frame, from the top of row 51 to the bottom of row 81.
    QLinearGradient face(0, 51, 0, 82);
    face.setColorAt(0, QColor(252, 252, 252));
    face.setColorAt(1, QColor(212, 212, 212));
    painter.fillRect(button.adjusted(1, 1, -1, -1), face);
    // Painted over the gradient as a highlight along the top row of the face.
    painter.fillRect(QRect(QPoint(556, 51), QPoint(649, 51)), Qt::white);
    painter.fillPath(TextFilling(QStringLiteral("百度一下"), ChineseFont(13),
                                 QRect(QPoint(574, 59), QPoint(628, 71)), 0.35),
                     Qt::black);
}

void DrawPrompt(QPainter& painter) {
    painter.fillPath(TextFilling(QStringLiteral("您要找的是不是:"), ChineseFont(13),
                                 QRect(QPoint(15, 103), QPoint(122, 115)), 0.9),
                     Qt::black);
}

} // namespace

// The scale must be at least 1, since 0 would give an image without pixels. A scale of 2 gives
// 1318 by 254 with the same layout.
QImage DrawBaiduPage(int scale) {
    QImage page(659 * scale, 127 * scale, QImage::Format_RGB32);
    page.fill(Qt::white);
    QPainter painter(&page);
    painter.setRenderHint(QPainter::Antialiasing);
    // The same drawing in the 1x picture's coordinates, with scale times the pixels.
    painter.scale(scale, scale);
    DrawLogo(painter);
    DrawNavigation(painter);
    DrawSearchBox(painter);
    DrawSearchButton(painter);
    DrawPrompt(painter);
    return page;
}

namespace {
// Its constructor runs during static initialisation, so the page is registered without an explicit
// call.
const EnginePageRegistration kRegistered(QStringLiteral("baidu"), DrawBaiduPage);
} // namespace

} // namespace quillfen::tools
