// The PNG and JPEG of a strip spliced from kept background rows: each file decodes to the pixels
// drawn, by Qt and by decoders of their own (Pillow, pngcheck), across many distinct texts at
// every scale; a PNG's bytes do not depend on what its background had kept before; a JPEG's bytes
// are those of the whole picture coded at once with the background's tables, and its pixels those
// of the optimised coding the program wrote before.
#include <QCryptographicHash>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <vector>

#include "PixelDifference.h"
#include "core/Text.h"
#include "export/EncoderBackground.h"
#include "export/JpegEncoder.h"
#include "export/JpegSplice.h"
#include "export/RenderService.h"
#include "strip/DrawSurface.h"
#include "strip/EngineTable.h"

using namespace quillfen;
using namespace quillfen::testing;

namespace {

struct Strip {
    const EngineProfile* engine;
    QString term;
    QString words;
    int scale;
};

// Texts of every kind a user types, many distinct: Latin with and without ascenders and
// descenders, Chinese, both, empty, two lines, past the right edge.
std::vector<Strip> DistinctStrips() {
    const QStringList pieces{"lorvane",
                             "Tamsel",
                             "gypsy",
                             QStringLiteral("百度一下"),
                             QStringLiteral("你就知道"),
                             "Ravik",
                             "fjord",
                             QStringLiteral("夸克"),
                             "aaa",
                             "QUILL",
                             ".",
                             QStringLiteral("谷歌")};
    std::vector<Strip> strips;
    uint32_t seed = 26;
    const auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 16; };
    for (int i = 0; i < 90; ++i) {
        QString term;
        QString words;
        for (uint32_t n = next() % 4; n > 0; --n)
            term += pieces[static_cast<int>(next() % pieces.size())] + ' ';
        for (uint32_t n = next() % 7; n > 0; --n)
            words += pieces[static_cast<int>(next() % pieces.size())] + ' ';
        if (i % 17 == 3)
            term += "\r\nRavik";
        const int scale = i % 10 == 9 ? 3 : i % 10 == 8 ? 2 : 1;
        strips.push_back({&Engines()[static_cast<size_t>(i) % Engines().size()],
                          term.trimmed() + QString::number(i), words, scale});
    }
    return strips;
}

// The picture's pixels as 8-bit RGB rows, what any decoder's RGB output must be.
QByteArray RgbBytes(const QImage& picture) {
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB888);
    QByteArray bytes;
    for (int y = 0; y < rgb.height(); ++y)
        bytes.append(reinterpret_cast<const char*>(rgb.constScanLine(y)), rgb.width() * 3);
    return bytes;
}

QByteArray Sha256(const QByteArray& bytes) {
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

// A picture made from the blank one, for the edge cases of which rows are kept; noise makes the
// changed rows incompressible, so that the coder falls back to stored blocks longer than its input.
QImage WithRows(const QImage& blank, int first, int end, bool noise = false) {
    QImage picture = blank.copy();
    uint32_t seed = 29;
    for (int y = first; y < end; ++y) {
        auto* row = reinterpret_cast<QRgb*>(picture.scanLine(y));
        for (int x = 0; x < picture.width(); ++x) {
            seed = seed * 1664525u + 1013904223u;
            row[x] = noise ? (0xff000000u | seed >> 8)
                           : qRgb(255 - qRed(row[x]), (x * 7 + y) & 0xff, 255 - qBlue(row[x]));
        }
    }
    return picture;
}

QImage BlankStrip(const EngineProfile& engine, int scale) {
    DrawSurface panel(kPanelSize, PrimaryScreenSettings(), scale);
    panel.SetBackgroundPicture(EngineBackground(engine, scale));
    return BlankPicture(panel);
}

} // namespace

class SplicedEncodersTest : public QObject {
    Q_OBJECT
private slots:
    void splicedPngsDecodeToTheDrawnPixels();
    void jpegBytesAreTheWholePicturesCoding();
    void keptRowsAtTheEdges();
    void keptRowsAtTheEdges_data();
    void manyDifferentRunsPastWhatIsKept();
};

