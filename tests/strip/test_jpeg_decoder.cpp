// Decoding background pictures: the signature table, agreement with libjpeg-turbo's own djpeg,
// damaged and hostile files.
#include <QElapsedTimer>
#include <QFile>
#include <QtTest>

#include "JpegMarkers.h"
#include "SurfaceTestSupport.h"
#include "strip/JpegDecoder.h"
#include "strip/PictureDecoder.h"

using namespace quillfen;
using namespace quillfen::testing;

// Needed for the PictureKind column in pictureKind_data and for fetching it again; it stands at
// global scope because it specialises a Qt template.
Q_DECLARE_METATYPE(quillfen::PictureKind)

namespace {

// Reads from the source tree, so the working directory does not matter. A file that cannot be
// opened gives an empty array, which the tests report as a missing picture before decoding.
ByteString ReadAsset(const char* name) {
    QFile file(QStringLiteral(QUILLFEN_SOURCE_DIR "/assets/") + QLatin1String(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : ByteString();
}

// Where the first start-of-scan marker begins and where its header ends, and whether the file
// has further scans (a progressive file), whose tables a cut can also damage.
struct ScanLayout {
    // Both offsets stay at -1 when the stream has no scan. The marker offset is also the length of
    // everything before the scan, so left(sosMarker) yields the headers alone.
    qsizetype sosMarker = -1;
    qsizetype headerEnd = -1;
    bool singleScan = true;
};

// Walks the segments and records the first scan only, while counting them all. A file with three
// scans keeps the offsets of the first and ends with singleScan false; one with no scan leaves it
// true.
ScanLayout FirstScan(const ByteString& jpeg) {
    ScanLayout layout;
    int scans = 0;
    for (const JpegSegment& segment : JpegSegments(jpeg)) {
        // 0xDA is the JPEG start-of-scan marker.
        if (segment.marker != 0xDA)
            continue;
        if (scans++ == 0) {
            layout.sosMarker = segment.at;
            layout.headerEnd = segment.End();
        }
    }
    layout.singleScan = scans <= 1;
    return layout;
}

// The same file with other dimensions in its frame header; empty when it has no frame.
ByteString WithFrameSize(const ByteString& jpeg, int width, int height) {
    // The layout is checked first, so the patch is applied only to a stream with a frame header to
    // change. The compressed data stays as it was and no longer fits the claimed size.
    if (!ParseJpegLayout(jpeg).valid)
        return {};
    // A JPEG frame header stores each dimension in 16 bits. The largest value used here, 65500,
    // still fits below 65535, so the casts lose nothing.
    return WithSofSize(jpeg, static_cast<uint16_t>(width), static_cast<uint16_t>(height));
}

// The picture shared by both truncation tests. A restart marker after every MCU row lets a decoder
// pick up again at known places, which is what makes the rows before a cut predictable.
ByteString StripColourJpeg() {
    JpegOptions options;
    options.restartRows = 1;
    return EncodeJpeg(MakeTestPattern(QSize(659, 127), 7), options);
}

} // namespace

// Correct pixels are judged by an independent decoder, djpeg, not by stored images. Streams that
// must be refused are tried both on DecodeJpeg and on DecodePicture, which looks at the signature
// first.
class JpegDecoderTest : public QObject {
    Q_OBJECT
private slots:
    void pictureKind_data();
    void pictureKind();
    void decodeMatchesDjpeg_data();
    void decodeMatchesDjpeg();
    void truncatedFileKeepsTheRowsBeforeTheCut();
    void everyTruncationDecodesOrFailsCleanly_data();
    void everyTruncationDecodesOrFailsCleanly();
    void rejectedStreams_data();
    void rejectedStreams();
    void sizeWithinTheCapStillDecodes();
};

void JpegDecoderTest::pictureKind_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<PictureKind>("kind");
    // Takes ints so that bytes above 0x7F can be written plainly; in a braced list of char they
    // would be narrowing errors.
    const auto b = [](std::initializer_list<int> values) {
        QByteArray bytes;
        for (int v : values)
            bytes.append(static_cast<char>(v));
        return bytes;
    };
    QTest::newRow("JPEG: FF D8") << b({0xFF, 0xD8, 0xFF, 0xE0, 0, 0x10}) << PictureKind::Jpeg;
    // The length is given because the literal contains zero bytes; without it the array would end
    // at the first of them and be too short to recognise.
    QTest::newRow("BMP: BM") << QByteArray("BM\x36\0\0\0", 6) << PictureKind::Bmp;
    QTest::newRow("icon with one image") << b({0, 0, 1, 0, 1, 0}) << PictureKind::Icon;
    // The count is a little-endian 16-bit number: bytes 0, 1 mean 256 images. A check of the low
    // byte alone would take this for an empty icon.
    QTest::newRow("icon count in the high byte") << b({0, 0, 1, 0, 0, 1}) << PictureKind::Icon;
    QTest::newRow("icon with no image is nothing") << b({0, 0, 1, 0, 0, 0}) << PictureKind::Unknown;
    QTest::newRow("cursor with two images") << b({0, 0, 2, 0, 2, 0}) << PictureKind::Cursor;
    QTest::newRow("cursor with no image is nothing")
        << b({0, 0, 2, 0, 0, 0}) << PictureKind::Unknown;
    QTest::newRow("GIF87a") << QByteArray("GIF87a") << PictureKind::Gif;
    QTest::newRow("GIF89a") << QByteArray("GIF89a\x01") << PictureKind::Gif;
    QTest::newRow("GIF88a is nothing") << QByteArray("GIF88a") << PictureKind::Unknown;
    // The second byte is the version and the fourth the bits per pixel. The accepted versions
    // depend on the depth: 5 passes with 8 bits but not with 1, as the rows below show.
    QTest::newRow("PCX 8 bpp version 5") << b({0x0A, 5, 1, 8, 0, 0}) << PictureKind::Pcx8;
    QTest::newRow("PCX 8 bpp version 0") << b({0x0A, 0, 1, 8, 0, 0}) << PictureKind::Pcx8;
    QTest::newRow("PCX 8 bpp version 6 is nothing")
        << b({0x0A, 6, 1, 8, 0, 0}) << PictureKind::Unknown;
    QTest::newRow("PCX 1 bpp version 3") << b({0x0A, 3, 1, 1, 0, 0}) << PictureKind::Pcx1;
    QTest::newRow("PCX 1 bpp version 5 is nothing")
        << b({0x0A, 5, 1, 1, 0, 0}) << PictureKind::Unknown;
    // The first row's bytes less the last one. Six bytes are the minimum for any kind, even though
    // the JPEG signature itself needs only two.
    QTest::newRow("five bytes of a JPEG are too few")
        << b({0xFF, 0xD8, 0xFF, 0xE0, 0}) << PictureKind::Unknown;
    QTest::newRow("empty") << QByteArray() << PictureKind::Unknown;
    QTest::newRow("six bytes of text") << QByteArray("hello!") << PictureKind::Unknown;
}

void JpegDecoderTest::pictureKind() {
    QFETCH(QByteArray, bytes);
    QFETCH(PictureKind, kind);
    QCOMPARE(PictureKindOf(bytes), kind);
}

void JpegDecoderTest::decodeMatchesDjpeg_data() {
    QTest::addColumn<QByteArray>("jpeg");
    QTest::addColumn<QSize>("size");
    // Reused further down for the colour file that is cut short, so it must keep its meaning
    // throughout this function.
    JpegOptions restart;
    restart.restartRows = 1;
    QTest::newRow("colour 4:2:0, strip size, restart every MCU row")
        << EncodeJpeg(MakeTestPattern(QSize(659, 127), 1), restart) << QSize(659, 127);
    JpegOptions full;
    full.fullChroma = true;
    full.quality = 97;
    // Neither side is a multiple of the 8-pixel block: 37 is 4 blocks and 5 pixels, 19 is 2 blocks
    // and 3. The partial blocks at the right and bottom edges must be cropped correctly.
    QTest::newRow("colour 4:4:4, odd size 37x19")
        << EncodeJpeg(MakeTestPattern(QSize(37, 19), 2), full) << QSize(37, 19);
    JpegOptions grey;
    grey.grey = true;
    // A grey file has one component, yet the test below demands Format_RGB32 for it as for the
    // colour ones.
    QTest::newRow("grey, widened to three channels")
        << EncodeJpeg(MakeTestPattern(QSize(200, 51), 3), grey) << QSize(200, 51);
    JpegOptions progressive;
    progressive.progressive = true;
    QTest::newRow("progressive colour 123x77")
        << EncodeJpeg(MakeTestPattern(QSize(123, 77), 4), progressive) << QSize(123, 77);
    JpegOptions rough;
    rough.quality = 20;
    QTest::newRow("colour at quality 20 (heavy ringing)")
        << EncodeJpeg(MakeTestPattern(QSize(64, 64), 5), rough) << QSize(64, 64);
    // A premature end: both decoders complete the file with an end marker.
    const ByteString colour = EncodeJpeg(MakeTestPattern(QSize(659, 127), 6), restart);
    // Multiplying before dividing matters in integer arithmetic: 6 / 10 on its own would be 0 and
    // leave an empty file.
    QTest::newRow("colour cut at 60% of its bytes")
        << colour.left(colour.size() * 6 / 10) << QSize(659, 127);
    const ByteString greyStrip = EncodeJpeg(MakeTestPattern(QSize(659, 127), 8), grey);
    QTest::newRow("grey cut in half") << greyStrip.left(greyStrip.size() / 2) << QSize(659, 127);
    const ByteString progressiveStrip =
        EncodeJpeg(MakeTestPattern(QSize(659, 127), 9), progressive);
    QTest::newRow("progressive cut at 40%")
        << progressiveStrip.left(progressiveStrip.size() * 4 / 10) << QSize(659, 127);
    QTest::newRow("Baidu background asset") << ReadAsset("baidu-background.jpg") << QSize(659, 127);
    QTest::newRow("Google background asset")
        << ReadAsset("google-background.jpg") << QSize(651, 121);
}

void JpegDecoderTest::decodeMatchesDjpeg() {
    QFETCH(QByteArray, jpeg);
    QFETCH(QSize, size);
    QVERIFY2(!jpeg.isEmpty(), "the test picture is missing");
    QString error;
    // A null reference means djpeg itself failed. That is reported with its own error text, so it
    // is not mistaken for a fault in DecodeJpeg.
    const QImage reference = DecodeWithDjpeg(jpeg, &error);
    QVERIFY2(!reference.isNull(), qPrintable(error));
    const QImage decoded = DecodeJpeg(jpeg);
    QVERIFY(!decoded.isNull());
    QCOMPARE(decoded.size(), size);
    QCOMPARE(decoded.format(), QImage::Format_RGB32);
    // Format_RGB32 wants its unused top byte at 0xFF; blits copy it into the panel as it is.
    for (int y = 0; y < decoded.height(); ++y)
        for (int x = 0; x < decoded.width(); ++x)
            if (qAlpha(decoded.pixel(x, y)) != 0xFF)
                QFAIL(qPrintable(QStringLiteral("pixel (%1,%2) is %3")
                                     .arg(x)
                                     .arg(y)
                                     .arg(decoded.pixel(x, y), 8, 16)));
    // An empty string means the images agree. The row's tag is passed along so that a report can
    // be traced to its picture.
    const QString difference =
        FirstDifference(decoded, reference, QString::fromLatin1(QTest::currentDataTag()));
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
    // The panel goes through the signature table to the same decoder.
    QCOMPARE(DecodePicture(jpeg), decoded);
}

void JpegDecoderTest::truncatedFileKeepsTheRowsBeforeTheCut() {
    const ByteString jpeg = StripColourJpeg();
    const QImage whole = DecodeJpeg(jpeg);
    // The same bytes up to 60% of the length, so any difference in the upper rows comes from the
    // cut alone.
    const QImage cut = DecodeJpeg(jpeg.left(jpeg.size() * 6 / 10));
    QVERIFY(!whole.isNull());
    QVERIFY2(!cut.isNull(), "a file that ends early still decodes");
    QCOMPARE(cut.size(), whole.size());
    // Restart markers every MCU row keep the rows that arrived whole; the last rows are filler.
    const QRect kept(0, 0, 659, 48);
    // With 16-row MCUs, 48 rows are the first three MCU rows, well before the cut. Comparing more
    // would run into rows whose data is missing.
    const QString difference = FirstDifference(cut.copy(kept), whole.copy(kept), "truncated-top");
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
    // The last MCU row starts at 7 x 16 = 112 and has the remaining 15 of the 127 rows. It must
    // differ, or the cut would not have removed any picture data and the test would show nothing.
    QVERIFY2(cut.copy(0, 112, 659, 15) != whole.copy(0, 112, 659, 15),
             "the rows after the cut cannot have been decoded");
}

void JpegDecoderTest::everyTruncationDecodesOrFailsCleanly_data() {
    QTest::addColumn<QByteArray>("jpeg");
    QTest::newRow("colour strip with restart markers") << StripColourJpeg();
    JpegOptions progressive;
    progressive.progressive = true;
    QTest::newRow("progressive colour strip")
        << EncodeJpeg(MakeTestPattern(QSize(659, 127), 11), progressive);
    QTest::newRow("Baidu background asset") << ReadAsset("baidu-background.jpg");
    QTest::newRow("Google background asset") << ReadAsset("google-background.jpg");
}

void JpegDecoderTest::everyTruncationDecodesOrFailsCleanly() {
    QFETCH(QByteArray, jpeg);
    QVERIFY2(!jpeg.isEmpty(), "the test picture is missing");
    const QImage whole = DecodeJpeg(jpeg);
    QVERIFY(!whole.isNull());
    const ScanLayout scan = FirstScan(jpeg);
    // With the default of -1, every length would count as past the scan header and the loop's
    // checks would rest on nothing.
    QVERIFY(scan.headerEnd > 0);
    int step = 0;
    // Cuts at every byte through the headers and 64 bytes beyond, where each byte can change the
    // outcome, then at every 64th. With a header ending at 600, lengths 0 to 664 are all tried,
    // then 728, 792 and so on. The complete file is not among them.
    for (qsizetype length = 0; length < jpeg.size();
         length += length < scan.headerEnd + 64 ? 1 : 64, ++step) {
        const ByteString cut = jpeg.left(length);
        const QImage decoded = DecodeJpeg(cut);
        const QString where = QStringLiteral("cut at %1 (scan header %2..%3) gave %4x%5")
                                  .arg(length)
                                  .arg(scan.sosMarker)
                                  .arg(scan.headerEnd)
                                  .arg(decoded.width())
                                  .arg(decoded.height());
        // Nothing or the whole picture: the end of a short file is made up, never a crash.
        QVERIFY2(decoded.isNull() || decoded.size() == whole.size(), qPrintable(where));
        // Without a scan header there is no picture; once a single scan has begun there is.
        if (length <= scan.sosMarker)
            QVERIFY2(decoded.isNull(), qPrintable(where));
        // Holds even at headerEnd itself, where not one byte of picture data is left. For cuts
        // inside the scan header neither outcome is demanded here; only the comparison with djpeg
        // judges those.
        if (scan.singleScan && length >= scan.headerEnd)
            QVERIFY2(!decoded.isNull(), qPrintable(where));
        // Now and then, the same verdict and pixels as djpeg's.
        if (step % 16 == 0) {
            // Every sixteenth step means every 16 bytes in the headers and every 1024 bytes later
            // on.
            QString error;
            const QImage reference = DecodeWithDjpeg(cut, &error);
            QVERIFY2(reference.isNull() == decoded.isNull(),
                     qPrintable(where + "; djpeg: " + error));
            const QString difference =
                FirstDifference(decoded, reference, QStringLiteral("cut-%1").arg(length));
            // When both decoders refuse the cut there are no pixels to compare, so whatever the
            // difference says about two null images is ignored.
            QVERIFY2(reference.isNull() || difference.isEmpty(), qPrintable(difference));
        }
    }
}

void JpegDecoderTest::rejectedStreams_data() {
    QTest::addColumn<QByteArray>("bytes");
    // A valid picture that the header rows alter in one respect, so a refusal can only come from
    // that change.
    const ByteString small = EncodeJpeg(MakeTestPattern(QSize(16, 16), 12));
    JpegOptions cmyk;
    cmyk.cmyk = true;
    QTest::newRow("CMYK: four components") << EncodeJpeg(MakeTestPattern(QSize(32, 32), 13), cmyk);
    // At four bytes a pixel this is about 17.2 billion bytes, which does not fit in 32 bits; a
    // size worked out in that width would wrap to a smaller one and slip under the cap.
    QTest::newRow("header claims 65500 x 65500") << WithFrameSize(small, 65500, 65500);
    // 8192 x 8192 x 4 is exactly 256 MiB, so the one extra row exceeds it by 32768 bytes.
    QTest::newRow("header claims 8192 x 8193, one row over 256 MiB")
        << WithFrameSize(small, 8192, 8193);
    QTest::newRow("header claims zero height") << WithFrameSize(small, 16, 0);
    // The hex escape ends before the g, which is no hex digit. A following letter from a to f
    // would be swallowed into the escape.
    QTest::newRow("start marker then noise")
        << QByteArray("\xFF\xD8garbage, not a JPEG stream at all");
    // Padded to six bytes so that the signature table still takes it for a JPEG and the refusal
    // has to come from the decoder.
    QTest::newRow("start and end markers only") << QByteArray("\xFF\xD8\xFF\xD9\0\0", 6);
    QTest::newRow("header only, no scan") << small.left(FirstScan(small).sosMarker);
    QTest::newRow("empty") << QByteArray();
}

void JpegDecoderTest::rejectedStreams() {
    QFETCH(QByteArray, bytes);
    // One clock covers both decoding attempts, so the limit below applies to their sum.
    QElapsedTimer timer;
    timer.start();
    QVERIFY(DecodeJpeg(bytes).isNull());
    QVERIFY(DecodePicture(bytes).isNull());
    // Refused from the header, before any pixel buffer is asked for.
    QVERIFY2(timer.elapsed() < 2000, qPrintable(QString::number(timer.elapsed()) + " ms"));
}

// The other side of the size cap: the oversized rows above must be refused, but a large claim
// below the limit must not be. The stream has data for 16 x 16 pixels, 1/65536 of the claimed
// area, so only the size is checked, not the content.
void JpegDecoderTest::sizeWithinTheCapStillDecodes() {
    // 4096 x 4096 x 4 is 64 MiB: a large but possible picture, completed from a short stream.
    const ByteString claim =
        WithFrameSize(EncodeJpeg(MakeTestPattern(QSize(16, 16), 14)), 4096, 4096);
    const QImage decoded = DecodeJpeg(claim);
    QCOMPARE(decoded.size(), QSize(4096, 4096));
}

// Runs without a GUI application, so no display is needed; QImage works without one.
QTEST_GUILESS_MAIN(JpegDecoderTest)
#include "test_jpeg_decoder.moc"
