/*
 * Turns text into paths and fits their ink to pixel boxes. TextFilling lays the text out unspaced
 * to measure it, derives the letter spacing that suits the box, lays it out again and lets
 * StretchedInto settle the rest. The fits divide by the ink's size, so an outline without ink must
 * not reach them.
 */
#include "TextOutline.h"

#include <QFontMetricsF>
#include <QPainterPathStroker>
#include <QTransform>

namespace quillfen::tools {

QPainterPath TextOutline(const QString& text, const QFont& font) {
    QPainterPath path;
    path.addText(QPointF(0, 0), font, text);
    return path;
}

QPainterPath SpacedTextOutline(const QString& text, const QFont& font, qreal spacing) {
    QPainterPath path;
    const QFontMetricsF metrics(font);
    qreal x = 0;
    for (int i = 0; i < text.size(); ++i) {
        // Keep a surrogate pair together.
        const int length = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const QString character = text.mid(i, length);
        path.addText(QPointF(x, 0), font, character);
        // Each character is measured alone, so kerning between neighbours plays no part.
        x += metrics.horizontalAdvance(character) + spacing;
        i += length - 1;
    }
    return path;
}

QPainterPath Thickened(const QPainterPath& outline, qreal width) {
    QPainterPathStroker stroker;
    stroker.setWidth(width);
    stroker.setJoinStyle(Qt::RoundJoin);
    stroker.setCapStyle(Qt::RoundCap);
    // The stroke is centred on the outline: a width of 0.9 moves each edge out by 0.45.
    return outline.united(stroker.createStroke(outline)).simplified();
}

QRectF PixelArea(const QRect& box) {
    // QRect's right() is the last column itself: columns 28 to 92 give a width of 65 and a right
    // edge at 93.
    return QRectF(box.left(), box.top(), box.width(), box.height());
}

QPainterPath StretchedInto(const QPainterPath& outline, const QRect& box) {
    const QRectF ink = outline.boundingRect();
    const QRectF area = PixelArea(box);
    QTransform transform;
    // A point meets these in reverse: ink corner to the origin, scaling, then the move to the box.
    transform.translate(area.left(), area.top());
    transform.scale(area.width() / ink.width(), area.height() / ink.height());
    transform.translate(-ink.left(), -ink.top());
    return transform.map(outline);
}

QPainterPath ScaledToHeight(const QPainterPath& outline, const QRect& box) {
    const QRectF ink = outline.boundingRect();
    const QRectF area = PixelArea(box);
    const qreal scale = area.height() / ink.height();
    QTransform transform;
    transform.translate(area.left(), area.top());
    transform.scale(scale, scale);
    transform.translate(-ink.left(), -ink.top());
    return transform.map(outline);
}

QPainterPath TextFilling(const QString& text, const QFont& font, const QRect& box,
                         qreal boldWidth) {
    auto shape = [&](qreal spacing) {
        const QPainterPath outline = SpacedTextOutline(text, font, spacing);
        return boldWidth > 0 ? Thickened(outline, boldWidth) : outline;
    };
    const QRectF area = PixelArea(box);
    const QRectF natural = shape(0).boundingRect();
    const qreal scale = area.height() / natural.height();
    // The ink's width grows by one spacing per gap between characters.
    const int gaps = static_cast<int>(text.size()) - 1;
    // In unscaled font pixels: ink of 50 x 12 for a 65 x 15 box has scale 1.25, so four characters
    // share 65 / 1.25 - 50 = 2 over three gaps. Negative spacing draws them together.
    const qreal spacing = gaps > 0 ? (area.width() / scale - natural.width()) / gaps : 0;
    // Exact to the pixel even where the spacing had to be rounded by the layout.
    return StretchedInto(shape(spacing), box);
}

} // namespace quillfen::tools
