#include "strip/MeasuredFont.h"

#include <QGlyphRun>
#include <QTextLayout>
#include <QTextOption>
#include <algorithm>
#include <cmath>
#include <memory>
#include <unicode/ubidi.h>

#include "strip/ColourEmoji.h"
#include "strip/ScaledText.h"
#include "strip/TextLines.h"

namespace quillfen {
namespace {

// A width in 1/64 pixel, rounded to whole pixels as Qt rounds a line's width.
int RoundedPixels(int64_t sixtyFourths) {
    return static_cast<int>((sixtyFourths + 32) >> 6);
}

// A part of a line with the direction its text is laid out in (Auto: as the painter says).
struct PlacedRun {
    LineRun run;
    Qt::LayoutDirection direction;
};

// The line's parts in visual order, by ICU's bidirectional algorithm with the paragraph level the
// painter's direction gives (Auto: from the first strong character, as Qt takes it); false when
// ICU cannot order it.
bool VisualOrder(const QString& line, const std::vector<LineRun>& runs,
                 Qt::LayoutDirection paragraph, std::vector<PlacedRun>* placed) {
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<UBiDi, void (*)(UBiDi*)> bidi(
        ubidi_openSized(static_cast<int32_t>(line.size()), 0, &status), ubidi_close);
    if (U_FAILURE(status) || !bidi)
        return false;
    const UBiDiLevel level = paragraph == Qt::RightToLeft   ? 1
                             : paragraph == Qt::LeftToRight ? 0
                                                            : UBIDI_DEFAULT_LTR;
    ubidi_setPara(bidi.get(), reinterpret_cast<const UChar*>(line.utf16()),
                  static_cast<int32_t>(line.size()), level, nullptr, &status);
    const int32_t count = ubidi_countRuns(bidi.get(), &status);
    if (U_FAILURE(status))
        return false;
    for (int32_t i = 0; i < count; ++i) {
        int32_t start = 0;
        int32_t length = 0;
        const bool rtl = ubidi_getVisualRun(bidi.get(), i, &start, &length) == UBIDI_RTL;
        const qsizetype end = start + length;
        const size_t first = placed->size();
        for (const LineRun& run : runs) {
            const qsizetype begin = std::max<qsizetype>(run.begin, start);
            const qsizetype stop = std::min<qsizetype>(run.end, end);
            if (begin < stop)
                placed->push_back(
                    {{begin, stop, run.emoji}, rtl ? Qt::RightToLeft : Qt::LeftToRight});
        }
        if (rtl)
            std::reverse(placed->begin() + static_cast<std::ptrdiff_t>(first), placed->end());
    }
    return true;
}

} // namespace

bool HasRightToLeft(QStringView text, bool* strongLeft) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text[i].unicode();
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text[i], text[i + 1]);
            ++i;
        }
        switch (QChar::direction(c)) {
        case QChar::DirL:
            if (strongLeft)
                *strongLeft = true;
            break;
        case QChar::DirR:
        case QChar::DirAL:
        case QChar::DirAN:
        case QChar::DirLRE:
        case QChar::DirLRO:
        case QChar::DirRLE:
        case QChar::DirRLO:
        case QChar::DirPDF:
        case QChar::DirLRI:
        case QChar::DirRLI:
        case QChar::DirFSI:
        case QChar::DirPDI:
            return true;
        default:
            break;
        }
    }
    return false;
}

MeasuredFont::MeasuredFont(const LogFont& record, int dpiY)
    : glyphFont_(MakePlatformFont(record, dpiY)), metrics_(glyphFont_), exactMetrics_(glyphFont_),
      ascent_(metrics_.ascent()), cellHeight_(metrics_.ascent() + metrics_.descent()) {
    if (record.lfUnderline)
        underline_ = UnderlineRows(glyphFont_);
    if (record.lfStrikeOut)
        strikeOut_ = StrikeOutRows(glyphFont_);
    glyphFont_.setUnderline(false);
    glyphFont_.setStrikeOut(false);
}

MeasuredFont::MeasuredFont(const QFont& font)
    : glyphFont_(font), metrics_(glyphFont_), exactMetrics_(glyphFont_), ascent_(metrics_.ascent()),
      cellHeight_(metrics_.ascent() + metrics_.descent()) {}

EmojiLayouts& MeasuredFont::Emoji() const {
    if (!emoji_)
        emoji_.emplace(glyphFont_);
    return *emoji_;
}

const QRawFont& MeasuredFont::EmojiRawFont() const {
    if (!emojiRawFont_)
        emojiRawFont_ = QRawFont::fromFont(Emoji().Font());
    return *emojiRawFont_;
}

const std::vector<LineRun>& MeasuredFont::RunsOf(const QString& line) const {
    // A line is measured, then drawn.
    if (line.size() != lastLine_.size() || line != lastLine_) {
        lastRuns_ = EmojiRuns(line);
        lastLine_ = line;
    }
    return lastRuns_;
}

