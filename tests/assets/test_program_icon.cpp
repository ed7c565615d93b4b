// The program icon's images: the five square sizes, 32-bit with alpha, a round face on a
// transparent background, orange-yellow with blue eyes and a red-rimmed mouth; and the window's
// two sizes, embedded as raw pixels, the same pictures as the installed files.

#include <QFile>
#include <QImage>
#include <QtTest>
#include <functional>

#include "Files.h"
#include "PixelDifference.h"
#include "assets/ProgramIcon.h"

using quillfen::testing::ReadFile;

namespace {

QString IconFile(int size) {
    return QStringLiteral(QUILLFEN_SOURCE_DIR "/assets/icons/quillfen-%1.png").arg(size);
}

// Whether some pixel of the box (in fractions of the icon's side) satisfies `wanted`.
bool Somewhere(const QImage& icon, QRectF fraction, const std::function<bool(QRgb)>& wanted) {
    const int n = icon.width();
    const QRect box(QPoint(int(fraction.left() * n), int(fraction.top() * n)),
                    QPoint(int(fraction.right() * n), int(fraction.bottom() * n)));
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x)
            if (wanted(icon.pixel(x, y)))
                return true;
    return false;
}

} // namespace

class TestProgramIcon : public QObject {
    Q_OBJECT

private slots:
    void image_data() {
        QTest::addColumn<int>("size");
        QTest::newRow("256 px, large views") << 256;
        QTest::newRow("48 px") << 48;
        QTest::newRow("32 px, the window's large icon") << 32;
        QTest::newRow("24 px") << 24;
        QTest::newRow("16 px, the window's small icon") << 16;
    }

    void image() {
        QFETCH(int, size);
        const QByteArray png = ReadFile(IconFile(size));
        QVERIFY2(!png.isEmpty(), qPrintable(IconFile(size) + " is missing or empty"));

        // IHDR: 8 bits per sample, colour type 6 (RGB with alpha), 32 bits a pixel.
        QVERIFY(png.size() > 26);
        QCOMPARE(png.mid(12, 4), QByteArray("IHDR"));
        QCOMPARE(int(uchar(png.at(24))), 8);
        QCOMPARE(int(uchar(png.at(25))), 6);

        const QImage icon = QImage::fromData(png, "PNG").convertToFormat(QImage::Format_ARGB32);
        QVERIFY(!icon.isNull());
        QCOMPARE(icon.size(), QSize(size, size));

        const int last = size - 1;
        for (const QPoint corner :
             {QPoint(0, 0), QPoint(last, 0), QPoint(0, last), QPoint(last, last)})
            QVERIFY2(qAlpha(icon.pixel(corner)) == 0,
                     qPrintable(QStringLiteral("corner (%1, %2) has alpha %3")
                                    .arg(corner.x())
                                    .arg(corner.y())
                                    .arg(qAlpha(icon.pixel(corner)))));
        QCOMPARE(qAlpha(icon.pixel(size / 2, size / 2)), 255);

        // Orange-yellow skin on the forehead, above the eyes.
        const QRgb forehead = icon.pixel(size / 2, size * 18 / 100);
        QVERIFY2(
            qRed(forehead) > 200 && qGreen(forehead) > 120 && qGreen(forehead) < 245 &&
                qBlue(forehead) < 120 && qAlpha(forehead) == 255,
            qPrintable(QStringLiteral("forehead is %1").arg(forehead, 8, 16, QLatin1Char('0'))));
        const auto blue = [](QRgb p) { return qBlue(p) > qRed(p) + 80 && qBlue(p) > 150; };
        QVERIFY2(Somewhere(icon, QRectF(QPointF(0.2, 0.3), QPointF(0.48, 0.6)), blue),
                 "no blue in the left eye");
        QVERIFY2(Somewhere(icon, QRectF(QPointF(0.52, 0.3), QPointF(0.8, 0.6)), blue),
                 "no blue in the right eye");
        const auto red = [](QRgb p) { return qRed(p) > 170 && qGreen(p) < 90 && qBlue(p) < 90; };
        QVERIFY2(Somewhere(icon, QRectF(QPointF(0.38, 0.62), QPointF(0.62, 0.86)), red),
                 "no red rim round the mouth");
    }

    void windowPixelsMatchFiles_data() {
        QTest::addColumn<int>("size");
        QTest::newRow("32 px, the window's large icon") << 32;
        QTest::newRow("16 px, the window's small icon") << 16;
    }

    // make-icon writes both from one drawing; a redrawn PNG without its raw twin shows here.
    void windowPixelsMatchFiles() {
        QFETCH(int, size);
        const QImage embedded = quillfen::ProgramIconPixels(size);
        QVERIFY2(!embedded.isNull(), "the raw pixels are not linked in, or have the wrong size");
        const QImage file = QImage(IconFile(size), "PNG").convertToFormat(QImage::Format_RGBA8888);
        const QString difference =
            quillfen::testing::PixelDifference(embedded, file, QStringLiteral("icon-%1").arg(size));
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
    }

    // Sizes the build does not carry give nothing rather than a wrong picture.
    void otherSizesAreNull() {
        QVERIFY(quillfen::ProgramIconPixels(24).isNull());
        QVERIFY(quillfen::ProgramIconPixels(0).isNull());
        QVERIFY(quillfen::ProgramIconPixels(-32).isNull());
    }
};

QTEST_GUILESS_MAIN(TestProgramIcon)
#include "test_program_icon.moc"
