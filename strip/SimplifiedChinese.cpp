#include "strip/SimplifiedChinese.h"

#include <QFontDatabase>
#include <QGlyphRun>
#include <QTextLayout>
#include <algorithm>
#include <array>

namespace quillfen {
namespace {

// Characters whose Simplified Chinese and Japanese shapes differ.
const QString& HanSample() {
    static const QString sample = QStringLiteral("直骨角");
    return sample;
}

// The families that draw the Han sample in this font, as the platform reports their names (in
// the locale's language, where a font names itself in several).
QStringList FamiliesDrawingHan(QFont font) {
    font.setPixelSize(12); // the choice does not depend on the size; any size may come here
    QTextLayout layout(HanSample(), font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    QStringList families;
    for (const QGlyphRun& run : layout.glyphRuns())
        families << run.rawFont().familyName();
    return families;
}

// The fonts of Simplified shapes in the order they are taken, each by every name it goes by:
// WenQuanYi Micro Hei names itself in Chinese too, and the platform lists it, and names the
// glyphs it draws, by the name in the locale's language.
const std::array<QStringList, 2>& NamesOfFamilies() {
    static const std::array<QStringList, 2> names{{
        {QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("文泉驿微米黑"),
         QStringLiteral("文泉驛微米黑")},
        {QStringLiteral("Noto Sans CJK SC")},
    }};
    return names;
}

} // namespace

QFont WithSimplifiedChinese(QFont font) {
    const QStringList installed = QFontDatabase::families(QFontDatabase::SimplifiedChinese);
    QStringList simplified; // the installed ones, by the names the platform lists them under
    QStringList known;      // every name of those
    for (const QStringList& names : NamesOfFamilies()) {
        for (const QString& name : names) {
            if (installed.contains(name)) {
                simplified << name;
                known << names;
                break;
            }
        }
    }
    if (simplified.isEmpty())
        return font; // no font of Simplified shapes: the platform's choice is all there is

    const QStringList drawing = FamiliesDrawingHan(font);
    const bool alreadySimplified =
        !drawing.isEmpty() && std::all_of(drawing.begin(), drawing.end(),
                                          [&](const QString& f) { return known.contains(f); });
    if (alreadySimplified)
        return font;
    font.setFamilies(QStringList{font.family()} + simplified);
    return font;
}

} // namespace quillfen