void SplicedEncodersTest::splicedPngsDecodeToTheDrawnPixels() {
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    RenderService service(PrimaryScreenSettings());
    service.Prepare();
    QStringList files;
    QByteArrayList expected;
    int index = 0;
    for (const Strip& strip : DistinctStrips()) {
        const QString name = QStringLiteral("%1-%2x").arg(index++).arg(strip.scale);
        QImage picture;
        QString error;
        QVERIFY2(service.Draw(*strip.engine, TextFromUnicode(strip.term),
                              TextFromUnicode(strip.words), &picture, &error, strip.scale),
                 qPrintable(error));
        ByteString png;
        QVERIFY2(service.Render({strip.engine, TextFromUnicode(strip.term),
                                 TextFromUnicode(strip.words), PictureFormat::Png, strip.scale},
                                &png, &error),
                 qPrintable(error));
        const QString difference = PixelDifference(QImage::fromData(png, "PNG"), picture, name);
        QVERIFY2(difference.isEmpty(), qPrintable(name + ": " + difference));
        // What the service had kept from earlier pictures changes nothing in the bytes.
        PngBackground fresh(BlankStrip(*strip.engine, strip.scale));
        QVERIFY2(EncodePng(picture, &fresh) == png, qPrintable(name));
        const QString path = folder.filePath(name + ".png");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(png) == png.size());
        file.close();
        files << path;
        expected << Sha256(RgbBytes(picture));
    }

    // Decoders other than Qt's, which share no code with it.
    const QString pngcheck = QStandardPaths::findExecutable(QStringLiteral("pngcheck"));
    QVERIFY2(!pngcheck.isEmpty(), "pngcheck is missing: tools/install-deps.sh test installs it");
    QProcess check;
    check.start(pngcheck, QStringList{"-q"} + files);
    QVERIFY(check.waitForFinished(60000));
    QVERIFY2(check.exitCode() == 0, check.readAllStandardOutput().constData());

    QProcess decode;
    // Debian's own Python, which python3-pil is installed for, whatever else is on the path.
    decode.start(QStringLiteral("/usr/bin/python3"),
                 QStringList{"-c", "import hashlib, sys\n"
                                   "from PIL import Image\n"
                                   "for name in sys.argv[1:]:\n"
                                   "    with Image.open(name) as im:\n"
                                   "        im.load()\n"
                                   "        print(hashlib.sha256(im.convert('RGB').tobytes())"
                                   ".hexdigest())\n"} +
                     files);
    QVERIFY(decode.waitForFinished(120000));
    QVERIFY2(decode.exitCode() == 0, decode.readAllStandardError().constData());
    const QByteArrayList digests = decode.readAllStandardOutput().trimmed().split('\n');
    QCOMPARE(digests.size(), expected.size());
    for (qsizetype i = 0; i < digests.size(); ++i)
        QVERIFY2(digests[i] == expected[i], qPrintable(files[i] + " decodes otherwise in Pillow"));
}

void SplicedEncodersTest::jpegBytesAreTheWholePicturesCoding() {
    RenderService service(PrimaryScreenSettings());
    service.Prepare();
    int index = 0;
    for (const Strip& strip : DistinctStrips()) {
        if (index++ % 3 != 0)
            continue; // a third of them is plenty here
        QImage picture;
        QString error;
        QVERIFY2(service.Draw(*strip.engine, TextFromUnicode(strip.term),
                              TextFromUnicode(strip.words), &picture, &error, strip.scale),
                 qPrintable(error));
        ByteString jpeg;
        QVERIFY2(service.Render({strip.engine, TextFromUnicode(strip.term),
                                 TextFromUnicode(strip.words), PictureFormat::Jpeg, strip.scale},
                                &jpeg, &error),
                 qPrintable(error));
        JpegBackground fresh(BlankStrip(*strip.engine, strip.scale));
        QVERIFY(fresh.Usable());
        QVERIFY2(jpeg == EncodeWholeJpeg(picture, &fresh.Tables()), qPrintable(strip.term));
        // The same blocks as the optimised coding without restarts: the same pixels decoded.
        const QImage decoded = QImage::fromData(jpeg, "JPEG");
        const QString difference =
            PixelDifference(decoded, QImage::fromData(EncodeJpeg(picture), "JPEG"),
                            QStringLiteral("jpeg-%1").arg(index));
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
    }
}

