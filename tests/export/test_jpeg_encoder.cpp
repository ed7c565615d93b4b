// The JPEG encoder: the form of the file each option asks for, and what libjpeg-turbo's djpeg and
// the panel's own decoder read back from it.

#include <QTest>
#include <algorithm>
#include <cstdlib>

#include "Djpeg.h"
#include "JpegMarkers.h"
#include "PixelDifference.h"
#include "export/JpegEncoder.h"
#include "strip/JpegDecoder.h"

using namespace quillfen;
using namespace quillfen::testing;

// Encodes small synthetic pictures and checks the result from two sides: the markers and header
// fields of the file, and the pixels that decoders get back. The data slots pair JpegOptions with
// the values to expect, and the test slots encode a block pattern with them. In the pixel test
// djpeg's picture is held against the source within a tolerance, and then serves as the reference
// for the panel's decoder. The last slot covers input that must give an empty result, and a good
// encode straight after a failed one.
Q_DECLARE_METATYPE(quillfen::JpegOptions)

namespace {

// Blocks of flat colour, 16 pixels wide, so that no sampling smears one into another.
QImage Blocks(QSize size) {
    static const QRgb colours[] = {qRgb(204, 0, 0),  qRgb(255, 255, 255), qRgb(30, 40, 200),
                                   qRgb(20, 20, 20), qRgb(90, 200, 60),   qRgb(240, 220, 30)};
    QImage image(size, QImage::Format_RGB32);
    // The index moves by one per block across and by five per block row down, modulo six, so
    // blocks that share a side differ in colour. Pixel (40, 20) is in block column 2, row 1: (2 +
    // 5) % 6 = 1, white.
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y, colours[(x / 16 + y / 16 * 5) % 6]);
    return image;
}

// The largest difference of one channel between two pictures of the same size, in the middle of
// each block: at the blocks' edges subsampled colour is smoothed across on purpose.
int LargestChannelDifference(const QImage& a, const QImage& b) {
    int largest = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            // Keeps offsets 4 to 11 both ways, the inner 8 x 8 pixels of a 16 x 16 block. In a
            // picture 131 wide the last three columns have offsets 0 to 2 and are left out.
            if (x % 16 < 4 || x % 16 > 11 || y % 16 < 4 || y % 16 > 11)
                continue;
            // Reads b at a's coordinates, so the caller must have compared the two sizes first.
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            largest = std::max({largest, std::abs(qRed(p) - qRed(q)),
                                std::abs(qGreen(p) - qGreen(q)), std::abs(qBlue(p) - qBlue(q))});
        }
    return largest;
}

// The result points into the caller's list and holds only while that list lives unchanged. Null
// means no segment has the marker; for JFIF, Adobe and restart segments that can be the expected
// answer.
const JpegSegment* First(const QList<JpegSegment>& segments, int marker) {
    const auto found = std::find_if(segments.begin(), segments.end(),
                                    [marker](const JpegSegment& s) { return s.marker == marker; });
    return found == segments.end() ? nullptr : &*found;
}

// Starts from the default options, so a row differs from the defaults only in what its lambda
// sets. The parameter is a plain function pointer, so the lambda cannot capture anything.
JpegOptions With(void (*change)(JpegOptions&)) {
    JpegOptions options;
    change(options);
    return options;
}

} // namespace

class JpegEncoderTest : public QObject {
    Q_OBJECT
private slots:
    void fileForm_data();
    void fileForm();
    void decodersReadWhatWasEncoded_data();
    void decodersReadWhatWasEncoded();
    void refusesWhatItCannotEncode();
};

