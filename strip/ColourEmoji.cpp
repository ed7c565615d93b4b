#include "strip/ColourEmoji.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QHash>
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <QTextOption>
#include <atomic>
#include <cmath>
#include <mutex>
#include <shared_mutex>
#include <unicode/uchar.h>

namespace quillfen {
namespace {

const QString& ColourFamily() {
    static const QString family = QStringLiteral("Noto Color Emoji");
    return family;
}

bool ColourFontInstalled() {
    static const bool installed = QFontDatabase::families().contains(ColourFamily());
    return installed;
}

constexpr char32_t kTextSelector = 0xFE0E;
constexpr char32_t kEmojiSelector = 0xFE0F;

bool Has(char32_t c, UProperty property) {
    return u_hasBinaryProperty(static_cast<UChar32>(c), property) != 0;
}

// The code point at i, and where the next one starts.
char32_t CodePointAt(QStringView text, qsizetype i, qsizetype* next) {
    if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
        *next = i + 2;
        return QChar::surrogateToUcs4(text[i], text[i + 1]);
    }
    *next = i + 1;
    return text[i].unicode();
}

bool IsRegionalIndicator(char32_t c) {
    return c >= 0x1F1E6 && c <= 0x1F1FF;
}

// Whether a character could begin an emoji sequence: a cheap test that lets a line without any
// skip the search for clusters.
bool MayBeginEmoji(char32_t c) {
    // Letters and Han characters, most of what the strip holds, are told without ICU.
    if (c < 0x80 || (c >= 0x3400 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7A3))
        return false;
    // Every character of Emoji_Presentation is one of Emoji.
    return Has(c, UCHAR_EMOJI);
}

// Whether a grapheme cluster is an emoji shown in colour (UTS #51's emoji presentation).
bool IsEmojiPresentation(QStringView cluster) {
    qsizetype next = 0;
    const char32_t first = CodePointAt(cluster, 0, &next);
    char32_t second = 0;
    if (next < cluster.size()) {
        qsizetype after = 0;
        second = CodePointAt(cluster, next, &after);
    }
    for (qsizetype i = 0; i < cluster.size(); ++i)
        if (cluster[i].unicode() == kTextSelector)
            return false;
    if (Has(first, UCHAR_EMOJI_PRESENTATION))
        return true;
    if (!Has(first, UCHAR_EMOJI))
        return false;
    return second == kEmojiSelector ||
           (Has(first, UCHAR_EMOJI_MODIFIER_BASE) && Has(second, UCHAR_EMOJI_MODIFIER));
}

// What a font's glyphs depend on, to tell its kept layouts from another's.
QString FontKey(const QFont& font) {
    return font.families().join(QLatin1Char(',')) + QLatin1Char('|') +
           QString::number(font.pixelSize()) + QLatin1Char('|') + QString::number(font.weight()) +
           QLatin1Char('|') + QString::number(int(font.style())) + QLatin1Char('|') +
           QString::number(int(font.styleStrategy())) + QLatin1Char('|') +
           QString::number(int(font.hintingPreference()));
}

// The sequence laid out alone in the font, as QPainter::drawText lays out a line.
EmojiLayout Shape(const QFont& font, const QString& sequence) {
    EmojiLayout layout;
    layout.advance = std::llround(QFontMetricsF(font).horizontalAdvance(sequence) * 64);
    QTextLayout text(sequence, font);
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    option.setTextDirection(Qt::LeftToRight);
    text.setTextOption(option);
    text.beginLayout();
    QTextLine line = text.createLine();
    line.setPosition(QPointF(0, 0));
    text.endLayout();
    const QList<QGlyphRun> runs = text.glyphRuns();
    // Only a sequence the colour font draws alone is drawn from its glyphs.
    if (runs.size() != 1 || runs[0].rawFont().familyName() != ColourFamily())
        return layout;
    layout.glyphs = runs[0].glyphIndexes();
    layout.positions = runs[0].positions();
    for (QPointF& position : layout.positions)
        position.ry() -= line.ascent();
    return layout;
}

// Sequences kept per font: the strip uses a few fonts, and a text can hold any number of distinct
// clusters (an emoji with any marks after it), so the table stops growing at a bound, and a
// sequence longer than any real emoji (a family of ZWJ joined people is 11 units, a subdivision
// flag 14) is not kept.
constexpr qsizetype kLongestKept = 32;
constexpr qsizetype kMostKept = 16384;

struct Kept {
    std::shared_mutex lock;
    QHash<QString, EmojiLayout> layouts; // by font key, '\n' and the sequence
};

Kept& KeptLayouts() {
    static Kept kept;
    return kept;
}

std::atomic<int64_t> shapings{0};

} // namespace

