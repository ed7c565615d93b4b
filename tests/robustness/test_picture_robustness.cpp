// Damaged, hostile and foreign bytes given to the drawing surface as its background picture:
// nothing may crash, a picture that does not decode leaves the background colour, and a JPEG
// that merely ends early still counts as decoded.

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTest>

#include "JpegFixtures.h"
#include "MemoryCap.h"
#include "PixelDifference.h"
#include "strip/DrawSurface.h"

using namespace quillfen;
using namespace quillfen::testing;

namespace {

enum class Engine { Baidu, Google };

QByteArray Background(Engine engine) {
    return engine == Engine::Baidu ? BaiduBackgroundOrStandIn() : GoogleBackgroundOrStandIn();
}

// Where the panel puts a picture of this size when it is not stretched.
QPoint CentredOrigin(QSize picture) {
    return QPoint((659 - picture.width()) / 2, (127 - picture.height()) / 2);
}

// The panel as it shows the background colour, with the decoded picture unstretched at origin
// when one is given.
QImage Expected(const DrawSurface& surface, const QImage& picture = {}, QPoint origin = {}) {
    QImage expected(surface.OffscreenImage().size(), QImage::Format_RGB32);
    expected.fill(surface.EffectiveBackgroundRgb() | 0xFF000000);
    const QImage placed = picture.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < placed.height(); ++y)
        for (int x = 0; x < placed.width(); ++x)
            if (expected.rect().contains(origin + QPoint(x, y)))
                expected.setPixel(origin + QPoint(x, y), placed.pixel(x, y));
    return expected;
}

// Empty when every pixel of the panel has the background colour.
QString FirstNonBackground(const DrawSurface& surface) {
    return PixelDifference(surface.OffscreenImage(), Expected(surface),
                           QStringLiteral("background-only"));
}

// Empty when the panel shows its decoded picture unstretched at origin and the background
// colour everywhere else.
QString FirstMisplaced(const DrawSurface& surface, QPoint origin) {
    return PixelDifference(surface.OffscreenImage(),
                           Expected(surface, surface.DecodedPicture(), origin),
                           QStringLiteral("placed-picture"));
}

// The rule for every outcome: the panel keeps its size; a picture that did not decode is
// dropped and leaves the background colour alone.
QString CheckOutcome(const DrawSurface& surface) {
    if (surface.OffscreenImage().size() != QSize(659, 127))
        return QString("panel picture is %1x%2")
            .arg(surface.OffscreenImage().width())
            .arg(surface.OffscreenImage().height());
    if (!surface.DecodedPicture().isNull())
        return {};
    if (!surface.BackgroundPicture().isEmpty())
        return "decoding failed but the picture bytes were kept (they would be tried again)";
    return FirstNonBackground(surface);
}

// Sets the bytes and clears, as an engine switch does.
void Show(DrawSurface& surface, const QByteArray& bytes) {
    surface.SetBackgroundPicture(bytes);
    surface.Clear();
}

} // namespace

class PictureRobustnessTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { CapAllocations(); }

    void truncatedThroughHeaders_data() {
        QTest::addColumn<Engine>("engine");
        QTest::newRow("baidu background cut at every header length") << Engine::Baidu;
        QTest::newRow("google background cut at every header length") << Engine::Google;
    }
    // Cut anywhere before the scan data: never a crash; below the 6 signature bytes never a
    // picture.
    void truncatedThroughHeaders() {
        QFETCH(Engine, engine);
        const QByteArray full = Background(engine);
        const JpegLayout layout = ParseJpegLayout(full);
        QVERIFY2(layout.valid, "the background is not a JPEG with a scan");
        DrawSurface surface;
        for (qsizetype length = 0; length < layout.scanStart; ++length) {
            Show(surface, full.left(length));
            const QString problem = CheckOutcome(surface);
            QVERIFY2(problem.isEmpty(),
                     qPrintable(QString("cut at %1 bytes: %2").arg(length).arg(problem)));
            if (length < 6)
                QVERIFY2(surface.DecodedPicture().isNull(),
                         qPrintable(QString("%1 bytes decoded as a picture").arg(length)));
        }
    }

    void truncatedInScanData_data() {
        QTest::addColumn<Engine>("engine");
        QTest::newRow("baidu background cut every 64 bytes of scan data") << Engine::Baidu;
        QTest::newRow("google background cut every 64 bytes of scan data") << Engine::Google;
    }
    // A file that ends early is completed as if its end marker followed: it decodes at its full
    // size, is shown at its place, and every MCU row before the last restart marker that made it
    // through the cut has the pixels of the whole file.
    void truncatedInScanData() {
        QFETCH(Engine, engine);
        const QByteArray full = Background(engine);
        const JpegLayout layout = ParseJpegLayout(full);
        QVERIFY2(layout.valid, "the background is not a JPEG with a scan");
        DrawSurface reference;
        Show(reference, full);
        QVERIFY2(!reference.DecodedPicture().isNull(), "the whole background does not decode");
        const QImage whole = reference.DecodedPicture().convertToFormat(QImage::Format_RGB32);
        const int mcusPerRow = (layout.size.width() + 7) / 8;

        DrawSurface surface;
        for (qsizetype length = layout.scanStart; length < full.size(); length += 64) {
            Show(surface, full.left(length));
            const QString where = QString("cut at %1 of %2 bytes: ").arg(length).arg(full.size());
            QVERIFY2(!surface.DecodedPicture().isNull(), qPrintable(where + "did not decode"));
            QCOMPARE(surface.DecodedPicture().size(), layout.size);
            const QString misplaced = FirstMisplaced(surface, CentredOrigin(layout.size));
            QVERIFY2(misplaced.isEmpty(), qPrintable(where + misplaced));

            const auto markers = std::count_if(layout.restarts.begin(), layout.restarts.end(),
                                               [&](qsizetype at) { return at + 2 <= length; });
            const int completeRows =
                std::min<int>(layout.size.height(),
                              static_cast<int>(markers) * layout.restartInterval / mcusPerRow * 8);
            const QImage cut = surface.DecodedPicture().convertToFormat(QImage::Format_RGB32);
            const QRect complete(0, 0, whole.width(), completeRows);
            const QString rows =
                PixelDifference(cut.copy(complete), whole.copy(complete), "complete-rows");
            QVERIFY2(rows.isEmpty(), qPrintable(where + rows));
        }
    }

    void bitFlips_data() {
        QTest::addColumn<Engine>("engine");
        QTest::addColumn<bool>("inHeaders");
        QTest::newRow("baidu background, every header byte") << Engine::Baidu << true;
        QTest::newRow("google background, every header byte") << Engine::Google << true;
        QTest::newRow("baidu background, spread of scan bytes") << Engine::Baidu << false;
        QTest::newRow("google background, spread of scan bytes") << Engine::Google << false;
    }
    // A flipped bit anywhere: no crash, and either a picture of the size its header claims or
    // the background colour alone.
    void bitFlips() {
        QFETCH(Engine, engine);
        QFETCH(bool, inHeaders);
        const QByteArray full = Background(engine);
        const JpegLayout layout = ParseJpegLayout(full);
        QVERIFY2(layout.valid, "the background is not a JPEG with a scan");

        // In the headers every bit of every byte, except inside the payload of metadata
        // segments, which the decoder skips: one bit per byte there.
        QList<QPair<qsizetype, int>> flips;
        const auto inMetadataPayload = [&](qsizetype at) {
            for (const auto& [offset, length] : layout.metadata)
                if (at >= offset + 4 && at < offset + length)
                    return true;
            return false;
        };
        if (inHeaders) {
            for (qsizetype at = 0; at < layout.scanStart; ++at) {
                if (inMetadataPayload(at))
                    flips.append({at, static_cast<int>(at % 8)});
                else
                    for (int bit = 0; bit < 8; ++bit)
                        flips.append({at, bit});
            }
        } else {
            const qsizetype scanBytes = full.size() - layout.scanStart;
            for (int i = 0; i < 512; ++i)
                flips.append({layout.scanStart + scanBytes * i / 512, i % 8});
        }

        DrawSurface surface;
        for (const auto& [at, bit] : flips) {
            QByteArray bytes = full;
            bytes[at] = static_cast<char>(bytes.at(at) ^ (1 << bit));
            Show(surface, bytes);
            const QString where = QString("bit %1 of byte %2 flipped: ").arg(bit).arg(at);
            const QString problem = CheckOutcome(surface);
            QVERIFY2(problem.isEmpty(), qPrintable(where + problem));
            const JpegLayout flipped = ParseJpegLayout(bytes);
            if (!surface.DecodedPicture().isNull() && flipped.valid)
                QVERIFY2(surface.DecodedPicture().size() == flipped.size,
                         qPrintable(where + QString("decoded %1x%2, the header says %3x%4")
                                                .arg(surface.DecodedPicture().width())
                                                .arg(surface.DecodedPicture().height())
                                                .arg(flipped.size.width())
                                                .arg(flipped.size.height())));
            // The scan data does not hold the picture's size: a damaged scan still shows the
            // picture at its own place.
            if (!inHeaders && !surface.DecodedPicture().isNull()) {
                const QString misplaced = FirstMisplaced(surface, CentredOrigin(layout.size));
                QVERIFY2(misplaced.isEmpty(), qPrintable(where + misplaced));
            }
        }
    }

    void claimedDimensions_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<bool>("decodes");
        // 12.9 GB of pixels: more than this process may allocate, so the decode fails.
        QTest::newRow("65500 x 65500 cannot be allocated") << 65500 << 65500 << false;
        // Both stretch to a side of 0 pixels (659 x 0 and 0 x 127): nothing of them is drawn.
        QTest::newRow("65500 x 1 stretches to no rows") << 65500 << 1 << true;
        QTest::newRow("1 x 65500 stretches to no columns") << 1 << 65500 << true;
        QTest::newRow("height 0 is no picture") << 659 << 0 << false;
        QTest::newRow("width 0 is no picture") << 0 << 127 << false;
        QTest::newRow("65535 x 65535 is over the decoder's limit") << 65535 << 65535 << false;
    }
    // A header may claim any size; the scan data behind it is far too short for it.
    void claimedDimensions() {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(bool, decodes);
        const QByteArray bytes =
            WithSofSize(BaiduBackgroundOrStandIn(), static_cast<uint16_t>(width),
                        static_cast<uint16_t>(height));
        DrawSurface surface;
        QElapsedTimer timer;
        timer.start();
        Show(surface, bytes);
        const qint64 ms = timer.elapsed();
        QCOMPARE(surface.DecodedPicture().isNull(), !decodes);
        if (decodes)
            QCOMPARE(surface.DecodedPicture().size(), QSize(width, height));
        QVERIFY2(surface.BackgroundPicture().isEmpty() == !decodes,
                 "a failed decode must drop the picture bytes, a good one keep them");
        const QString problem = FirstNonBackground(surface);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        QVERIFY2(ms < 20000, qPrintable(QString("showing the picture took %1 ms").arg(ms)));
    }

    void notAPicture_data() {
        QTest::addColumn<QByteArray>("prefix");
        QTest::addColumn<int>("length");
        QTest::addColumn<bool>("mustFail");
        QTest::newRow("empty") << QByteArray() << 0 << true;
        QTest::newRow("5 random bytes, below the signature length") << QByteArray() << 5 << true;
        QTest::newRow("6 random bytes") << QByteArray() << 6 << true;
        QTest::newRow("4 KiB random bytes") << QByteArray() << 4096 << true;
        QTest::newRow("JPEG signature, then random bytes")
            << QByteArray("\xFF\xD8", 2) << 4096 << false;
        QTest::newRow("JPEG start of image, then random bytes")
            << QByteArray("\xFF\xD8\xFF\xE0", 4) << 4096 << false;
        QTest::newRow("BMP signature, then random bytes") << QByteArray("BM") << 4096 << false;
        QTest::newRow("GIF signature, then random bytes") << QByteArray("GIF89a") << 4096 << false;
        QTest::newRow("icon header, then random bytes")
            << QByteArray("\x00\x00\x01\x00\x01\x00", 6) << 4096 << false;
        QTest::newRow("PCX 8-bit header, then random bytes")
            << QByteArray("\x0A\x05\x01\x08", 4) << 4096 << false;
    }
    // Random bytes: no crash; without a known signature never a picture.
    void notAPicture() {
        QFETCH(QByteArray, prefix);
        QFETCH(int, length);
        QFETCH(bool, mustFail);
        DrawSurface surface;
        for (quint32 seed = 1; seed <= 64; ++seed) {
            QRandomGenerator random(seed);
            QByteArray bytes = prefix;
            while (bytes.size() < length)
                bytes.append(static_cast<char>(random.bounded(256)));
            // Random bytes that start like a known kind by chance are not what this row is about;
            // no signature begins with 01.
            if (mustFail && !bytes.isEmpty())
                bytes[0] = '\x01';
            Show(surface, bytes);
            const QString where = QString("seed %1: ").arg(seed);
            const QString problem = CheckOutcome(surface);
            QVERIFY2(problem.isEmpty(), qPrintable(where + problem));
            if (mustFail)
                QVERIFY2(surface.DecodedPicture().isNull(),
                         qPrintable(where + "decoded as a picture"));
            if (length == 0)
                break; // one empty text is enough
        }
    }
};

QTEST_MAIN(PictureRobustnessTest)
#include "test_picture_robustness.moc"