void JpegEncoderTest::fileForm_data() {
    QTest::addColumn<JpegOptions>("options");
    QTest::addColumn<int>("frame");           // the SOF marker's second byte
    // The high half of a sampling byte is the horizontal factor, the low half the vertical one.
    // 0x22 for the first component beside 0x11 for the others is 4:2:0; 0x11 throughout is full
    // colour resolution.
    QTest::addColumn<QList<int>>("sampling"); // each component's sampling byte
    QTest::addColumn<int>("restartInterval");
    QTest::addColumn<int>("jfifMinor");   // -1: no JFIF segment
    QTest::addColumn<int>("dotsPerInch"); // 0: an aspect ratio only

    // 83 x 21 at 4:4:4 is 11 MCUs to a row.
    QTest::newRow("defaults: baseline, 4:4:4, JFIF 1.01, no restarts")
        << JpegOptions{} << 0xC0 << QList<int>{0x11, 0x11, 0x11} << 0 << 1 << 0;
    QTest::newRow("library's 4:2:0") << With([](JpegOptions& o) { o.fullChroma = false; }) << 0xC0
                                     << QList<int>{0x22, 0x11, 0x11} << 0 << 1 << 0;
    QTest::newRow("progressive") << With([](JpegOptions& o) { o.progressive = true; }) << 0xC2
                                 << QList<int>{0x11, 0x11, 0x11} << 0 << 1 << 0;
    QTest::newRow("grey: one component")
        << With([](JpegOptions& o) { o.components = JpegOptions::Components::Grey; }) << 0xC0
        << QList<int>{0x11} << 0 << 1 << 0;
    QTest::newRow("CMYK: four components, no JFIF")
        << With([](JpegOptions& o) { o.components = JpegOptions::Components::Cmyk; }) << 0xC0
        << QList<int>{0x11, 0x11, 0x11, 0x11} << 0 << -1 << 0;
    QTest::newRow("a restart after every MCU row")
        << With([](JpegOptions& o) { o.restartRows = 1; }) << 0xC0 << QList<int>{0x11, 0x11, 0x11}
        << 11 << 1 << 0;
    // Five does not divide the 11 MCUs of a row, so restarts fall inside rows as well. The 83 x 21
    // picture has 3 rows of 11, 33 MCUs, which puts restarts after MCUs 5, 10 and so on up to 30.
    QTest::newRow("a restart after every 5 MCUs")
        << With([](JpegOptions& o) { o.restartInterval = 5; }) << 0xC0
        << QList<int>{0x11, 0x11, 0x11} << 5 << 1 << 0;
    QTest::newRow("the backgrounds' JFIF 1.02 at 96 dpi") << With([](JpegOptions& o) {
        o.jfifMinorVersion = 2;
        o.dotsPerInch = 96;
    }) << 0xC0 << QList<int>{0x11, 0x11, 0x11} << 0 << 2 << 96;
}