int MeasuredFont::LineWidth(const QString& line) const {
    if (line.isEmpty())
        return 0;
    const std::vector<LineRun>& runs = RunsOf(line);
    if (runs.empty())
        return metrics_.horizontalAdvance(line);
    // The sum of the parts' exact widths: Qt adds its advances in 1/64 pixel.
    int64_t width = 0;
    for (const LineRun& run : runs) {
        const QStringView part = QStringView(line).sliced(run.begin, run.end - run.begin);
        width += run.emoji ? Emoji().Of(part).advance
                           : std::llround(exactMetrics_.horizontalAdvance(part.toString()) * 64);
    }
    return RoundedPixels(width);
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

void MeasuredFont::DrawLine(QPainter& painter, QPoint at, const QString& line,
                            ScaledText* scaled) const {
    const std::vector<LineRun>& runs = RunsOf(line);
    if (runs.empty()) {
        if (scaled)
            scaled->Draw(painter, at, line);
        else
            painter.drawText(at, line);
        return;
    }
    // Laid out by Qt with the emoji in the emoji font: a line whose parts a right-to-left
    // character could reorder, or an emoji that falls to another font.
    const auto drawLaidOut = [&](const QString& text, qreal offset,
                                 const QList<QTextLayout::FormatRange>& formats,
                                 const QFont& font) {
        QTextLayout layout(text, font);
        QTextOption option;
        option.setWrapMode(QTextOption::NoWrap);
        option.setTextDirection(painter.layoutDirection());
        layout.setTextOption(option);
        layout.setFormats(formats);
        layout.beginLayout();
        QTextLine textLine = layout.createLine();
        textLine.setPosition(QPointF(0, 0));
        layout.endLayout();
        if (scaled)
            scaled->DrawLayout(painter, at, layout, offset);
        else
            layout.draw(&painter, QPointF(at.x() + offset, at.y() - textLine.ascent()));
    };
    // The parts in the order they are seen, left to right: in a line that a right-to-left
    // character could reorder, as the Unicode bidirectional algorithm places its runs, each
    // right-to-left run's parts from its end.
    std::vector<PlacedRun> placed;
    if (!HasRightToLeft(line)) {
        for (const LineRun& run : runs)
            placed.push_back({run, Qt::LayoutDirectionAuto});
    } else if (!VisualOrder(line, runs, painter.layoutDirection(), &placed)) {
        QList<QTextLayout::FormatRange> formats;
        QTextCharFormat emoji;
        emoji.setFont(Emoji().Font());
        for (const LineRun& run : runs)
            if (run.emoji)
                formats.append(
                    {static_cast<int>(run.begin), static_cast<int>(run.end - run.begin), emoji});
        drawLaidOut(line, 0, formats, glyphFont_);
        return;
    }
    // Each part from where the parts before it end, as Qt places them in the whole line; the
    // glyphs of emoji in a row go out in one run.
    const QRawFont& colour = EmojiRawFont();
    QList<quint32> glyphs;
    QList<QPointF> positions;
    qreal runStart = 0;
    const auto drawGlyphs = [&] {
        if (glyphs.isEmpty())
            return;
        if (scaled) {
            scaled->DrawGlyphs(painter, at, colour, glyphs, positions, runStart);
        } else {
            QGlyphRun run;
            run.setRawFont(colour);
            run.setGlyphIndexes(glyphs);
            run.setPositions(positions);
            painter.drawGlyphRun(QPointF(at.x() + runStart, at.y()), run);
        }
        glyphs.clear();
        positions.clear();
    };
    // Nothing drawn from a pen this far right of the painter's device reaches into it.
    const int scale = scaled ? scaled->Scale() : 1;
    const qreal reach = painter.device() ? (painter.device()->width() - at.x()) / qreal(scale) +
                                               2.0 * std::max(1, glyphFont_.pixelSize()) + 4
                                         : qreal(INT32_MAX);
    const Qt::LayoutDirection direction = painter.layoutDirection();
    if (scaled)
        scaled->BeginLine();
    int64_t x = 0;
    for (const auto& [run, runDirection] : placed) {
        const QString part = line.sliced(run.begin, run.end - run.begin);
        const qreal offset = static_cast<qreal>(x) / 64;
        if (offset > reach && painter.worldTransform().type() <= QTransform::TxTranslate)
            break;
        if (!run.emoji) {
            drawGlyphs();
            if (runDirection != Qt::LayoutDirectionAuto)
                painter.setLayoutDirection(runDirection);
            if (scaled)
                scaled->Draw(painter, at, part, offset);
            else
                painter.drawText(QPointF(at.x() + offset, at.y()), part);
            painter.setLayoutDirection(direction);
            x += std::llround(exactMetrics_.horizontalAdvance(part) * 64);
            continue;
        }
        const EmojiLayout& layout = Emoji().Of(part);
        if (layout.glyphs.isEmpty() || !colour.isValid()) {
            drawGlyphs();
            drawLaidOut(part, offset, {}, Emoji().Font());
        } else {
            if (glyphs.isEmpty())
                runStart = offset;
            glyphs += layout.glyphs;
            for (const QPointF& position : layout.positions)
                positions.append(position + QPointF(offset - runStart, 0));
        }
        x += layout.advance;
    }
    drawGlyphs();
    if (scaled)
        scaled->EndLine(painter, at);
}

} // namespace quillfen
