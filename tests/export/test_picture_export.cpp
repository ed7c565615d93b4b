// The panel's picture as BMP file bytes: the headers, the size rules, the row layout, and
// readers that are not ours (Qt's BMP reader, ImageMagick) getting our pixels back.
#include <QDir>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>
#include <climits>

#include "PixelDifference.h"
#include "export/BmpEncoder.h"
#include "export/PictureExport.h"
#include "strip/DrawSurface.h"

using quillfen::ByteString;
using quillfen::DrawSurface;
using quillfen::ExportPicture;
using quillfen::OptInt;
using quillfen::testing::PixelDifference;

// Exports pictures as BMP and checks the bytes at fixed offsets, the size chosen for a requested
// width and height, and the pixels that other readers decode. Most tests feed a generated pattern
// straight to ExportPicture; two go through a DrawSurface and GetPicture. A requested side is a
// pixel count when positive, a percentage of the source when negative, and the source's own side
// when zero or absent. Every slot builds its own pictures, so the tests share no state and need no
// order.
Q_DECLARE_METATYPE(OptInt)

namespace {

// Every pixel differs from its neighbours in all three channels, so a swapped channel, a
// mirrored row or a shifted column shows.
QImage PatternImage(QSize size) {
    QImage image(size, QImage::Format_RGB32);
    // The channels step by different amounts per column and per row, and the mask wraps them at
    // 256. Pixel (0, 0) is (0, 40, 90), its right neighbour (7, 53, 91) and the one below it (3,
    // 45, 101).
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y,
                           qRgb((x * 7 + y * 3) & 255, ((x * 13 + 40) ^ (y * 5)) & 255,
                                (x + y * 11 + 90) & 255));
    return image;
}

// The caller must know that four bytes exist at the offset. The bytes 7a d6 03 00 at offset 2 read
// as 0x0003d67a, which is 251514.
uint32_t Le32(const ByteString& bytes, int offset) {
    return qFromLittleEndian<uint32_t>(bytes.constData() + offset);
}

// Runs a tool and gives its standard output; fails the test when it does not end well.
QByteArray RunTool(const QString& program, const QStringList& arguments, bool* ok) {
    // The outcome goes to the caller through ok, which has to be checked before the output is
    // used; QVERIFY cannot stand here, as it returns without a value. A tool that cannot start or
    // runs past 30 seconds counts as failed, and the exit status is looked at only once it has
    // finished.
    QProcess process;
    process.start(program, arguments);
    *ok = process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit &&
          process.exitCode() == 0;
    if (!*ok)
        qWarning().noquote() << program << arguments.join(' ')
                             << "failed:" << process.readAllStandardError();
    return process.readAllStandardOutput();
}

} // namespace

class TestPictureExport : public QObject {
    Q_OBJECT
private slots:
    void stripHeaderFields_data();
    void stripHeaderFields();
    void sizeRules_data();
    void sizeRules();
    void ownSizeKeepsEveryPixel_data();
    void ownSizeKeepsEveryPixel();
    void twoByTwoPictureBytes();
    void rowLayoutAndPadding_data();
    void rowLayoutAndPadding();
    void colourBytes_data();
    void colourBytes();
    void stretchAveragesOnDeepDisplay();
    void takingPictureChangesNothing();
    void foreignReadersGetOurPixels_data();
    void foreignReadersGetOurPixels();
};

