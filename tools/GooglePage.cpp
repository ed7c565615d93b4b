#include "GooglePage.h"
#include "EnginePages.h"

#include "PageFonts.h"
#include "TextOutline.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QList>
#include <QPainter>

namespace quillfen::tools {

namespace {

const QColor kBlue(25, 84, 214);
const QColor kRed(214, 36, 18);
const QColor kYellow(240, 182, 0);
const QColor kGreen(22, 150, 40);
const QColor kLinkBlue(17, 17, 204);

// The word mark in blue, red, yellow, blue, green, red over a light grey shadow, 5-140, 8-55.
void DrawLogo(QPainter& painter) {
    const QString word = QStringLiteral("Google");
    const QList<QColor> colours = {kBlue, kRed, kYellow, kBlue, kGreen, kRed};
    const QFont font = SerifFont(56);

    // Letters one by one, each where it stands in the kerned word.
    const QFontMetricsF metrics(font);
    QList<QPainterPath> letters;
    QPainterPath whole;
    for (int i = 0; i < word.size(); ++i) {
        QPainterPath letter;
        letter.addText(QPointF(metrics.horizontalAdvance(word.left(i)), 0), font, word.mid(i, 1));
        letters.append(letter);
        whole.addPath(letter);
    }
    // The shadow lies 2 pixels right of and below the letters and ends the logo's box.
    const QRect lettersBox(QPoint(5, 8), QPoint(138, 53));
    const QRectF ink = whole.boundingRect();
    const QRectF area = PixelArea(lettersBox);
    QTransform fit;
    fit.translate(area.left(), area.top());
    fit.scale(area.width() / ink.width(), area.height() / ink.height());
    fit.translate(-ink.left(), -ink.top());

    painter.fillPath(QTransform::fromTranslate(2, 2).map(fit.map(whole)), QColor(212, 212, 212));
    for (int i = 0; i < letters.size(); ++i) {
        const QPainterPath letter = fit.map(letters[i]);
        QLinearGradient shade(0, area.top(), 0, area.bottom());
        shade.setColorAt(0, colours[i].lighter(135));
        shade.setColorAt(0.55, colours[i]);
        shade.setColorAt(1, colours[i].darker(115));
        painter.fillPath(letter, shade);
    }
}

// Frame 161-650, 14-45 running off the right edge: 203 above, 154 below, 230 under it on row 46.
void DrawSearchBox(QPainter& painter) {
    painter.fillRect(QRect(QPoint(161, 14), QPoint(650, 14)), QColor(203, 203, 203));
    painter.fillRect(QRect(QPoint(161, 15), QPoint(161, 44)), QColor(186, 186, 186));
    painter.fillRect(QRect(QPoint(161, 45), QPoint(650, 45)), QColor(154, 154, 154));
    painter.fillRect(QRect(QPoint(161, 46), QPoint(650, 46)), QColor(230, 230, 230));
    painter.fillRect(QRect(QPoint(162, 15), QPoint(650, 44)), Qt::white);
}

void DrawResultCount(QPainter& painter) {
    painter.fillPath(TextFilling(QStringLiteral("找到约 86,200 条结果 （用时 0.05 秒）"),
                                 ChineseFont(12), QRect(QPoint(170, 54), QPoint(352, 64))),
                     QColor(68, 68, 68));
}

// A square of four coloured tiles with 所有结果 in bold; below it a camera and the 图片 link, both
// cut off by the bottom edge.
void DrawLeftColumn(QPainter& painter) {
    const QRectF tile(0, 0, 8, 8);
    const QList<std::pair<QPointF, QColor>> tiles = {
        {{6, 84}, kBlue}, {{16, 84}, kRed}, {{6, 94}, kYellow}, {{16, 94}, kGreen}};
    for (const auto& [corner, colour] : tiles) {
        QPainterPath square;
        square.addRoundedRect(tile.translated(corner), 1.5, 1.5);
        painter.fillPath(square, colour);
    }
    painter.fillPath(TextFilling(QStringLiteral("所有结果"), ChineseFont(15),
                                 QRect(QPoint(28, 86), QPoint(92, 100)), 0.9),
                     Qt::black);

    // Camera: body, lens and the bump of the viewfinder; the body runs past row 120.
    QPainterPath body;
    body.addRoundedRect(QRectF(6, 112, 18, 13), 2, 2);
    QPainterPath bump;
    bump.addRoundedRect(QRectF(10, 109, 7, 4), 1, 1);
    QPainterPath lens;
    lens.addEllipse(QPointF(15, 119), 4.2, 4.2);
    QPainterPath glass;
    glass.addEllipse(QPointF(15, 119), 2.4, 2.4);
    painter.fillPath(body.united(bump) - lens, kBlue);
    painter.fillPath(glass, kBlue.lighter(140));

    QPainterPath label = ScaledToHeight(TextOutline(QStringLiteral("图片"), ChineseFont(16)),
                                        QRect(QPoint(28, 110), QPoint(58, 124)));
    const QRectF ink = label.boundingRect();
    label.translate(58 + 1 - ink.right(), 0);
    painter.fillPath(label, kLinkBlue);
}

void DrawColumnRule(QPainter& painter) {
    painter.fillRect(QRect(QPoint(152, 78), QPoint(152, 120)), QColor(222, 222, 222));
}

void DrawPrompt(QPainter& painter) {
    painter.fillPath(TextFilling(QStringLiteral("您是不是要找:"), ChineseFont(16),
                                 QRect(QPoint(169, 88), QPoint(268, 103))),
                     Qt::black);
}

} // namespace

QImage DrawGooglePage(int scale) {
    QImage page(651 * scale, 121 * scale, QImage::Format_RGB32);
    page.fill(Qt::white);
    QPainter painter(&page);
    painter.setRenderHint(QPainter::Antialiasing);
    // The same drawing in the 1x picture's coordinates, with scale times the pixels.
    painter.scale(scale, scale);
    DrawLogo(painter);
    DrawSearchBox(painter);
    DrawResultCount(painter);
    DrawLeftColumn(painter);
    DrawColumnRule(painter);
    DrawPrompt(painter);
    return page;
}

namespace {
const EnginePageRegistration kRegistered(QStringLiteral("google"), DrawGooglePage);
} // namespace

} // namespace quillfen::tools
