// The places of the header pictures that the strip renderer writes into at fixed positions:
// white search boxes around the term's cell, and the prompt ending just before the white place
// where the suggestion words continue its line. Checked on the decoded embedded pictures, at
// every scale: the 2x and 3x pictures have every place at twice and three times the distance.

#include <QDir>
#include <QFile>
#include <QImage>
#include <QRect>
#include <QtTest>

namespace {

// Thresholds on the grey level that leave room for JPEG noise around sharp edges.
constexpr int kInk = 128;       // darker than this is the prompt's ink
constexpr int kNearWhite = 232; // every channel at least this is white paper

QImage Decoded(const QString& resource) {
    QFile file(resource);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QImage::fromData(file.readAll(), "JPEG").convertToFormat(QImage::Format_RGB32);
}

QString SavedForInspection(const QImage& image, const QString& name) {
    const QString path = QDir::temp().filePath(name);
    image.save(path);
    return path;
}

// The inclusive box of the pixels darker than kInk inside `area`; null when there are none.
QRect InkBox(const QImage& image, const QRect& area) {
    QRect box;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (qGray(image.pixel(x, y)) < kInk)
                box = box.united(QRect(x, y, 1, 1));
    return box;
}

// The resource of the picture drawn for a scale: name@2x.jpg beside name.jpg.
QString AtScale(QString resource, int scale) {
    return scale == 1
               ? resource
               : resource.insert(resource.lastIndexOf(u'.'), QStringLiteral("@%1x").arg(scale));
}

// The area a 1x area covers at a scale.
QRect Scaled(const QRect& r, int scale) {
    return QRect(r.x() * scale, r.y() * scale, r.width() * scale, r.height() * scale);
}

QString Describe(const QRect& r) {
    return QStringLiteral("x %1-%2, y %3-%4")
        .arg(r.left())
        .arg(r.right())
        .arg(r.top())
        .arg(r.bottom());
}

} // namespace

class TestBackgroundLayout : public QObject {
    Q_OBJECT

private slots:
    // Every check runs at each scale.
    void initTestCase_data() {
        QTest::addColumn<int>("scale");
        QTest::newRow("1x") << 1;
        QTest::newRow("2x") << 2;
        QTest::newRow("3x") << 3;
    }

    void decodesAtItsSize_data() {
        QTest::addColumn<QString>("resource");
        QTest::addColumn<QSize>("size");
        QTest::newRow("baidu fills the panel")
            << QStringLiteral(":/assets/baidu-background.jpg") << QSize(659, 127);
        QTest::newRow("google leaves a frame")
            << QStringLiteral(":/assets/google-background.jpg") << QSize(651, 121);
    }

    void decodesAtItsSize() {
        QFETCH_GLOBAL(int, scale);
        QFETCH(QString, resource);
        QFETCH(QSize, size);
        resource = AtScale(resource, scale);
        const QImage image = Decoded(resource);
        QVERIFY2(!image.isNull(), qPrintable(resource + " does not decode"));
        QCOMPARE(image.size(), size * scale);
    }

    void whiteWhereTextIsWritten_data() {
        QTest::addColumn<QString>("resource");
        QTest::addColumn<QRect>("area");
        const QString baidu = QStringLiteral(":/assets/baidu-background.jpg");
        const QString google = QStringLiteral(":/assets/google-background.jpg");
        // The term's cell at (24, 58), 16 px high, and room for a long term after it.
        QTest::newRow("baidu term cell and what follows it") << baidu << QRect(24, 58, 120, 18);
        QTest::newRow("baidu whole inside of the search box")
            << baidu << QRect(QPoint(16, 51), QPoint(548, 80));
        // Picture (166, 17) is panel (170, 20); 19 px high.
        QTest::newRow("google term cell and what follows it") << google << QRect(166, 17, 120, 21);
        QTest::newRow("google whole inside of the search box")
            << google << QRect(QPoint(162, 15), QPoint(650, 44));
        // The words start at (132, 102) and at picture (280, 87); no ink may show through them.
        QTest::newRow("baidu suggestion place after the prompt")
            << baidu << QRect(QPoint(123, 100), QPoint(658, 126));
        QTest::newRow("google suggestion place after the prompt")
            << google << QRect(QPoint(269, 80), QPoint(650, 111));
    }

