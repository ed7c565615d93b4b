#include "strip/ScaledText.h"

#include <QGlyphRun>
#include <QTextLayout>
#include <QTextOption>
#include <algorithm>
#include <limits>
#include <tuple>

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

void ScaledText::Draw(QPainter& painter, QPoint origin, const QString& line, qreal offset) {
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
    DrawLayout(painter, origin, layout, offset);
}

void ScaledText::DrawLayout(QPainter& painter, QPoint origin, const QTextLayout& layout,
                            qreal offset) {
    // The glyphs' places relative to the baseline's start, in the font's pixels.
    const QPointF baseline(-offset, layout.lineAt(0).ascent());
    const bool ownLine = !batching_;
    if (ownLine)
        BeginLine();
    for (const QGlyphRun& run : layout.glyphRuns()) {
        QList<QPointF> positions = run.positions();
        for (QPointF& position : positions)
            position = (position - baseline) * scale_;
        DrawRun(painter, origin, run, std::move(positions));
    }
    if (ownLine)
        EndLine(painter, origin);
}

void ScaledText::DrawGlyphs(QPainter& painter, QPoint origin, const QRawFont& font,
                            const QList<quint32>& glyphs, const QList<QPointF>& positions,
                            qreal offset) {
    QGlyphRun run;
    run.setRawFont(font);
    run.setGlyphIndexes(glyphs);
    QList<QPointF> scaled = positions;
    for (QPointF& position : scaled)
        position = (position + QPointF(offset, 0)) * scale_;
    DrawRun(painter, origin, run, std::move(scaled));
}

void ScaledText::DrawRun(QPainter& painter, QPoint origin, QGlyphRun run,
                         QList<QPointF> positions) {
    const QRawFont& scaled = Scaled(run.rawFont());
    if (scaled.isValid() && batching_) {
        auto kept = std::find_if(batch_.begin(), batch_.end(),
                                 [&](const QGlyphRun& k) { return k.rawFont() == scaled; });
        if (kept == batch_.end()) {
            run.setRawFont(scaled);
            run.setPositions(positions);
            batch_.push_back(run);
        } else {
            kept->setGlyphIndexes(kept->glyphIndexes() + run.glyphIndexes());
            kept->setPositions(kept->positions() + positions);
        }
    } else if (scaled.isValid()) {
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

void ScaledText::BeginLine() {
    batching_ = true;
    batch_.clear();
}

void ScaledText::EndLine(QPainter& painter, QPoint origin) {
    batching_ = false;
    // Where the glyphs of two fonts overlap, the one drawn last shows: drawn from the font whose
    // glyphs start leftmost, not in the order of Qt's table of runs, which changes with every
    // process's hash seed, so that the same texts give the same pixels in every process.
    const auto leftmost = [](const QGlyphRun& run) {
        qreal x = std::numeric_limits<qreal>::max();
        for (const QPointF& position : run.positions())
            x = std::min(x, position.x());
        return x;
    };
    std::vector<std::tuple<qreal, QString, qreal, size_t>> order;
    for (size_t i = 0; i < batch_.size(); ++i)
        order.emplace_back(leftmost(batch_[i]), batch_[i].rawFont().familyName(),
                           batch_[i].rawFont().pixelSize(), i);
    std::sort(order.begin(), order.end());
    for (const auto& entry : order)
        painter.drawGlyphRun(origin, batch_[std::get<3>(entry)]);
    batch_.clear();
}

} // namespace quillfen
