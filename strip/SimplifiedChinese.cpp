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

// Latin letters, for the family that draws them.
const QString& LatinSample() {
    static const QString sample = QStringLiteral("lorvane");
    return sample;
}

// The families that draw the sample in this font, as the platform reports their names (in the
// locale's language, where a font names itself in several). Asked of the font upright, at the
// regular weight and 12 pixels: fontconfig ranks families before weight, slant and size, so the
// answer holds for every face and size of the family, and the fonts the strip makes share one
// answer, whose font is the one that draws 百度's search term (measured: no cost left in a
// picture with Chinese; about 3 ms, a font's loading, in a process that draws none).
QStringList FamiliesDrawing(const QFont& font, const QString& sample) {
    QFont regular = font;
    regular.setPixelSize(12);
    regular.setWeight(QFont::Normal);
    regular.setItalic(false);
    QTextLayout layout(sample, regular);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    QStringList families;
    for (const QGlyphRun& run : layout.glyphRuns())
        if (const QString family = run.rawFont().familyName(); !families.contains(family))
            families << family;
    return families;
}

// Whether the family has glyphs for Han characters, in whichever shapes.
bool DrawsHan(const QString& family) {
    const QList<QFontDatabase::WritingSystem> systems = QFontDatabase::writingSystems(family);
    return std::any_of(systems.begin(), systems.end(), [](QFontDatabase::WritingSystem system) {
        return system == QFontDatabase::SimplifiedChinese ||
               system == QFontDatabase::TraditionalChinese || system == QFontDatabase::Japanese ||
               system == QFontDatabase::Korean;
    });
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

// Whether an installed font of Chinese, Japanese or Korean could give Han characters other
// shapes: one that is none of the Simplified ones (their monospaced and serif faces included).
bool OtherHanShapesInstalled() {
    static const QStringList simplified{
        QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("文泉驿微米黑"),
        QStringLiteral("文泉驛微米黑"),        QStringLiteral("WenQuanYi Micro Hei Mono"),
        QStringLiteral("文泉驿等宽微米黑"),    QStringLiteral("文泉驛等寬微米黑"),
        QStringLiteral("Noto Sans CJK SC"),    QStringLiteral("Noto Sans Mono CJK SC"),
        QStringLiteral("Noto Serif CJK SC")};
    for (const QFontDatabase::WritingSystem system :
         {QFontDatabase::SimplifiedChinese, QFontDatabase::TraditionalChinese,
          QFontDatabase::Japanese, QFontDatabase::Korean})
        for (const QString& family : QFontDatabase::families(system))
            if (!simplified.contains(family))
                return true;
    return false;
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
    // Nothing else could take Han: no need to ask the platform, which costs a font's loading
    // (3 ms) where the texts hold no Chinese.
    if (!OtherHanShapesInstalled())
        return font;

    const QStringList drawing = FamiliesDrawing(font, HanSample());
    const bool alreadySimplified =
        !drawing.isEmpty() && std::all_of(drawing.begin(), drawing.end(),
                                          [&](const QString& f) { return known.contains(f); });
    if (alreadySimplified)
        return font;
    // The Latin letters stay with the family that drew them: where the font's own family is not
    // installed, the platform takes a substitute for it (Liberation Sans, DejaVu Sans), and
    // without it named here the first installed family of the list, the Simplified face, would
    // draw every letter, in its own shapes and on its own baseline. Not a family with Han of its
    // own (Noto Sans CJK JP's letters), which would take the Han characters back.
    QStringList families{font.family()};
    for (const QString& latin : FamiliesDrawing(font, LatinSample()))
        if (!families.contains(latin) && (known.contains(latin) || !DrawsHan(latin)))
            families << latin;
    for (const QString& family : simplified)
        if (!families.contains(family))
            families << family;
    font.setFamilies(families);
    return font;
}

} // namespace quillfen
