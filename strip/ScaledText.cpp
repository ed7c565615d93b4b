#include "strip/ScaledText.h"

#include <QGlyphRun>
#include <QTextLayout>
#include <QTextOption>
#include <algorithm>

namespace quillfen {

ScaledText::ScaledText(const QFont& font, int scale) : font_(font), scale_(scale) {}

const QRawFont& ScaledText::Scaled(const QRawFont& font) {
    const auto found = std::find_if(scaled_.begin(), scaled_.end(),
                                    [&](const auto& pair) { return pair.first == font; });
    if (found != scaled_.end())
        return found->second;
    QRawFont scaled = font;
    scaled.setPixelSize(font.pixelSize() * scale_);
    return scaled_.emplace_back(font, scaled).second;
}

void ScaledText::Draw(QPainter& painter, QPoint origin, const QString& line) {
    // Laid out as QPainter::drawText lays out a line: one line, no wrapping, the painter's
    // direction.
    QTextLayout layout(line, font_);
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    option.setTextDirection(painter.layoutDirection());
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine textLine = layout.createLine();
    textLine.setPosition(QPointF(0, 0));
    layout.endLayout();
    // The glyphs' places relative to the baseline's start, in the font's pixels.
    const QPointF baseline(0, textLine.ascent());
    for (QGlyphRun run : layout.glyphRuns()) {
        QList<QPointF> positions = run.positions();
        for (QPointF& position : positions)
            position = (position - baseline) * scale_;
        const QRawFont& scaled = Scaled(run.rawFont());
        if (scaled.isValid()) {
            run.setRawFont(scaled);
            run.setPositions(positions);
            painter.drawGlyphRun(origin, run);
        } else {
            // A font that cannot be made at another size is enlarged by the painter.
            painter.save();
            painter.translate(origin);
            painter.scale(scale_, scale_);
            for (QPointF& position : positions)
                position /= scale_;
            run.setPositions(positions);
            painter.drawGlyphRun(QPointF(0, 0), run);
            painter.restore();
        }
    }
}

} // namespace quillfen
