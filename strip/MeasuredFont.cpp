#include "strip/MeasuredFont.h"

#include "strip/TextLines.h"

namespace quillfen {

MeasuredFont::MeasuredFont(const LogFont& record, int dpiY)
    : glyphFont_(MakePlatformFont(record, dpiY)), metrics_(glyphFont_), ascent_(metrics_.ascent()),
      cellHeight_(metrics_.ascent() + metrics_.descent()) {
    if (record.lfUnderline)
        underline_ = UnderlineRows(glyphFont_);
    if (record.lfStrikeOut)
        strikeOut_ = StrikeOutRows(glyphFont_);
    glyphFont_.setUnderline(false);
    glyphFont_.setStrikeOut(false);
}

int MeasuredFont::LineWidth(const QString& line) const {
    return line.isEmpty() ? 0 : metrics_.horizontalAdvance(line);
}

TextAdvance MeasuredFont::AdvanceOf(const Text& text) const {
    TextAdvance advance;
    ForEachLine(text, [&](qsizetype begin, qsizetype end, bool last) {
        if (last)
            advance.dx = LineWidth(TextToUnicode(LineOf(text, begin, end)));
        else
            advance.dy += static_cast<int64_t>(cellHeight_) + 2;
    });
    return advance;
}

} // namespace quillfen