void TestPictureExport::stripHeaderFields_data() {
    QTest::addColumn<int>("offset");
    // The hex digits are in file order, lowest byte first, so a width of 659 (0x0293) is written
    // 93020000.
    QTest::addColumn<QByteArray>("expectedHex");
    QTest::newRow("bfType is BM") << 0 << QByteArray("424d");
    // 54 header bytes plus 127 rows of 1980 bytes: 659 pixels take 1977 bytes, padded to a
    // multiple of four.
    QTest::newRow("bfSize 251514") << 2 << QByteArray("7ad60300");
    QTest::newRow("bfReserved1 and 2 are 0") << 6 << QByteArray("00000000");
    QTest::newRow("bfOffBits 54") << 10 << QByteArray("36000000");
    QTest::newRow("biSize 40") << 14 << QByteArray("28000000");
    QTest::newRow("biWidth 659") << 18 << QByteArray("93020000");
    QTest::newRow("biHeight 127, positive: bottom-up") << 22 << QByteArray("7f000000");
    QTest::newRow("biPlanes 1") << 26 << QByteArray("0100");
    QTest::newRow("biBitCount 24") << 28 << QByteArray("1800");
    QTest::newRow("biCompression 0") << 30 << QByteArray("00000000");
    QTest::newRow("biSizeImage 251460") << 34 << QByteArray("44d60300");
    // 32 zero digits are 16 bytes: the four remaining 4-byte fields, from offset 38 to the end of
    // the header at 54.
    QTest::newRow("resolutions and colour counts are 0") << 38 << QByteArray(32, '0');
}

// Through the panel, as the save flow takes it.
void TestPictureExport::stripHeaderFields() {
    QFETCH(int, offset);
    QFETCH(QByteArray, expectedHex);
    const DrawSurface panel;
    const ByteString bytes = GetPicture(panel);
    QCOMPARE(bytes.size(), 251514);
    // Two hex digits stand for one byte, so half the length of the expected text is the number of
    // bytes to take.
    QCOMPARE(bytes.mid(offset, expectedHex.size() / 2).toHex(), expectedHex);
}

void TestPictureExport::sizeRules_data() {
    QTest::addColumn<QSize>("source");
    QTest::addColumn<OptInt>("width");
    QTest::addColumn<OptInt>("height");
    QTest::addColumn<QSize>("expected"); // empty: an empty result
    QTest::addColumn<int>("fileSize");

    const QSize strip(659, 127);
    // A default QSize is -1 x -1, which isEmpty() reports as empty. It serves both as a null
    // source and as the mark of an expected empty result.
    const QSize none;
    QTest::newRow("no arguments: own size") << strip << OptInt{} << OptInt{} << strip << 251514;
    QTest::newRow("zero: own size") << strip << OptInt{0} << OptInt{0} << strip << 251514;
    QTest::newRow("explicit own size") << strip << OptInt{659} << OptInt{127} << strip << 251514;
    // Percentages below 10 are raised to 10: 65.9 and 12.7 round to 66 x 13. A row of 198 bytes is
    // padded to 200, and 54 + 13 * 200 = 2654.
    QTest::newRow("-5 counts as 10 percent: 66x13")
        << strip << OptInt{-5} << OptInt{-5} << QSize(66, 13) << 2654;
    QTest::newRow("-50: 329.5 and 63.5 round up to 330x64")
        << strip << OptInt{-50} << OptInt{-50} << QSize(330, 64) << 63542;
    QTest::newRow("-100: own size") << strip << OptInt{-100} << OptInt{-100} << strip << 251514;
    QTest::newRow("-200: doubled")
        << strip << OptInt{-200} << OptInt{-200} << QSize(1318, 254) << 1004878;
    QTest::newRow("1x1: one pixel and one padding byte")
        << strip << OptInt{1} << OptInt{1} << QSize(1, 1) << 58;
    QTest::newRow("width given, height absent")
        << strip << OptInt{100} << OptInt{} << QSize(100, 127) << 38154;
    // The two sides are worked out independently: half of 659 rounds up to 330, while 3 is taken
    // as pixels. Rows of 990 bytes are padded to 992, and 54 + 3 * 992 = 3030.
    QTest::newRow("percent and pixels mixed")
        << strip << OptInt{-50} << OptInt{3} << QSize(330, 3) << 3030;
    QTest::newRow("10 percent of 5 pixels rounds up to 1")
        << QSize(5, 5) << OptInt{-10} << OptInt{-10} << QSize(1, 1) << 58;
    // 0.4 of a pixel rounds to 0, and a side of 0 gives no file at all, where the 0.5 in the row
    // above still gives one pixel.
    QTest::newRow("10 percent of 4 pixels rounds to 0: empty")
        << QSize(4, 4) << OptInt{-10} << OptInt{-10} << none << 0;
    QTest::newRow("long thin strip within the cap")
        << strip << OptInt{20000} << OptInt{1} << QSize(20000, 1) << 60054;
    // INT_MIN has no positive counterpart in an int, so negating it as an int would overflow. As a
    // percentage of 659 pixels it asks for about 14 thousand million columns, which does not fit
    // an int either.
    QTest::newRow("INT_MIN both: empty")
        << strip << OptInt{INT_MIN} << OptInt{INT_MIN} << none << 0;
    QTest::newRow("INT_MIN width: empty") << strip << OptInt{INT_MIN} << OptInt{} << none << 0;
    QTest::newRow("INT_MAX both: empty")
        << strip << OptInt{INT_MAX} << OptInt{INT_MAX} << none << 0;
    QTest::newRow("INT_MAX wide, one row: empty")
        << strip << OptInt{INT_MAX} << OptInt{1} << none << 0;
    // The limit is on the area and not on a side: 8192 x 8192 is exactly 64 Mi pixels, and one
    // more column is 8192 pixels too many. The strip of 20000 x 1 above is far below it.
    QTest::newRow("one column over 64 Mi pixels: empty")
        << strip << OptInt{8193} << OptInt{8192} << none << 0;
    QTest::newRow("null source: empty") << none << OptInt{} << OptInt{} << none << 0;
}

