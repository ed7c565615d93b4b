#pragma once

#include <QFont>

namespace quillfen {

// The font, made to draw Han characters in their Simplified Chinese shapes whatever the locale
// and whichever Chinese font is installed: WenQuanYi Micro Hei, Noto Sans CJK or both. Where the
// platform's own fallback for the font already takes WenQuanYi Micro Hei or Noto Sans CJK SC for
// Han, the font comes back as it was, so that nothing it draws changes; otherwise (Noto Sans
// CJK's Japanese face, as fontconfig takes it under an English locale) those of the two that are
// installed follow the font's own family, in that order, ahead of the platform's fallbacks, and
// behind the family that draws the font's Latin letters (the platform's substitute for a family
// that is not installed), so that only the Han shapes change.
// Needs a QGuiApplication.
QFont WithSimplifiedChinese(QFont font);

} // namespace quillfen
