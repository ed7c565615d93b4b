/*
 * Compares two pictures pixel by pixel and, when they differ, builds one line of text for a
 * failure message. Matching pictures cost only the comparison. On a mismatch both pictures are
 * saved first, so even a difference in size names files to open. Only pictures of equal size go on
 * to the count, the bounding box and the mask.
 */
#include "PixelDifference.h"

#include <QCoreApplication>
#include <QDir>
#include <QStringList>

namespace quillfen::testing {

bool SamePixels(const QImage& got, const QImage& expected) {
    // The size check comes first because the loops use got's bounds to read both pictures.
    if (got.size() != expected.size())
        return false;
    for (int y = 0; y < got.height(); ++y)
        for (int x = 0; x < got.width(); ++x)
            if (got.pixel(x, y) != expected.pixel(x, y))
                return false;
    return true;
}

QString PixelDifference(const QImage& got, const QImage& expected, const QString& name) {
    if (SamePixels(got, expected))
        return {};
    const QString saved = QStringLiteral("got %1, expected %2")
                              .arg(SaveForInspection(got, name + QStringLiteral("-got")),
                                   SaveForInspection(expected, name + QStringLiteral("-expected")));
    if (got.size() != expected.size())
        return QStringLiteral("%1: size %2x%3, expected %4x%5; %6")
            .arg(name)
            .arg(got.width())
            .arg(got.height())
            .arg(expected.width())
            .arg(expected.height())
            .arg(saved);

    QImage mask(got.size(), QImage::Format_RGB32);
    mask.fill(Qt::white);
    // A null rectangle adds nothing to a union, so the first differing pixel sets the box by
    // itself.
    QRect box;
    qsizetype count = 0;
    QStringList first;
    for (int y = 0; y < got.height(); ++y)
        for (int x = 0; x < got.width(); ++x) {
            const QRgb g = got.pixel(x, y);
            const QRgb e = expected.pixel(x, y);
            if (g == e)
                continue;
            ++count;
            box |= QRect(x, y, 1, 1);
            mask.setPixel(x, y, qRgb(255, 0, 0));
            if (first.size() < 5)
                first << QStringLiteral("(%1,%2) %3 not %4").arg(x).arg(y).arg(Hex(g), Hex(e));
        }
    // The cast makes the product 64-bit before it is multiplied.
    return QStringLiteral("%1: %2 of %3 pixels differ, within x %4..%5, y %6..%7: %8; %9, "
                          "mask %10")
        .arg(name)
        .arg(count)
        .arg(qsizetype(got.width()) * got.height())
        .arg(box.left())
        .arg(box.right())
        .arg(box.top())
        .arg(box.bottom())
        .arg(first.join(QStringLiteral("; ")), saved,
             SaveForInspection(mask, name + QStringLiteral("-mask")));
}

QString SaveForInspection(const QImage& image, const QString& name) {
    QString safe = QCoreApplication::applicationName() + QLatin1Char('-') + name;
    // A slash would otherwise name a folder: "a/b c" becomes "a-b-c".
    for (QChar& c : safe)
        if (!c.isLetterOrNumber() && c != QLatin1Char('-') && c != QLatin1Char('_'))
            c = QLatin1Char('-');
    const QString path = QDir::temp().filePath(QStringLiteral("quillfen-%1.png").arg(safe));
    image.save(path, "PNG");
    return path;
}

QString Hex(QRgb rgb) {
    // Padding keeps leading zeros: opaque blue, 0xFF after the mask, gives "#0000ff".
    if (qAlpha(rgb) == 255)
        return QStringLiteral("#%1").arg(rgb & 0xFFFFFF, 6, 16, QLatin1Char('0'));
    return QStringLiteral("#%1").arg(rgb, 8, 16, QLatin1Char('0'));
}

} // namespace quillfen::testing