void TestPictureExport::sizeRules() {
    QFETCH(QSize, source);
    QFETCH(OptInt, width);
    QFETCH(OptInt, height);
    QFETCH(QSize, expected);
    QFETCH(int, fileSize);

    const QImage picture = source.isEmpty() ? QImage() : PatternImage(source);
    const ByteString bytes = ExportPicture(picture, width, height);
    // A refused size shows as an empty array. The test ends here, since the header reads below
    // need a whole file.
    if (expected.isEmpty()) {
        QVERIFY2(bytes.isEmpty(), qPrintable(QStringLiteral("got %1 bytes").arg(bytes.size())));
        return;
    }
    QCOMPARE(bytes.size(), fileSize);
    // The header must agree with the real length: the whole file at offset 2, and at offset 34 the
    // pixel data alone, without the 54 header bytes.
    QCOMPARE(Le32(bytes, 2), uint32_t(fileSize));
    QCOMPARE(Le32(bytes, 18), uint32_t(expected.width()));
    QCOMPARE(Le32(bytes, 22), uint32_t(expected.height()));
    QCOMPARE(Le32(bytes, 34), uint32_t(fileSize - 54));
    const QImage decoded = QImage::fromData(bytes, "BMP");
    QCOMPARE(decoded.size(), expected);
}

void TestPictureExport::ownSizeKeepsEveryPixel_data() {
    QTest::addColumn<OptInt>("width");
    QTest::addColumn<OptInt>("height");
    QTest::newRow("no arguments") << OptInt{} << OptInt{};
    QTest::newRow("explicit 659x127") << OptInt{659} << OptInt{127};
    QTest::newRow("100 percent") << OptInt{-100} << OptInt{-100};
}

// At its own size the picture is not stretched: every pixel comes out as it was.
void TestPictureExport::ownSizeKeepsEveryPixel() {
    QFETCH(OptInt, width);
    QFETCH(OptInt, height);
    const QImage source = PatternImage(QSize(659, 127));
    const ByteString bytes = ExportPicture(source, width, height);
    // The three ways of asking for the own size must give the same bytes as a call without sizes,
    // headers included; the decoded pixels are then compared with the source.
    QCOMPARE(bytes, ExportPicture(source));
    const QString difference =
        PixelDifference(QImage::fromData(bytes, "BMP"), source, QStringLiteral("decoded"));
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
}