    void whiteWhereTextIsWritten() {
        QFETCH_GLOBAL(int, scale);
        QFETCH(QString, resource);
        QFETCH(QRect, area);
        area = Scaled(area, scale);
        const QImage image = Decoded(AtScale(resource, scale));
        QVERIFY(!image.isNull());
        QVERIFY(image.rect().contains(area));
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x) {
                const QRgb p = image.pixel(x, y);
                if (std::min({qRed(p), qGreen(p), qBlue(p)}) < kNearWhite)
                    QFAIL(qPrintable(
                        QStringLiteral("pixel (%1, %2) is %3,%4,%5, not white; picture in %6")
                            .arg(x)
                            .arg(y)
                            .arg(qRed(p))
                            .arg(qGreen(p))
                            .arg(qBlue(p))
                            .arg(SavedForInspection(image, QStringLiteral("layout.png")))));
            }
    }

    // The renderer's words start 10 (Baidu) and 12 (Google) columns right of the prompt's last
    // ink column and one row above its first ink row, so those two edges must be exact.
    void promptInk_data() {
        QTest::addColumn<QString>("resource");
        QTest::addColumn<QRect>("searched");
        QTest::addColumn<QRect>("expected");
        QTest::newRow("baidu 您要找的是不是: at 15-122, 103-115")
            << QStringLiteral(":/assets/baidu-background.jpg")
            << QRect(QPoint(0, 92), QPoint(658, 126)) << QRect(QPoint(15, 103), QPoint(122, 115));
        QTest::newRow("google 您是不是要找: at 169-268, 88-103")
            << QStringLiteral(":/assets/google-background.jpg")
            << QRect(QPoint(160, 75), QPoint(650, 120)) << QRect(QPoint(169, 88), QPoint(268, 103));
    }

    void promptInk() {
        QFETCH_GLOBAL(int, scale);
        QFETCH(QString, resource);
        QFETCH(QRect, searched);
        QFETCH(QRect, expected);
        searched = Scaled(searched, scale);
        expected = Scaled(expected, scale);
        const QImage image = Decoded(AtScale(resource, scale));
        QVERIFY(!image.isNull());
        const QRect ink = InkBox(image, searched);
        QVERIFY2(ink == expected,
                 qPrintable(QStringLiteral("prompt ink at %1, expected %2; picture in %3")
                                .arg(Describe(ink), Describe(expected),
                                     SavedForInspection(image, QStringLiteral("prompt.png")))));
    }

    // The grey levels of the search boxes' frame lines, averaged along each line.
    void searchBoxFrame_data() {
        QTest::addColumn<QString>("resource");
        QTest::addColumn<QRect>("line");
        QTest::addColumn<int>("grey");
        const QString baidu = QStringLiteral(":/assets/baidu-background.jpg");
        const QString google = QStringLiteral(":/assets/google-background.jpg");
        QTest::newRow("baidu top line darker")
            << baidu << QRect(QPoint(20, 50), QPoint(540, 50)) << 123;
        QTest::newRow("baidu left line darker")
            << baidu << QRect(QPoint(15, 55), QPoint(15, 76)) << 123;
        QTest::newRow("baidu bottom line lighter")
            << baidu << QRect(QPoint(20, 81), QPoint(540, 81)) << 182;
        QTest::newRow("baidu right line lighter")
            << baidu << QRect(QPoint(549, 55), QPoint(549, 76)) << 182;
        QTest::newRow("google top line light")
            << google << QRect(QPoint(170, 14), QPoint(640, 14)) << 203;
        QTest::newRow("google bottom line darker")
            << google << QRect(QPoint(170, 45), QPoint(640, 45)) << 154;
        QTest::newRow("google pale line under it")
            << google << QRect(QPoint(170, 46), QPoint(640, 46)) << 230;
    }

    void searchBoxFrame() {
        QFETCH_GLOBAL(int, scale);
        QFETCH(QString, resource);
        QFETCH(QRect, line);
        QFETCH(int, grey);
        line = Scaled(line, scale);
        const QImage image = Decoded(AtScale(resource, scale));
        QVERIFY(!image.isNull());
        long sum = 0;
        for (int y = line.top(); y <= line.bottom(); ++y)
            for (int x = line.left(); x <= line.right(); ++x)
                sum += qGray(image.pixel(x, y));
        const int mean = static_cast<int>(sum / (line.width() * line.height()));
        QVERIFY2(std::abs(mean - grey) <= 8,
                 qPrintable(QStringLiteral("line %1 has mean grey %2, expected %3")
                                .arg(Describe(line))
                                .arg(mean)
                                .arg(grey)));
    }
};

QTEST_GUILESS_MAIN(TestBackgroundLayout)
#include "test_background_layout.moc"