void JpegEncoderTest::fileForm() {
    QFETCH(JpegOptions, options);
    QFETCH(int, frame);
    QFETCH(QList<int>, sampling);
    QFETCH(int, restartInterval);
    QFETCH(int, jfifMinor);
    QFETCH(int, dotsPerInch);

    // Neither side is a multiple of 8, so the frame header has to give the true size and not one
    // rounded up to whole blocks.
    const QSize size(83, 21);
    const ByteString jpeg = EncodeJpeg(Blocks(size), options);
    QString error;
    const QList<JpegSegment> segments = JpegSegments(jpeg, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(MarkerName(segments.first().marker), QStringLiteral("FFD8"));
    QCOMPARE(MarkerName(segments.last().marker), QStringLiteral("FFD9"));
    // The end marker must finish on the last byte: nothing may follow the picture.
    QCOMPARE(segments.last().End(), jpeg.size());

    // One frame of whatever kind, and below one of the expected kind: only together do they prove
    // that the file's single frame is the right one.
    const auto frames = std::count_if(segments.begin(), segments.end(),
                                      [](const JpegSegment& s) { return s.IsFrame(); });
    QCOMPARE(frames, 1);
    const JpegSegment* sof = First(segments, frame);
    QVERIFY2(sof, qPrintable(QStringLiteral("no %1 frame").arg(MarkerName(frame))));
    QCOMPARE(int(uchar(sof->body.at(0))), 8);
    QCOMPARE(Word(sof->body, 1), size.height());
    QCOMPARE(Word(sof->body, 3), size.width());
    QList<int> got;
    // The component count is at byte 5 and three bytes per component follow from byte 6, the
    // sampling byte second among them. The loop therefore reads bytes 7, 10 and 13 for three
    // components.
    for (int c = 0; c < uchar(sof->body.at(5)); ++c)
        got << uchar(sof->body.at(7 + 3 * c));
    QCOMPARE(got, sampling);

    const JpegSegment* jfif = First(segments, 0xE0);
    if (jfifMinor < 0) {
        QVERIFY(!jfif);
        const JpegSegment* adobe = First(segments, 0xEE);
        QVERIFY2(adobe && adobe->body.startsWith("Adobe"), "CMYK without its Adobe segment");
    } else {
        QVERIFY(jfif);
        // The length is given because the identifier ends in a zero byte, which a plain C string
        // would drop.
        QCOMPARE(jfif->body.left(5), QByteArray("JFIF\0", 5));
        QCOMPARE(int(uchar(jfif->body.at(6))), jfifMinor);
        // Unit 1 is dots per inch. Unit 0 makes the density a bare aspect ratio, expected as 1
        // when no resolution was asked for.
        QCOMPARE(int(uchar(jfif->body.at(7))), dotsPerInch > 0 ? 1 : 0);
        QCOMPARE(Word(jfif->body, 8), dotsPerInch > 0 ? dotsPerInch : 1);
    }

    const JpegSegment* dri = First(segments, 0xDD);
    // A file without this segment counts as interval 0. The check on the scan below then ties the
    // header to the data: restart markers must be there exactly when an interval is announced.
    QCOMPARE(dri ? Word(dri->body, 0) : 0, restartInterval);
    const JpegSegment* scan = First(segments, 0xDA);
    QVERIFY(scan);
    QCOMPARE(scan->restarts.isEmpty(), restartInterval == 0);
    QVERIFY(scan->restartsInOrder);
}

void JpegEncoderTest::decodersReadWhatWasEncoded_data() {
    QTest::addColumn<JpegOptions>("options");
    QTest::addColumn<bool>("oursDecodes"); // the panel's decoder refuses CMYK
    QTest::addColumn<int>("tolerance");    // against the source, per channel

    QTest::newRow("defaults") << JpegOptions{} << true << 3;
    QTest::newRow("4:2:0") << With([](JpegOptions& o) { o.fullChroma = false; }) << true << 3;
    QTest::newRow("progressive") << With([](JpegOptions& o) { o.progressive = true; }) << true << 3;
    QTest::newRow("grey") << With([](JpegOptions& o) {
        o.components = JpegOptions::Components::Grey;
    }) << true << 3;
    QTest::newRow("CMYK") << With([](JpegOptions& o) {
        o.components = JpegOptions::Components::Cmyk;
    }) << false << 3;
    QTest::newRow("restart every row, plain Huffman tables") << With([](JpegOptions& o) {
        o.restartRows = 1;
        o.optimizeCoding = false;
    }) << true << 3;
    // Coarser quantisation moves the colours further, hence the wider tolerance. The 131 pixels
    // make 17 MCUs to a row at 4:4:4, so an interval of 3 runs across row ends.
    QTest::newRow("quality 40, restart every 3 MCUs") << With([](JpegOptions& o) {
        o.quality = 40;
        o.restartInterval = 3;
    }) << true << 8;
}

void JpegEncoderTest::decodersReadWhatWasEncoded() {
    QFETCH(JpegOptions, options);
    QFETCH(bool, oursDecodes);
    QFETCH(int, tolerance);

    // Odd sizes: the last MCU row and column are partial.
    const QImage source = Blocks(QSize(131, 45));
    const ByteString jpeg = EncodeJpeg(source, options);
    QVERIFY(!jpeg.isEmpty());

    QString error;
    const QImage reference = DecodeWithDjpeg(jpeg, &error);
    QVERIFY2(!reference.isNull(), qPrintable(error));
    QCOMPARE(reference.size(), source.size());
    const bool grey = options.components == JpegOptions::Components::Grey;
    QImage wanted = source;
    // A grey file can only return brightness, so the source is reduced with qGray before the
    // comparison. The red (204, 0, 0) becomes 204 * 11 / 32 = 70; a weight of 0.299 would give 61,
    // outside the tolerance of 3.
    if (grey)
        for (int y = 0; y < wanted.height(); ++y)
            for (int x = 0; x < wanted.width(); ++x) {
                const int g = qGray(source.pixel(x, y));
                wanted.setPixel(x, y, qRgb(g, g, g));
            }
    const int largest = LargestChannelDifference(reference, wanted);
    QVERIFY2(largest <= tolerance,
             qPrintable(QStringLiteral("djpeg's picture is off by %1; %2")
                            .arg(largest)
                            .arg(SaveForInspection(reference, QTest::currentDataTag()))));

    const QImage ours = DecodeJpeg(jpeg);
    if (!oursDecodes) {
        QVERIFY(ours.isNull());
        return;
    }
    // Compared with djpeg's picture and not with the source, so the loss from compression does not
    // count against our decoder.
    const QString difference =
        PixelDifference(ours, reference, QStringLiteral("ours-%1").arg(QTest::currentDataTag()));
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
}

void JpegEncoderTest::refusesWhatItCannotEncode() {
    QVERIFY(EncodeJpeg(QImage()).isEmpty());
    // Wider than the format's 65500 pixels.
    QVERIFY(EncodeJpeg(Blocks(QSize(65501, 1))).isEmpty());
    QVERIFY(!EncodeJpeg(Blocks(QSize(65500, 1))).isEmpty());
    // What only libjpeg itself refuses goes through its error handler: a failure of this file,
    // after which the library codes the next one as before.
    const std::vector<unsigned char> grey(65501, 128);
    // The rows hold bare pointers into the vector above, which must outlive them. It has 65501
    // bytes, enough for the widest width set below.
    JpegRows rows;
    rows.layout = JpegRows::Layout::Grey;
    rows.width = 16;
    QVERIFY(CompressJpeg(rows, JpegOptions{}).isEmpty()); // no rows: an empty picture
    rows.rows.push_back(grey.data());
    rows.width = 65501; // past the format's width, unchecked before the library
    QVERIFY(CompressJpeg(rows, JpegOptions{}).isEmpty());
    // The same single row with a legal width: success here shows that the failure just before left
    // nothing behind that spoils the next file.
    rows.width = 16;
    QVERIFY(QImage::fromData(CompressJpeg(rows, JpegOptions{}), "JPEG").size() == QSize(16, 1));
}

QTEST_GUILESS_MAIN(JpegEncoderTest)
#include "test_jpeg_encoder.moc"