void TestPictureExport::twoByTwoPictureBytes() {
    // Four different corners, so that a flip either way or a swap of red and blue changes the
    // bytes.
    QImage source(2, 2, QImage::Format_RGB32);
    source.setPixel(0, 0, qRgb(255, 0, 0));     // top left red
    source.setPixel(1, 0, qRgb(0, 255, 0));     // top right green
    source.setPixel(0, 1, qRgb(0, 0, 255));     // bottom left blue
    source.setPixel(1, 1, qRgb(255, 255, 255)); // bottom right white
    const ByteString bytes = ExportPicture(source);
    QCOMPARE(bytes.size(), 54 + 2 * 8);
    // Bottom row first, blue green red per pixel, two zero bytes of padding per row.
    QCOMPARE(bytes.mid(54).toHex(' '),
             QByteArray("ff 00 00 ff ff ff 00 00 00 00 ff 00 ff 00 00 00"));
}

void TestPictureExport::rowLayoutAndPadding_data() {
    QTest::addColumn<int>("width");
    // The row's 3 * width bytes rounded up to a multiple of four: for width 5, 15 becomes 16.
    QTest::addColumn<int>("rowSize");
    QTest::newRow("width 1: 3 bytes + 1 padding") << 1 << 4;
    QTest::newRow("width 2: 6 bytes + 2 padding") << 2 << 8;
    QTest::newRow("width 3: 9 bytes + 3 padding") << 3 << 12;
    QTest::newRow("width 4: no padding") << 4 << 12;
    QTest::newRow("width 5: 15 bytes + 1 padding") << 5 << 16;
    QTest::newRow("width 8: no padding") << 8 << 24;
    QTest::newRow("width 659: 1977 bytes + 3 padding") << 659 << 1980;
}

// Rows bottom-up, pixels left to right as blue, green, red, padding bytes zero.
void TestPictureExport::rowLayoutAndPadding() {
    QFETCH(int, width);
    QFETCH(int, rowSize);
    const int height = 3;
    const QImage source = PatternImage(QSize(width, height));
    const ByteString bytes = ExportPicture(source);
    QCOMPARE(bytes.size(), 54 + rowSize * height);
    for (int row = 0; row < height; ++row) {
        const int y = height - 1 - row; // the file's first row is the picture's bottom row
        // Start of this row in the file. With width 5 the rows are 16 bytes, so file row 2, the
        // picture's top row, begins at 54 + 2 * 16 = 86.
        const char* at = bytes.constData() + 54 + row * rowSize;
        for (int x = 0; x < width; ++x) {
            const QRgb want = source.pixel(x, y);
            const QByteArray got(at + 3 * x, 3);
            QByteArray expected;
            expected.append(char(qBlue(want))).append(char(qGreen(want))).append(char(qRed(want)));
            QVERIFY2(got == expected, qPrintable(QStringLiteral("pixel (%1,%2) in file row %3: %4, "
                                                                "expected %5")
                                                     .arg(x)
                                                     .arg(y)
                                                     .arg(row)
                                                     .arg(got.toHex(' '), expected.toHex(' '))));
        }
        // Starts at the first byte after the pixels. For width 4 both bounds are 12 and nothing is
        // checked.
        for (int i = 3 * width; i < rowSize; ++i)
            QVERIFY2(at[i] == 0, qPrintable(QStringLiteral("padding byte %1 of file row %2 is %3")
                                                .arg(i)
                                                .arg(row)
                                                .arg(int(uchar(at[i])))));
    }
}

