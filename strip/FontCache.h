#pragma once

#include <QFont>
#include <QFontMetrics>
#include <QHash>
#include <QString>
#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/Text.h"
#include "strip/LogFont.h"
#include "strip/PlatformFont.h"

namespace quillfen {

// How a text moves the write position: x by the width of its last line, y by its line breaks.
struct TextAdvance {
    int64_t dx = 0;
    int64_t dy = 0;
};

// A platform font made from a LogFont record, with the measures drawing needs, and the widths
// measured with it so far (shaping a word costs microseconds; finding it again, nanoseconds).
class MadeFont {
public:
    // dpiY matters only for an lfHeight of 0 (the default size).
    MadeFont(const LogFont& key, int dpiY, uint64_t serial);

    const LogFont& Key() const { return key_; }
    int DpiY() const { return dpiY_; }
    // Tells this font apart from every other one made in the process, evicted ones included.
    uint64_t Serial() const { return serial_; }
    // The font as its record asks for it, underline and strike-out included.
    const QFont& Font() const { return font_; }
    // The font that draws the glyphs: without Qt's own lines, which it would place per fallback
    // font, so that a mixed Chinese and Latin text had a stepped underline.
    const QFont& GlyphFont() const { return glyphFont_; }
    const LineRows& Underline() const { return underline_; }
    const LineRows& StrikeOut() const { return strikeOut_; }
    const QFontMetrics& Metrics() const { return metrics_; }
    int Ascent() const { return ascent_; }
    int CellHeight() const { return cellHeight_; } // ascent + descent
    // How far past its cell a glyph may reach (italics, accents, fallback fonts).
    int Margin() const { return std::max(cellHeight_, 4); }
    // More than any one byte of a text can advance in this font: no character is wider than a
    // few cells. Only used to stay far away from the end of the coordinate range.
    int64_t MostAdvancePerByte() const { return mostAdvancePerByte_; }

    // The width of one line (no CR or LF in it): the sum of its characters' advances.
    int LineWidth(const QString& line);
    // Where a whole text moves the write position, measured as Write measures it.
    TextAdvance AdvanceOf(const Text& text);

private:
    LogFont key_;
    int dpiY_;
    uint64_t serial_;
    QFont font_;
    QFont glyphFont_;
    QFontMetrics metrics_;
    LineRows underline_;
    LineRows strikeOut_;
    int ascent_;
    int cellHeight_;
    int64_t mostAdvancePerByte_;
    QHash<QString, int> lineWidths_;
    QHash<Text, TextAdvance> advances_;
};

// Whether two records make the same font; cheaper than comparing the face names' bytes when
// both share them, as copies of one record do.
bool SameLogFont(const LogFont& a, const LogFont& b);

// A serial no font made before has had.
uint64_t NewFontSerial();

// The fonts made so far, a bounded number, found again by comparing their records. A font stays
// at its address until it is evicted (the least recently used goes when the cache is full) or
// the cache is cleared.
class FontCache {
public:
    // The kept font made from key at dpiY, or null.
    MadeFont* Find(const LogFont& key, int dpiY);
    bool Full() const { return fonts_.size() >= kKept; }
    // Makes and keeps the font, evicting one first when the cache is full.
    MadeFont* Make(const LogFont& key, int dpiY);
    void Clear() { fonts_.clear(); }

private:
    static constexpr size_t kKept = 16;
    struct Kept {
        std::unique_ptr<MadeFont> font;
        uint64_t used;
    };
    std::vector<Kept> fonts_;
    uint64_t clock_ = 0;
};

} // namespace quillfen
