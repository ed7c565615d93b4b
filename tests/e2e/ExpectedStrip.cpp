#include "ExpectedStrip.h"

#include <QDir>
#include <QStringList>
#include <algorithm>
#include <cstdlib>

#include "core/Text.h"
#include "strip/StripPicture.h"

namespace quillfen::testing {
namespace {

QString RgbText(QRgb rgb) {
    return QStringLiteral("(%1,%2,%3)").arg(qRed(rgb)).arg(qGreen(rgb)).arg(qBlue(rgb));
}

} // namespace

QImage ExpectedStrip(EngineCode engine, const QString& term, const QString& words) {
    return DrawStripPicture(EngineRow(engine), TextFromUnicode(term), TextFromUnicode(words))
        .convertToFormat(QImage::Format_RGB32);
}

int DifferentPixels(const QImage& a, const QImage& b) {
    if (a.size() != b.size())
        return std::max(a.width() * a.height(), b.width() * b.height());
    int count = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            count += (a.pixel(x, y) & 0xFFFFFF) != (b.pixel(x, y) & 0xFFFFFF);
    return count;
}

QString DescribeDifference(const QImage& got, const QImage& want, const QString& name) {
    const QString paths = QStringLiteral("got %1, expected %2")
                              .arg(KeepForLooking(got, name + QStringLiteral("-got")),
                                   KeepForLooking(want, name + QStringLiteral("-expected")));
    if (got.size() != want.size())
        return QStringLiteral("sizes differ: %1x%2 against %3x%4; %5")
            .arg(got.width())
            .arg(got.height())
            .arg(want.width())
            .arg(want.height())
            .arg(paths);

    QImage mask(got.size(), QImage::Format_RGB32);
    mask.fill(Qt::white);
    QRect box;
    int count = 0;
    int worst = 0;
    QStringList first;
    for (int y = 0; y < got.height(); ++y)
        for (int x = 0; x < got.width(); ++x) {
            const QRgb g = got.pixel(x, y);
            const QRgb w = want.pixel(x, y);
            if ((g & 0xFFFFFF) == (w & 0xFFFFFF))
                continue;
            ++count;
            box |= QRect(x, y, 1, 1);
            mask.setPixel(x, y, qRgb(255, 0, 0));
            worst = std::max({worst, std::abs(qRed(g) - qRed(w)), std::abs(qGreen(g) - qGreen(w)),
                              std::abs(qBlue(g) - qBlue(w))});
            if (first.size() < 4)
                first << QStringLiteral("(%1,%2) %3 not %4")
                             .arg(x)
                             .arg(y)
                             .arg(RgbText(g), RgbText(w));
        }
    return QStringLiteral("%1 pixels differ (largest channel difference %2) within x %3..%4, "
                          "y %5..%6: %7; %8, mask %9")
        .arg(count)
        .arg(worst)
        .arg(box.left())
        .arg(box.right())
        .arg(box.top())
        .arg(box.bottom())
        .arg(first.join(QStringLiteral("; ")), paths,
             KeepForLooking(mask, name + QStringLiteral("-mask")));
}

QString KeepForLooking(const QImage& image, const QString& name) {
    QString safe = name;
    for (QChar& c : safe)
        if (!c.isLetterOrNumber() && c != QLatin1Char('-'))
            c = QLatin1Char('-');
    const QString path = QDir::temp().filePath(QStringLiteral("quillfen-e2e-%1.png").arg(safe));
    image.save(path);
    return path;
}

} // namespace quillfen::testing