void TestPictureExport::colourBytes_data() {
    QTest::addColumn<QRgb>("colour");
    QTest::addColumn<QByteArray>("storedHex");
    QTest::newRow("pure red is 00 00 ff") << qRgb(255, 0, 0) << QByteArray("00 00 ff");
    QTest::newRow("pure green is 00 ff 00") << qRgb(0, 255, 0) << QByteArray("00 ff 00");
    QTest::newRow("pure blue is ff 00 00") << qRgb(0, 0, 255) << QByteArray("ff 00 00");
    QTest::newRow("red 204 (the suggestion colour)") << qRgb(204, 0, 0) << QByteArray("00 00 cc");
    // Three different values, so that a wrong order of the channels shows in a single pixel.
    QTest::newRow("12 34 56 as 56 34 12") << qRgb(0x12, 0x34, 0x56) << QByteArray("56 34 12");
}

void TestPictureExport::colourBytes() {
    QFETCH(QRgb, colour);
    QFETCH(QByteArray, storedHex);
    QImage source(1, 1, QImage::Format_RGB32);
    source.fill(colour);
    // The data of a 1 x 1 picture is four bytes long; only the three colour bytes are taken,
    // without the padding byte.
    QCOMPARE(ExportPicture(source).mid(54, 3).toHex(' '), storedHex);
}

// A picture of one-pixel black and white stripes halved: averaging gives greys, dropping
// pixels gives only black and white.
void TestPictureExport::stretchAveragesOnDeepDisplay() {
    QVERIFY(QGuiApplication::primaryScreen());
    // The export without a stated mode is expected below to match the smooth one, and that is only
    // claimed for a display deeper than 16 bits.
    QVERIFY2(QGuiApplication::primaryScreen()->depth() > 16, "the test display should be deep");
    QImage stripes(659, 127, QImage::Format_RGB32);
    for (int x = 0; x < stripes.width(); ++x)
        for (int y = 0; y < stripes.height(); ++y)
            stripes.setPixel(x, y, x % 2 ? qRgb(255, 255, 255) : qRgb(0, 0, 0));

    // Counts pixels whose red lies from 17 to 239, so values close to black or white do not pass
    // for grey. Red alone is enough, because the stripes have equal channels.
    auto greys = [](const ByteString& bytes) {
        const QImage image = QImage::fromData(bytes, "BMP");
        int count = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (const int red = qRed(image.pixel(x, y)); red > 16 && red < 240)
                    ++count;
        return count;
    };
    const ByteString byDisplay = ExportPicture(stripes, -50, -50);
    QCOMPARE(byDisplay, ExportPicture(stripes, -50, -50, Qt::SmoothTransformation));
    // Half of 659 x 127 is 330 x 64, or 21120 pixels, and more than 10560 of them must be grey.
    // The fast mode only picks existing pixels, so below it must give none.
    QVERIFY2(greys(byDisplay) > 330 * 64 / 2,
             qPrintable(QStringLiteral("only %1 grey pixels").arg(greys(byDisplay))));
    QCOMPARE(greys(ExportPicture(stripes, -50, -50, Qt::FastTransformation)), 0);
}

void TestPictureExport::takingPictureChangesNothing() {
    DrawSurface panel;
    panel.SetWritePosition(132, 102);
    // A deep copy, so that nothing drawn on the panel later can reach the picture it is compared
    // with.
    const QImage before = panel.OffscreenImage().copy();
    const QPoint position = panel.WritePosition();
    // Own size, half, a single pixel and an enlargement. The first pair spells out the type that
    // the braced ones after it take on.
    for (const auto& [w, h] : {std::pair<OptInt, OptInt>{}, {-50, -50}, {1, 1}, {2000, 500}})
        QVERIFY(!GetPicture(panel, w, h).isEmpty());
    QCOMPARE(panel.OffscreenImage(), before);
    QCOMPARE(panel.ClientSize(), QSize(659, 127));
    QCOMPARE(panel.WritePosition(), position);
}

