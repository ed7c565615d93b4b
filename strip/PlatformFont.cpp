#include "strip/PlatformFont.h"

#include <QFontMetricsF>
#include <algorithm>
#include <cmath>

#include "strip/SimplifiedChinese.h"

namespace quillfen {
namespace {

// A positive lfHeight asks for a cell (ascent + descent) of that many pixels rather than an em.
int PixelSizeForCellHeight(QFont font, int cellHeight) {
    constexpr int kProbe = 100;
    font.setPixelSize(kProbe);
    const QFontMetricsF metrics(font);
    const qreal probeCell = metrics.ascent() + metrics.descent();
    if (probeCell <= 0)
        return cellHeight;
    return std::max(1, static_cast<int>(std::lround(cellHeight * kProbe / probeCell)));
}

// The rows an aliased horizontal band of the given thickness centred at centre covers: those whose
// pixel centres lie above its lower edge and below its upper one (the lower edge included).
LineRows RowsOfBand(qreal centre, qreal thickness) {
    const int top = static_cast<int>(std::floor(centre - thickness / 2 - 0.5)) + 1;
    const int bottom = static_cast<int>(std::floor(centre + thickness / 2 - 0.5));
    return {top, std::max(1, bottom - top + 1)};
}

} // namespace

LineRows UnderlineRows(const QFont& font) {
    const QFontMetricsF metrics(font);
    // Qt keeps its underline off the glyphs, on a whole pixel row, and within the descent.
    const qreal position = metrics.underlinePos();
    qreal centre = std::ceil(position) + 0.5;
    if (position <= metrics.descent())
        centre = std::min(centre, metrics.descent() - 0.5);
    return RowsOfBand(centre, metrics.lineWidth());
}

LineRows StrikeOutRows(const QFont& font) {
    const QFontMetricsF metrics(font);
    return RowsOfBand(-metrics.ascent() / 3, metrics.lineWidth());
}

QFont MakePlatformFont(const LogFont& logFont, int dpiY) {
    QFont font;
    font.setFamily(TextToUnicode(logFont.lfFaceName));
    // Proof quality is the platform's default rendering. Subpixel rendering stays off: its colour
    // fringes would end up in saved pictures. Full hinting gives whole-pixel advances, so an
    // underline ends exactly where the next text starts.
    font.setStyleStrategy(QFont::StyleStrategy(QFont::PreferDefault | QFont::NoSubpixelAntialias));
    font.setHintingPreference(QFont::PreferFullHinting);
    // A text's width is the plain sum of its characters' advances.
    font.setKerning(false);

    if (logFont.lfHeight < 0) {
        font.setPixelSize(logFont.lfHeight == INT32_MIN ? INT32_MAX : -logFont.lfHeight);
    } else if (logFont.lfHeight > 0) {
        font.setPixelSize(PixelSizeForCellHeight(font, logFont.lfHeight));
    } else {
        font.setPixelSize(std::max(1, static_cast<int>(std::lround(12.0 * dpiY / 72.0))));
    }

    // LOGFONT weights and Qt 6 weights share the OpenType scale; 0 is the normal weight.
    font.setWeight(logFont.lfWeight == 0
                       ? QFont::Normal
                       : static_cast<QFont::Weight>(std::clamp(logFont.lfWeight, 1, 1000)));
    font.setItalic(logFont.lfItalic != 0);
    font.setUnderline(logFont.lfUnderline != 0);
    font.setStrikeOut(logFont.lfStrikeOut != 0);
    // Han characters in their Simplified shapes, whichever Chinese font the machine has; asked
    // last, as the platform's choice of fallback depends on the weight and the style.
    return WithSimplifiedChinese(font);
}

} // namespace quillfen
