#include "strip/MeasuredFont.h"

#include <algorithm>
#include <climits>

#include "strip/TextLines.h"

namespace quillfen {

MeasuredFont::MeasuredFont(const LogFont& record, int dpiY, int scale)
    : glyphFont_(MakePlatformFont(record, dpiY)), metrics_(glyphFont_), ascent_(metrics_.ascent()),
      cellHeight_(metrics_.ascent() + metrics_.descent()) {
    if (record.lfUnderline)
        underline_ = UnderlineRows(glyphFont_);
    if (record.lfStrikeOut)
        strikeOut_ = StrikeOutRows(glyphFont_);
    glyphFont_.setUnderline(false);
    glyphFont_.setStrikeOut(false);
    // Hinted for its own size: a picture at 2x has crisp glyphs, not the 1x ones enlarged.
    if (scale > 1) {
        glyphFont_.setPixelSize(
            static_cast<int>(std::min<int64_t>(int64_t{glyphFont_.pixelSize()} * scale, INT_MAX)));
        glyphMetrics_.emplace(glyphFont_);
    }
}

int MeasuredFont::DrawnWidth(const QString& line) const {
    if (!glyphMetrics_)
        return LineWidth(line);
    return line.isEmpty() ? 0 : glyphMetrics_->horizontalAdvance(line);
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
