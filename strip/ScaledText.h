#pragma once

#include <QFont>
#include <QGlyphRun>
#include <QPainter>
#include <QPoint>
#include <QRawFont>
#include <QString>
#include <QTextLayout>
#include <utility>
#include <vector>

namespace quillfen {

// One line of text drawn at a multiple of its font's size, laid out as the font lays it out:
// each glyph at scale times the place the font gives it (the panel's whole-pixel advances), and
// rendered by its own font engine made anew at scale times the pixel size, so that it is hinted,
// and emboldened where the face has no bold, for the size it is seen at. A painter's scale would
// keep the layout too, but Qt renders a transformed glyph without the synthetic bold that
// WenQuanYi Micro Hei needs for the bold words.
class ScaledText {
public:
    ScaledText(const QFont& font, int scale);

    // Draws a line (no CR or LF in it) with its baseline starting at origin, in the painter's
    // own pixels, which are the picture's. The glyphs are those QPainter::drawText would draw
    // with the font at 1x, in the same places times the scale. offset moves them right, in 1x
    // pixels: where the line is a part of a longer one.
    void Draw(QPainter& painter, QPoint origin, const QString& line, qreal offset = 0);
    // The same for a line laid out already (one QTextLine at 0, 0).
    void DrawLayout(QPainter& painter, QPoint origin, const QTextLayout& layout, qreal offset = 0);
    // Glyphs of a 1x font, placed from the pen on the baseline in 1x pixels, the pen at offset.
    void DrawGlyphs(QPainter& painter, QPoint origin, const QRawFont& font,
                    const QList<quint32>& glyphs, const QList<QPointF>& positions, qreal offset);
    int Scale() const { return scale_; }

    // Between the two, the glyphs drawn are kept and go out at EndLine in one run per font, in
    // the order the fonts first came: the order QTextLayout::glyphRuns gives a whole line, so
    // that a line drawn in parts overlaps its glyphs as the whole line does.
    void BeginLine();
    void EndLine(QPainter& painter, QPoint origin);

private:
    void DrawRun(QPainter& painter, QPoint origin, QGlyphRun run, QList<QPointF> positions);
    const QRawFont& Scaled(const QRawFont& font);

    QFont font_;
    int scale_;
    // Each font the lines fell back to, with its copy at scale times the size: made once, it
    // keeps its rendered glyphs between redraws.
    std::vector<std::pair<QRawFont, QRawFont>> scaled_;
    bool batching_ = false;
    std::vector<QGlyphRun> batch_; // one per scaled font, positions from the line's origin
};

} // namespace quillfen
