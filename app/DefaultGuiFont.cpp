#include "app/DefaultGuiFont.h"

#include <QFontDatabase>

#include "strip/SimplifiedChinese.h"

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

QFont DefaultGuiFont(std::span<const ControlDefinition> controls) {
    QFont font = WithSimplifiedChinese(QFontDatabase::systemFont(QFontDatabase::GeneralFont));
    // 12 pixels is the reference platform's dialog font. A size that fails usually fails at its
    // first short label (EveryLabelFits tries those first), so the sizes above the answer cost
    // little.
    int pixels = 12;
    for (; pixels > 8; --pixels) {
        font.setPixelSize(pixels);
        if (EveryLabelFits(QFontMetrics(font), controls))
            break;
    }
    font.setPixelSize(pixels);
    return font;
}

} // namespace quillfen