void SplicedEncodersTest::keptRowsAtTheEdges_data() {
    QTest::addColumn<int>("scale");
    QTest::addColumn<int>("first"); // the rows changed, [first, end) of the picture's rows
    QTest::addColumn<int>("end");
    QTest::addColumn<bool>("otherSize");
    QTest::addColumn<bool>("noise");
    QTest::newRow("nothing changed: every row kept") << 1 << 0 << 0 << false << false;
    QTest::newRow("every row changed") << 1 << 0 << 127 << false << false;
    QTest::newRow("only the first row") << 1 << 0 << 1 << false << false;
    QTest::newRow("only the last row, in the last short block row")
        << 1 << 126 << 127 << false << false;
    QTest::newRow("rows across a block row's edge") << 1 << 7 << 9 << false << false;
    QTest::newRow("all but the first and last rows, 3x") << 3 << 1 << 380 << false << false;
    QTest::newRow("a picture of another size than the background")
        << 1 << 10 << 20 << true << false;
    QTest::newRow("noise in a few rows: stored blocks between kept runs")
        << 1 << 40 << 60 << false << true;
    QTest::newRow("noise in all but the first and last rows, 3x") << 3 << 1 << 380 << false << true;
    QTest::newRow("noise, another size: the whole picture stored") << 1 << 0 << 127 << true << true;
}

void SplicedEncodersTest::keptRowsAtTheEdges() {
    QFETCH(int, scale);
    QFETCH(int, first);
    QFETCH(int, end);
    QFETCH(bool, otherSize);
    QFETCH(bool, noise);
    const EngineProfile& engine = Engines().front();
    const QImage blank = BlankStrip(engine, scale);
    QImage picture = WithRows(blank, first, end, noise);
    if (otherSize)
        picture = picture.copy(0, 0, picture.width() - 5, picture.height() - 3);
    EncoderBackground kept(blank);
    const ByteString png = EncodePicture(picture, PictureFormat::Png, &kept);
    QString difference = PixelDifference(QImage::fromData(png, "PNG"), picture, "edge-png");
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
    // Twice: the second from what the first kept.
    QCOMPARE(EncodePicture(picture, PictureFormat::Png, &kept), png);
    const ByteString jpeg = EncodePicture(picture, PictureFormat::Jpeg, &kept);
    QVERIFY(!jpeg.isEmpty());
    QVERIFY(kept.Jpeg().Usable());
    QVERIFY(jpeg == EncodeWholeJpeg(picture, otherSize ? nullptr : &kept.Jpeg().Tables()));
    difference = PixelDifference(QImage::fromData(jpeg, "JPEG"),
                                 QImage::fromData(EncodeJpeg(picture), "JPEG"), "edge-jpeg");
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
}

// One changed row in each picture: two runs kept per picture, hundreds in all, past the bound of
// what a background keeps; each file is still right.
void SplicedEncodersTest::manyDifferentRunsPastWhatIsKept() {
    const QImage blank = BlankStrip(Engines().back(), 2);
    PngBackground kept(blank);
    for (int y = 0; y < blank.height(); ++y) {
        const QImage picture = WithRows(blank, y, y + 1);
        const ByteString png = EncodePng(picture, &kept);
        const QString difference =
            PixelDifference(QImage::fromData(png, "PNG"), picture, QStringLiteral("run-%1").arg(y));
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
    }
}

QTEST_MAIN(SplicedEncodersTest)
#include "test_spliced_encoders.moc"