void TestPictureExport::foreignReadersGetOurPixels_data() {
    QTest::addColumn<QSize>("source");
    QTest::addColumn<OptInt>("width");
    QTest::addColumn<OptInt>("height");
    const QSize strip(659, 127);
    QTest::newRow("strip at own size") << strip << OptInt{} << OptInt{};
    QTest::newRow("strip at 10 percent") << strip << OptInt{-5} << OptInt{-5};
    QTest::newRow("strip at half") << strip << OptInt{-50} << OptInt{-50};
    QTest::newRow("1x1") << strip << OptInt{1} << OptInt{1};
    QTest::newRow("width 8, no padding") << QSize(8, 3) << OptInt{} << OptInt{};
    QTest::newRow("width 5, one padding byte") << QSize(5, 2) << OptInt{} << OptInt{};
}

void TestPictureExport::foreignReadersGetOurPixels() {
    QFETCH(QSize, source);
    QFETCH(OptInt, width);
    QFETCH(OptInt, height);
    const QImage picture = PatternImage(source);
    const ByteString bytes = ExportPicture(picture, width, height);
    QVERIFY(!bytes.isEmpty());
    // The size is read from the file's own header, so the expected picture follows what the export
    // chose; whether that choice is right is the business of sizeRules.
    const QSize size(int(Le32(bytes, 18)), int(Le32(bytes, 22)));
    // The pixels we mean to have written: the source, or its averaged stretch.
    const QImage expected =
        size == source ? picture
                       : picture.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                             .convertToFormat(QImage::Format_RGB32);

    QString difference = PixelDifference(QImage::fromData(bytes, "BMP"), expected,
                                         QStringLiteral("Qt's BMP reader"));
    QVERIFY2(difference.isEmpty(), qPrintable(difference));

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("picture.bmp"));
    {
        // The file object lives only in this block: its destructor flushes and closes the file, so
        // the tools started below find all the bytes.
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        QCOMPARE(out.write(bytes), bytes.size());
    }

    const QString identify = QStandardPaths::findExecutable(QStringLiteral("identify"));
    const QString convert = QStandardPaths::findExecutable(QStringLiteral("convert"));
    // A missing tool fails the test instead of skipping it, so the comparison cannot drop out
    // unnoticed.
    QVERIFY2(!identify.isEmpty() && !convert.isEmpty(),
             "ImageMagick is missing; tools/install-deps.sh installs it");
    bool ok = false;
    const QByteArray identity =
        RunTool(identify, {QStringLiteral("-format"), QStringLiteral("%m %w %h %z"), file}, &ok);
    QVERIFY(ok);
    // BMP3: ImageMagick's name for the BMP with the 40-byte info header.
    QCOMPARE(identity.trimmed(),
             QStringLiteral("BMP3 %1 %2 8").arg(size.width()).arg(size.height()).toLatin1());

    const QByteArray rgb = RunTool(
        convert, {file, QStringLiteral("-depth"), QStringLiteral("8"), QStringLiteral("rgb:-")},
        &ok);
    QVERIFY(ok);
    // The loop below reads by computed offset without further checks, so the length has to be
    // right first. The output is raw samples with no header, three bytes per pixel.
    QCOMPARE(rgb.size(), qsizetype(size.width()) * size.height() * 3);
    QImage read(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x) {
            // Rows come top down and without padding here, unlike in the BMP. In a picture 66
            // wide, pixel (2, 1) starts at (66 + 2) * 3 = 204.
            const auto* p = reinterpret_cast<const uchar*>(rgb.constData()) +
                            (qsizetype(y) * size.width() + x) * 3;
            read.setPixel(x, y, qRgb(p[0], p[1], p[2]));
        }
    difference = PixelDifference(read, expected, QStringLiteral("ImageMagick"));
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
}

// This main creates a GUI application object, which the stretch test needs to ask for the primary
// screen.
QTEST_MAIN(TestPictureExport)
#include "test_picture_export.moc"
