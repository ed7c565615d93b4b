#include "serve/ErrorPicture.h"

#include <QFont>
#include <QPainter>
#include <QTextBoundaryFinder>
#include <algorithm>

#include "serve/ServeMessages.h"
#include "strip/MeasuredFont.h"
#include "strip/PanelSize.h"

namespace quillfen {
namespace {

// Where text's grapheme clusters end, from `from`, up to `most` of them: a line is cut only
// between clusters, as Qt wraps anywhere. Found in a window not much longer than that, so that
// the cost does not grow with the text; a cluster longer than the window ends where it does.
QList<qsizetype> ClusterEnds(const QString& text, qsizetype from, qsizetype most) {
    const qsizetype window = std::min(text.size() - from, most * 8 + 64);
    const QStringView part = QStringView(text).sliced(from, window);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, part.data(), part.size());
    QList<qsizetype> ends;
    while (ends.size() < most) {
        const qsizetype end = finder.toNextBoundary();
        if (end <= 0 || (end == window && from + window < text.size() && !ends.isEmpty()))
            break;
        ends.append(from + end);
    }
    return ends;
}

// The longest part of text from `from` that fits `width` with `tail` after it, and whether the
// text goes on past it. Measured a bounded number of times on parts at most twice as long as what
// fits, whatever the text's length: first as many clusters as double until one is too wide, then
// halved between the last that fitted and the first that did not.
qsizetype FittingEnd(const MeasuredFont& font, const QString& text, qsizetype from, int width,
                     const QString& tail) {
    const auto fits = [&](qsizetype end) {
        return font.LineWidth(text.sliced(from, end - from) + tail) <= width;
    };
    qsizetype count = 16;
    QList<qsizetype> ends;
    qsizetype fitting = 0; // clusters known to fit
    for (;;) {
        ends = ClusterEnds(text, from, count);
        if (ends.isEmpty())
            return from;
        if (!fits(ends.last())) {
            count = ends.size();
            break;
        }
        fitting = ends.size();
        if (ends.last() == text.size())
            return text.size();
        count *= 2;
    }
    // Between fitting (fits) and count (does not).
    qsizetype low = fitting;
    qsizetype high = count;
    while (high - low > 1) {
        const qsizetype middle = (low + high) / 2;
        if (fits(ends[middle - 1]))
            low = middle;
        else
            high = middle;
    }
    return low == 0 ? from : ends[low - 1];
}

} // namespace

QImage DrawErrorPicture(int status, const QString& reason) {
    QImage picture(kPanelSize, QImage::Format_RGB32);
    picture.fill(QColor(250, 250, 250));
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setPen(QColor(220, 220, 220));
    painter.drawRect(0, 0, picture.width() - 1, picture.height() - 1);

    // WenQuanYi Micro Hei by name, the packages' first Chinese font. The strip names its
    // engine's own faces instead and takes Han from WenQuanYi Micro Hei or Noto Sans CJK SC
    // behind them (strip/SimplifiedChinese), so the two match where WenQuanYi is installed.
    QFont title(QStringLiteral("WenQuanYi Micro Hei"));
    title.setPixelSize(30);
    title.setBold(true);
    painter.setFont(title);
    painter.setPen(QColor(204, 0, 0));
    const QString heading =
        QString::number(status) + QStringLiteral("  ") + ServeMessages::StatusTitle(status);
    painter.drawText(QRect(24, 18, picture.width() - 48, 40), Qt::AlignLeft | Qt::AlignVCenter,
                     heading);

    QFont body(QStringLiteral("WenQuanYi Micro Hei"));
    body.setPixelSize(17);
    const MeasuredFont font(body);
    painter.setFont(font.GlyphFont());
    painter.setPen(QColor(51, 51, 51));
    const QRect box(24, 66, picture.width() - 48, picture.height() - 78);
    // A long reason (an engine name from the URL) is cut to the lines that fit, the last ending
    // in "…" when more was left: each line is fitted in a few measurements of what can show, so
    // that a reason of any length costs no more than one that fills the box.
    const int lineHeight = font.CellHeight();
    const int lines = std::max(1, box.height() / lineHeight);
    const QString ellipsis = QStringLiteral("…");
    qsizetype from = 0;
    for (int line = 0; line < lines && from < reason.size(); ++line) {
        const bool last = line + 1 == lines;
        qsizetype end = FittingEnd(font, reason, from, box.width(), QString());
        QString shown;
        if (end < reason.size() && last) {
            end = FittingEnd(font, reason, from, box.width(), ellipsis);
            shown = reason.sliced(from, end - from) + ellipsis;
        } else {
            if (end == from) // one cluster wider than the box: shown cut at its edge
                end = ClusterEnds(reason, from, 1).value(0, reason.size());
            shown = reason.sliced(from, end - from);
        }
        font.DrawLine(painter, QPoint(box.left(), box.top() + line * lineHeight + font.Ascent()),
                      shown, nullptr);
        from = end;
    }
    painter.end();
    return picture;
}

} // namespace quillfen
