/*
 * Makes the fonts the pages are drawn with through one helper that sizes them in pixels, so the
 * screen's dots per inch play no part; SerifFont always comes out bold.
 */
#include "PageFonts.h"

namespace quillfen::tools {

namespace {

QFont Face(const QString& family, int pixelSize, bool bold) {
    QFont font(family);
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    font.setKerning(true);
    return font;
}

} // namespace

QFont ChineseFont(int pixelSize) {
    return Face(QStringLiteral("WenQuanYi Micro Hei"), pixelSize, false);
}
QFont LatinFont(int pixelSize, bool bold) {
    return Face(QStringLiteral("Liberation Sans"), pixelSize, bold);
}
QFont SerifFont(int pixelSize) {
    return Face(QStringLiteral("Liberation Serif"), pixelSize, true);
}

} // namespace quillfen::tools
