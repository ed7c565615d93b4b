#pragma once

#include <QString>
#include <QtGlobal>
#include <cmath>
#include <cstdint>

#include "core/RoutineError.h"

namespace quillfen {

// How many pixels of a picture stand for one pixel of the panel: 1 for the picture of the
// original size, 2 and 3 for phone screens and desktops with a scale factor. Every length of the
// strip (the panel, the positions, the font sizes, the underlines, the header picture) is
// multiplied by it.
inline constexpr int kSmallestStripScale = 1;
inline constexpr int kLargestStripScale = 3;

constexpr bool IsStripScale(int64_t scale) {
    return scale >= kSmallestStripScale && scale <= kLargestStripScale;
}

// The reason given for a scale the strip is not drawn at, as a number or as it was typed.
inline QString UnsupportedScaleReason(const QString& scale) {
    return QStringLiteral("不支持的缩放倍数 %1（可用：1、2、3）").arg(scale);
}
inline QString UnsupportedScaleReason(int64_t scale) {
    return UnsupportedScaleReason(QString::number(scale));
}

// Tests a scale like an index into the scales 1..3, lower bound first (CheckArrayIndex), and
// reports one outside them as the scale it is (UnsupportedScaleReason), not as an index.
inline void CheckStripScale(int64_t scale) {
    if (!IsStripScale(scale))
        throw RoutineError(scale < kSmallestStripScale ? FatalCode::IndexBelowOne
                                                       : FatalCode::IndexAboveBound,
                           UnsupportedScaleReason(scale));
}

// The scale a text names: one of the digits 1 to 3 and nothing else; false otherwise.
inline bool ParseStripScale(QStringView text, int* scale) {
    if (text.size() != 1 || text[0] < QLatin1Char('0') || text[0] > QLatin1Char('9'))
        return false;
    const int value = text[0].unicode() - '0';
    if (!IsStripScale(value))
        return false;
    *scale = value;
    return true;
}

// The scale a screen of this device pixel ratio shows the strip at: the ratio rounded up, at most
// the largest scale; 1 for a ratio of 1 or less (and for a broken one).
inline int ScreenStripScale(qreal devicePixelRatio) {
    if (!(devicePixelRatio > 1))
        return kSmallestStripScale;
    if (devicePixelRatio >= kLargestStripScale)
        return kLargestStripScale;
    // A ratio that is a whole number up to rounding noise is that number.
    return static_cast<int>(std::ceil(devicePixelRatio - 1e-6));
}

} // namespace quillfen
