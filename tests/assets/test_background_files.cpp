// The committed header pictures have the JPEG form the drawing panel's decoder is built for, and
// the library carries the very bytes of every asset file into the programs that link it.

#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QtTest>

#include "Files.h"
#include "JpegMarkers.h"

using namespace quillfen::testing;

namespace {

QString SourceAsset(const QString& name) {
    return QStringLiteral(QUILLFEN_SOURCE_DIR "/assets/") + name;
}

} // namespace

class TestBackgroundFiles : public QObject {
    Q_OBJECT

private slots:
    void jpegForm_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::newRow("baidu picture covers the whole 659x127 panel")
            << QStringLiteral("baidu-background.jpg") << 659 << 127;
        QTest::newRow("google picture is 651x121, centred with a frame")
            << QStringLiteral("google-background.jpg") << 651 << 121;
        // Drawn again for the strips at 2x and 3x, each side that many times as long.
        for (const int scale : {2, 3}) {
            QTest::addRow("baidu picture at %dx", scale)
                << QStringLiteral("baidu-background@%1x.jpg").arg(scale) << 659 * scale
                << 127 * scale;
            QTest::addRow("google picture at %dx", scale)
                << QStringLiteral("google-background@%1x.jpg").arg(scale) << 651 * scale
                << 121 * scale;
        }
    }

    void jpegForm() {
        QFETCH(QString, file);
        QFETCH(int, width);
        QFETCH(int, height);
        const QByteArray jpeg = ReadFile(SourceAsset(file));
        QVERIFY2(!jpeg.isEmpty(), qPrintable(SourceAsset(file) + " is missing or empty"));

        QString error;
        const QList<JpegSegment> segments = JpegSegments(jpeg, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));

        QCOMPARE(MarkerName(segments.first().marker), QStringLiteral("FFD8"));
        QVERIFY2(segments.size() > 2, "nothing after SOI");

        // JFIF comes right after SOI: version 1.02, densities in dots per inch, 96 x 96.
        const JpegSegment& app0 = segments.at(1);
        QCOMPARE(MarkerName(app0.marker), QStringLiteral("FFE0"));
        QVERIFY(app0.body.size() >= 14);
        QCOMPARE(app0.body.left(5), QByteArray("JFIF\0", 5));
        QCOMPARE(int(uchar(app0.body.at(5))), 1);
        QCOMPARE(int(uchar(app0.body.at(6))), 2);
        QCOMPARE(int(uchar(app0.body.at(7))), 1);
        QCOMPARE(Word(app0.body, 8), 96);
        QCOMPARE(Word(app0.body, 10), 96);

        QList<const JpegSegment*> frames, scans, intervals;
        for (const JpegSegment& s : segments) {
            if (s.IsFrame())
                frames.append(&s);
            if (s.marker == 0xDA)
                scans.append(&s);
            if (s.marker == 0xDD)
                intervals.append(&s);
        }

        // One frame, baseline sequential, 8-bit, the exact size, Y Cb Cr all sampled 1x1.
        QCOMPARE(frames.size(), 1);
        const JpegSegment& frame = *frames.first();
        QCOMPARE(MarkerName(frame.marker), QStringLiteral("FFC0"));
        QCOMPARE(frame.body.size(), 6 + 3 * 3);
        QCOMPARE(int(uchar(frame.body.at(0))), 8);
        QCOMPARE(Word(frame.body, 1), height);
        QCOMPARE(Word(frame.body, 3), width);
        QCOMPARE(int(uchar(frame.body.at(5))), 3);
        for (int c = 0; c < 3; ++c) {
            const int id = uchar(frame.body.at(6 + 3 * c));
            const int sampling = uchar(frame.body.at(7 + 3 * c));
            QVERIFY2(id == c + 1,
                     qPrintable(QStringLiteral("component %1 has id %2").arg(c).arg(id)));
            QVERIFY2(sampling == 0x11,
                     qPrintable(
                         QStringLiteral("component %1 sampled 0x%2").arg(c).arg(sampling, 0, 16)));
        }

        // A non-zero restart interval, set before the one scan, and the scan really restarts.
        QCOMPARE(intervals.size(), 1);
        QCOMPARE(intervals.first()->body.size(), 2);
        QVERIFY2(Word(intervals.first()->body, 0) > 0, "restart interval is 0");
        QCOMPARE(scans.size(), 1);
        QVERIFY2(intervals.first()->at < scans.first()->at, "DRI comes after the scan");
        QCOMPARE(int(uchar(scans.first()->body.at(0))), 3);
        QVERIFY2(!scans.first()->restarts.isEmpty(), "no RSTn marker in the scan");
        QVERIFY2(scans.first()->restartsInOrder, "RSTn markers out of sequence");

        // The file ends with EOI, right after the scan.
        QCOMPARE(MarkerName(segments.last().marker), QStringLiteral("FFD9"));
        QCOMPARE(segments.last().at, jpeg.size() - 2);
        QCOMPARE(segments.at(segments.size() - 2).marker, 0xDA);
    }

    void embeddedBytesEqualFiles_data() {
        QTest::addColumn<QString>("file");
        for (const char* name :
             {"baidu-background.jpg", "google-background.jpg", "baidu-background@2x.jpg",
              "google-background@2x.jpg", "baidu-background@3x.jpg", "google-background@3x.jpg",
              "icons/quillfen-32.rgba", "icons/quillfen-16.rgba"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }

    // Read through the resource system of this test program, which links the static library
    // like the program does: the resource object must have come along.
    void embeddedBytesEqualFiles() {
        QFETCH(QString, file);
        const QByteArray onDisk = ReadFile(SourceAsset(file));
        QVERIFY2(!onDisk.isEmpty(), qPrintable(SourceAsset(file) + " is missing or empty"));
        const QString resource = QStringLiteral(":/assets/") + file;
        QVERIFY2(QFileInfo::exists(resource), qPrintable(resource + " is not linked in"));
        QCOMPARE(ReadFile(resource), onDisk);
    }

    // The resources are stored uncompressed, so the program's own binary must contain each
    // picture's bytes verbatim once it carries the resource.
    void executableCarriesPictures_data() {
        QTest::addColumn<QString>("file");
        QTest::newRow("baidu picture") << QStringLiteral("baidu-background.jpg");
        QTest::newRow("google picture") << QStringLiteral("google-background.jpg");
        QTest::newRow("baidu picture at 3x") << QStringLiteral("baidu-background@3x.jpg");
        QTest::newRow("google picture at 2x") << QStringLiteral("google-background@2x.jpg");
        QTest::newRow("32 px icon") << QStringLiteral("icons/quillfen-32.rgba");
    }

    void executableCarriesPictures() {
        QFETCH(QString, file);
        const QByteArray program = ReadFile(QStringLiteral(QUILLFEN_EXECUTABLE));
        QVERIFY2(!program.isEmpty(), "the quillfen executable has not been built");
        const QByteArray picture = ReadFile(SourceAsset(file));
        QVERIFY(!picture.isEmpty());
        QVERIFY2(program.contains(picture),
                 qPrintable(file + " is not inside " QUILLFEN_EXECUTABLE));
    }
};

QTEST_GUILESS_MAIN(TestBackgroundFiles)
#include "test_background_files.moc"
