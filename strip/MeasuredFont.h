#pragma once

#include <QFont>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QPainter>
#include <QPointF>
#include <QRawFont>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/Text.h"
#include "strip/ColourEmoji.h"
#include "strip/LogFont.h"
#include "strip/PlatformFont.h"

namespace quillfen {

// Whether a text holds a right-to-left character or a direction control: then its parts are not
// in their written order on the screen, and what follows it may reorder it. *strongLeft (when
// given) is set once a strong left-to-right character is seen before the first such character,
// which fixes the paragraph's direction.
bool HasRightToLeft(QStringView text, bool* strongLeft = nullptr);

// How a text moves the write position: x by the width of its last line, y by its line breaks.
struct TextAdvance {
    int64_t dx = 0;
    int64_t dy = 0;
};

class ScaledText;

// The platform font made from a LogFont record, with the measures that drawing needs. Emoji in a
// line are measured and drawn in colour through ColourEmoji.h, each sequence shaped once per
// process. One font is used by one thread at a time (it keeps the thread's colour font).
class MeasuredFont {
public:
    // dpiY matters only for an lfHeight of 0 (the default size).
    MeasuredFont(const LogFont& record, int dpiY);
    // A font as it is, without lines of its own (the error picture's).
    explicit MeasuredFont(const QFont& font);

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

    // Draws one line (no CR or LF in it) with its baseline starting at `at`, in the painter's
    // coordinates, with the glyph font, which the painter has already; its emoji in colour. With
    // `scaled`, the glyphs are drawn at its scale from `at` in the painter's pixels, in their 1x
    // places times the scale.
    void DrawLine(QPainter& painter, QPoint at, const QString& line, ScaledText* scaled) const;

private:
    EmojiLayouts& Emoji() const;
    const std::vector<LineRun>& RunsOf(const QString& line) const;
    const QRawFont& EmojiRawFont() const;

    QFont glyphFont_;
    QFontMetrics metrics_;
    QFontMetricsF exactMetrics_;
    // The glyph font with the colour emoji font first, and that font's engine in this thread:
    // made on the first emoji.
    mutable std::optional<EmojiLayouts> emoji_;
    mutable QString lastLine_; // the line whose runs were found last, and its runs
    mutable std::vector<LineRun> lastRuns_;
    mutable std::optional<QRawFont> emojiRawFont_;
    LineRows underline_;
    LineRows strikeOut_;
    int ascent_;
    int cellHeight_;
};

} // namespace quillfen
