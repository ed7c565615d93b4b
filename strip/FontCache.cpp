/*
 * Builds platform fonts with their measures and keeps them for reuse. Find has to be tried before
 * Make, since Make adds a font without looking for an equal one. Each MadeFont remembers the line
 * widths and text advances it has measured, and AdvanceOf takes its last line's width through
 * LineWidth. Those tables go with the font when it is evicted.
 */
#include "strip/FontCache.h"

#include <algorithm>

#include "strip/PlatformFont.h"
#include "strip/TextLines.h"

namespace quillfen {
namespace {

// Enough words for any strip; a text full of new words is measured afresh instead of growing
// the memory without bound.
constexpr qsizetype kKeptMeasures = 4096;

} // namespace

// Members are initialised in the header's declaration order, which has to keep font_ ahead of
// glyphFont_ and metrics_, and cellHeight_ ahead of mostAdvancePerByte_.
MadeFont::MadeFont(const LogFont& key, int dpiY, uint64_t serial)
    : key_(key), dpiY_(dpiY), serial_(serial), font_(MakePlatformFont(key, dpiY)),
      glyphFont_(font_), metrics_(font_), ascent_(metrics_.ascent()),
      cellHeight_(metrics_.ascent() + metrics_.descent()),
      mostAdvancePerByte_(8 * static_cast<int64_t>(std::max(cellHeight_, 1)) +
                          std::max(metrics_.maxWidth(), 0)) {
    glyphFont_.setUnderline(false);
    glyphFont_.setStrikeOut(false);
    if (key.lfUnderline)
        underline_ = UnderlineRows(font_);
    if (key.lfStrikeOut)
        strikeOut_ = StrikeOutRows(font_);
}

int MadeFont::LineWidth(const QString& line) {
    if (line.isEmpty())
        return 0;
    if (auto found = lineWidths_.constFind(line); found != lineWidths_.constEnd())
        return found.value();
    // Dropping the whole table costs only repeated measuring, as widths are returned by value.
    if (lineWidths_.size() >= kKeptMeasures)
        lineWidths_.clear();
    const int width = metrics_.horizontalAdvance(line);
    lineWidths_.insert(line, width);
    return width;
}

TextAdvance MadeFont::AdvanceOf(const Text& text) {
    if (text.isEmpty())
        return {};
    if (auto found = advances_.constFind(text); found != advances_.constEnd())
        return found.value();
    const QString unicode = TextToUnicode(text);
    TextAdvance advance;
    // Only the last line gives dx; each earlier one adds the cell height plus 2 to dy. With a cell
    // height of 15, a text of three lines gets dy 34.
    ForEachLine(unicode, [&](qsizetype begin, qsizetype end, bool last) {
        if (last)
            advance.dx = LineWidth(LineOf(unicode, begin, end));
        else
            advance.dy += static_cast<int64_t>(cellHeight_) + 2;
    });
    if (advances_.size() >= kKeptMeasures)
        advances_.clear();
    // The text may share memory that its owner frees (a TextArray's element): keep a copy.
    advances_.insert(Text(text.constData(), text.size()), advance);
    return advance;
}

bool SameLogFont(const LogFont& a, const LogFont& b) {
    if (a.lfHeight != b.lfHeight || a.lfWeight != b.lfWeight || a.lfUnderline != b.lfUnderline ||
        a.lfWidth != b.lfWidth || a.lfEscapement != b.lfEscapement ||
        a.lfOrientation != b.lfOrientation || a.lfItalic != b.lfItalic ||
        a.lfStrikeOut != b.lfStrikeOut || a.lfCharSet != b.lfCharSet ||
        a.lfOutPrecision != b.lfOutPrecision || a.lfClipPrecision != b.lfClipPrecision ||
        a.lfQuality != b.lfQuality || a.lfPitchAndFamily != b.lfPitchAndFamily)
        return false;
    // Names are compared by exact bytes, so two that differ only in case count as different fonts.
    const QByteArray& fa = a.lfFaceName;
    const QByteArray& fb = b.lfFaceName;
    return fa.size() == fb.size() && (fa.constData() == fb.constData() || fa == fb);
}

// Counts from 1, so no font gets serial 0 from here.
uint64_t NewFontSerial() {
    static uint64_t serials = 0;
    return ++serials;
}

MadeFont* FontCache::Find(const LogFont& key, int dpiY) {
    for (Kept& kept : fonts_) {
        if (kept.font->DpiY() == dpiY && SameLogFont(kept.font->Key(), key)) {
            kept.used = ++clock_;
            return kept.font.get();
        }
    }
    return nullptr;
}

MadeFont* FontCache::Make(const LogFont& key, int dpiY) {
    if (Full()) {
        auto oldest =
            std::min_element(fonts_.begin(), fonts_.end(),
                             [](const Kept& a, const Kept& b) { return a.used < b.used; });
        fonts_.erase(oldest);
    }
    // Growing or erasing moves the vector's unique_ptrs, not the fonts, so pointers handed out for
    // the other entries stay valid.
    fonts_.push_back({std::make_unique<MadeFont>(key, dpiY, NewFontSerial()), ++clock_});
    return fonts_.back().font.get();
}

} // namespace quillfen
