#include "app/DefaultGuiFont.h"

#include <QFontDatabase>
#include <algorithm>
#include <cmath>
#include <limits>

namespace quillfen {

bool IsWrappedLabel(const ControlDefinition& label) {
    return label.kind == ControlKind::Label && label.text.contains(QLatin1Char('\n'));
}

bool LabelTextFits(const QFontMetrics& metrics, const ControlDefinition& label) {
    const QString text = ShownText(label.text);
    const QRect box(QPoint(0, 0), label.geometry.size());
    if (IsWrappedLabel(label)) {
        const QRect needed =
            metrics.boundingRect(QRect(0, 0, box.width(), 1 << 20),
                                 Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, text);
        return needed.height() <= box.height() && needed.width() <= box.width();
    }
    return metrics.horizontalAdvance(text) <= box.width() && metrics.height() <= box.height();
}

bool ClearOfCoveringLabels(const QFontMetrics& metrics,
                           std::span<const ControlDefinition> controls) {
    for (size_t upper = 0; upper < controls.size(); ++upper) {
        for (size_t lower = upper + 1; lower < controls.size(); ++lower) {
            const ControlDefinition& top = controls[upper];
            const ControlDefinition& under = controls[lower];
            if (top.kind != ControlKind::Label || under.kind != ControlKind::Label ||
                top.container != under.container || !top.geometry.intersects(under.geometry) ||
                top.geometry.left() <= under.geometry.left())
                continue;
            const QString firstLine = ShownText(under.text).section(QLatin1Char('\n'), 0, 0);
            if (metrics.horizontalAdvance(firstLine) > top.geometry.left() - under.geometry.left())
                return false;
        }
    }
    return true;
}

// Every test of one size, stopping at the first failure: each text measured at a new size loads
// its glyphs, so the short one-line labels go first and the wrapped text, the dearest, last.
bool EveryLabelFits(const QFontMetrics& metrics, std::span<const ControlDefinition> controls) {
    for (const ControlDefinition& control : controls)
        if (control.kind == ControlKind::Label && !IsWrappedLabel(control) &&
            !LabelTextFits(metrics, control))
            return false;
    if (!ClearOfCoveringLabels(metrics, controls))
        return false;
    for (const ControlDefinition& control : controls)
        if (IsWrappedLabel(control) && !LabelTextFits(metrics, control))
            return false;
    return true;
}

namespace {

constexpr int kLargest = 12; // the reference platform's dialog font is 12 pixels high
constexpr int kSmallest = 8;
// Where the fit is measured first. Each size measured loads font engines and hints glyphs for
// it, so the first measure should be the answer itself, whose glyphs the window draws anyway:
// with the usual fonts the labels fit at 10 pixels.
constexpr int kFirstMeasured = 10;

// How much room a label's text leaves in its box, as a factor by which the font may grow (below 1
// when it does not fit); widths and heights grow about in proportion to the pixel size.
double Room(double available, double needed) {
    return needed > 0 ? available / needed : std::numeric_limits<double>::infinity();
}

double LabelRoom(const QFontMetrics& metrics, const ControlDefinition& label) {
    const QString text = ShownText(label.text);
    const QSize box = label.geometry.size();
    if (IsWrappedLabel(label)) {
        const QRect needed =
            metrics.boundingRect(QRect(0, 0, box.width(), 1 << 20),
                                 Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, text);
        return std::min(Room(box.height(), needed.height()), Room(box.width(), needed.width()));
    }
    return std::min(Room(box.width(), metrics.horizontalAdvance(text)),
                    Room(box.height(), metrics.height()));
}

// What one measuring pass at a size tells: whether everything fits there, and the size at which
// the tightest label would just fit, judged from the room every label leaves.
struct Measured {
    bool fits = false;
    int predicted = kSmallest;
};

Measured MeasureAt(const QFontMetrics& metrics, int pixels,
                   std::span<const ControlDefinition> controls) {
    Measured measured;
    double least = std::numeric_limits<double>::infinity();
    for (const ControlDefinition& control : controls) {
        if (control.kind != ControlKind::Label)
            continue;
        const double room = LabelRoom(metrics, control);
        least = std::min(least, room);
    }
    // Room of 1 or more is exactly what LabelTextFits asks of each label.
    measured.fits = least >= 1 && ClearOfCoveringLabels(metrics, controls);
    const double predicted = std::floor(pixels * std::min(least, 1e3));
    measured.predicted =
        static_cast<int>(std::clamp(predicted, double(kSmallest), double(kLargest)));
    return measured;
}

} // namespace

QFont DefaultGuiFont(std::span<const ControlDefinition> controls) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPixelSize(kFirstMeasured);
    const Measured first = MeasureAt(QFontMetrics(font), kFirstMeasured, controls);
    // From the predicted size, walk to the largest size that fits with the next larger failing:
    // usually the measured size and, at the next larger one, the first short label that fails
    // (EveryLabelFits tries those first), instead of every size from 12 down.
    const auto fits = [&](int pixels) {
        if (pixels == kFirstMeasured)
            return first.fits;
        font.setPixelSize(pixels);
        return EveryLabelFits(QFontMetrics(font), controls);
    };
    int pixels = first.predicted;
    if (fits(pixels)) {
        while (pixels < kLargest && fits(pixels + 1))
            ++pixels;
    } else {
        // 8 when none fits.
        while (pixels > kSmallest && !fits(--pixels)) {
        }
    }
    font.setPixelSize(pixels);
    return font;
}

} // namespace quillfen
