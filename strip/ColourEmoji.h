#pragma once

#include <QFont>
#include <QHash>
#include <QList>
#include <QPointF>
#include <QString>
#include <QStringView>
#include <cstdint>
#include <vector>

namespace quillfen {

// Emoji in their colour presentation, drawn by the colour emoji font (Noto Color Emoji) ahead of
// the outlines a text font may have for them, so that 😂 and 🐶 both show in colour.
//
// Qt decodes a colour glyph's embedded PNG each time a text holding it is shaped, measured or
// laid out (its FreeType engine keeps no glyph cache for a bitmap font), which made a line of
// emoji cost hundreds of times a line of letters. So each emoji sequence is shaped once per font
// and process here, and drawn from what was kept: the glyphs and their places.

// A part of a line, in UTF-16 units: text in the line's own font, or one emoji presentation
// sequence (UTS #51: a character of Emoji_Presentation, one followed by U+FE0F, a modifier
// sequence, a flag, a keycap, a ZWJ sequence), never followed by the text selector U+FE0E.
struct LineRun {
    qsizetype begin = 0;
    qsizetype end = 0;
    bool emoji = false;
};

// The line's runs in order when it holds an emoji to draw in colour; empty when it holds none, or
// when no colour emoji font is installed (then the line is drawn by its own font and fallbacks).
std::vector<LineRun> EmojiRuns(QStringView line);

// The font an emoji sequence is drawn in: the line's font with the colour emoji font first.
QFont EmojiFontFor(const QFont& font);

// How one emoji sequence is laid out in an emoji font. Glyphs empty: the sequence falls to a
// font other than the colour one, and is drawn by Qt as text.
struct EmojiLayout {
    int64_t advance = 0;      // in 1/64 pixel, as Qt adds it into a line's width
    QList<quint32> glyphs;    // in the colour font
    QList<QPointF> positions; // from the pen, its baseline at 0
};

// The sequence's layout in the emoji font, shaped on the first call for this font and sequence and
// kept for the life of the process (at most a bounded number of sequences; the rest are shaped
// each time). Safe to call from any thread.
EmojiLayout LayoutOfEmoji(const QFont& emojiFont, const QString& sequence);

// The emoji layouts of one text font, for one thread at a time: the process's, with the ones
// this font asked for before kept in front of them, so that a line of a thousand emoji costs a
// thousand look-ups without a lock.
class EmojiLayouts {
public:
    explicit EmojiLayouts(const QFont& textFont);
    const QFont& Font() const { return font_; } // the text font with the emoji font first
    const EmojiLayout& Of(QStringView sequence);

private:
    QFont font_;
    QHash<QString, EmojiLayout> known_;
    QString last_; // the sequence asked for last, and its layout: emoji come in runs
    EmojiLayout lastLayout_;
};

// How many sequences LayoutOfEmoji has shaped since the process started (tests).
int64_t EmojiShapings();

} // namespace quillfen