std::vector<LineRun> EmojiRuns(QStringView line) {
    std::vector<LineRun> runs;
    if (!ColourFontInstalled())
        return runs;
    qsizetype i = 0;
    while (i < line.size()) {
        qsizetype next = 0;
        if (MayBeginEmoji(CodePointAt(line, i, &next)))
            break;
        i = next;
    }
    if (i == line.size())
        return runs;
    // Clusters from the first character that may begin one; the text before is one run.
    qsizetype textBegin = 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, line.data(), line.size());
    finder.setPosition(i);
    if (!finder.isAtBoundary())
        finder.toPreviousBoundary();
    qsizetype begin = finder.position();
    while (begin < line.size()) {
        qsizetype end = finder.toNextBoundary();
        if (end < 0)
            end = line.size();
        // Qt 6.4 splits a flag's two regional indicators after an emoji: they are paired here,
        // from the first of a row, as UAX #29 pairs them.
        qsizetype afterFirst = 0;
        if (IsRegionalIndicator(CodePointAt(line, begin, &afterFirst))) {
            end = afterFirst;
            qsizetype afterSecond = 0;
            if (end < line.size() && IsRegionalIndicator(CodePointAt(line, end, &afterSecond)))
                end = afterSecond;
            // Marks after the flag stay with it.
            qsizetype afterMark = 0;
            while (end < line.size() && QChar::isMark(CodePointAt(line, end, &afterMark)))
                end = afterMark;
            finder.setPosition(end);
        }
        if (IsEmojiPresentation(line.sliced(begin, end - begin))) {
            if (textBegin < begin)
                runs.push_back({textBegin, begin, false});
            runs.push_back({begin, end, true});
            textBegin = end;
        }
        begin = end;
    }
    if (runs.empty())
        return runs;
    if (textBegin < line.size())
        runs.push_back({textBegin, line.size(), false});
    return runs;
}

QFont EmojiFontFor(const QFont& font) {
    QFont emoji = font;
    emoji.setFamilies(QStringList{ColourFamily()} + font.families());
    return emoji;
}

EmojiLayout LayoutOfEmoji(const QFont& emojiFont, const QString& sequence) {
    if (sequence.size() > kLongestKept) {
        ++shapings;
        return Shape(emojiFont, sequence);
    }
    const QString key = FontKey(emojiFont) + QLatin1Char('\n') + sequence;
    Kept& kept = KeptLayouts();
    {
        const std::shared_lock reading(kept.lock);
        const auto found = kept.layouts.constFind(key);
        if (found != kept.layouts.constEnd())
            return *found;
    }
    ++shapings;
    EmojiLayout layout = Shape(emojiFont, sequence);
    const std::unique_lock writing(kept.lock);
    if (kept.layouts.size() < kMostKept)
        kept.layouts.insert(key, layout);
    return layout;
}

EmojiLayouts::EmojiLayouts(const QFont& textFont) : font_(EmojiFontFor(textFont)) {}

const EmojiLayout& EmojiLayouts::Of(QStringView sequence) {
    if (sequence == last_)
        return lastLayout_;
    last_ = sequence.toString();
    auto found = known_.constFind(last_);
    if (found == known_.constEnd()) {
        EmojiLayout layout = LayoutOfEmoji(font_, last_);
        if (known_.size() < kMostKept && last_.size() <= kLongestKept)
            known_.insert(last_, layout);
        lastLayout_ = std::move(layout);
    } else {
        lastLayout_ = *found;
    }
    return lastLayout_;
}

int64_t EmojiShapings() {
    return shapings.load();
}

} // namespace quillfen
