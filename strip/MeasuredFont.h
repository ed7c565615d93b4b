#pragma once

#include <QFont>
#include <QFontMetrics>
#include <QString>
#include <cstdint>

#include "core/Text.h"
#include "strip/LogFont.h"
#include "strip/PlatformFont.h"

namespace quillfen {

// How a text moves the write position: x by the width of its last line, y by its line breaks.
struct TextAdvance {
    int64_t dx = 0;
    int64_t dy = 0;
};

// The platform font made from a LogFont record, with the measures that drawing needs.
class MeasuredFont {
public:
    // dpiY matters only for an lfHeight of 0 (the default size).
    MeasuredFont(const LogFont& record, int dpiY);

    // The font that draws the glyphs: without Qt's own lines, which it would place per fallback
    // font, so that a mixed Chinese and Latin text had a stepped underline.
    const QFont& GlyphFont() const { return glyphFont_; }
    // Where the one underline and strike-out line of a text output go; see PlatformFont.h.
    const LineRows& Underline() const { return underline_; }
    const LineRows& StrikeOut() const { return strikeOut_; }
    int Ascent() const { return ascent_; }
    int CellHeight() const { return cellHeight_; } // ascent + descent

    // The width of one line (no CR or LF in it): the sum of its characters' advances.
    int LineWidth(const QString& line) const;
    // Where a whole text moves the write position, measured as Write measures it.
    TextAdvance AdvanceOf(const Text& text) const;

private:
    QFont glyphFont_;
    QFontMetrics metrics_;
    LineRows underline_;
    LineRows strikeOut_;
    int ascent_;
    int cellHeight_;
};

} // namespace quillfen
