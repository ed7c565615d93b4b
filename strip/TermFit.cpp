#include "strip/TermFit.h"

#include <QRegularExpression>

#include "strip/DrawSurface.h"
#include "strip/MeasuredFont.h"

namespace quillfen {

TermFit FitTerm(const EngineProfile& engine, const QString& term, int dpiY) {
    // The font PaintStrip sets for the term, on the panel's own record.
    LogFont record;
    record.lfHeight = DrawSurface::FontHeightForPoints(engine.term.size, dpiY);
    record.lfWeight = engine.term.bold != 0 ? 700 : 0;
    const MeasuredFont font(record, dpiY);
    // The text as the strip has it, after its round trip through the picture's encoding.
    QString drawn = TextToUnicode(TextFromUnicode(term));
    // Only its first line is in the box; what a line break sends below is out of it anyway.
    const qsizetype lineEnd = drawn.indexOf(QRegularExpression(QStringLiteral("[\\r\\n]")));
    if (lineEnd >= 0)
        drawn.truncate(lineEnd);
    const int room = engine.termBoxRight + 1 - engine.layout.TermX;
    TermFit fit;
    fit.fits = font.LineWidth(drawn) <= room;
    if (fit.fits) {
        fit.shown = drawn.size();
        return fit;
    }
    // The longest start that still ends inside: widths grow with the length, so a binary search.
    qsizetype low = 0, high = drawn.size();
    while (low < high) {
        const qsizetype middle = (low + high + 1) / 2;
        if (font.LineWidth(drawn.first(middle)) <= room)
            low = middle;
        else
            high = middle - 1;
    }
    fit.shown = low;
    return fit;
}

} // namespace quillfen
