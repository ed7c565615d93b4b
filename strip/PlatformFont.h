#pragma once

#include <QFont>

#include "strip/LogFont.h"

namespace quillfen {

// The QFont a LogFont record stands for. The record's character set, precisions, quality and
// pitch are not consulted: the font is always made with the defaults and proof quality.
// dpiY turns a zero lfHeight (the default size, 12 points) into pixels.
QFont MakePlatformFont(const LogFont& logFont, int dpiY);

// The pixel rows of a line drawn under or through text, from top, relative to the baseline.
struct LineRows {
    int top = 0;
    int height = 1;
};

// Where one underline, or one strike-out line, goes for a whole text output in this font: at the
// position and thickness of the font itself, whichever fallback fonts supply some glyphs. For a
// text this font draws alone, the rows are those Qt's own underline and strike-out fill.
LineRows UnderlineRows(const QFont& font);
LineRows StrikeOutRows(const QFont& font);

} // namespace quillfen
