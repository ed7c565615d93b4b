// The row packing under the BMP encoder: each packer against the colour bytes of every pixel,
// at widths on both sides of the fast packer's 16-pixel steps, with nothing written past the
// row; and pictures whose rows lie further apart than their pixels need.
#include <QRandomGenerator>
#include <QTest>
#include <vector>

#include "export/BmpEncoder.h"

using quillfen::BgrRowPacker;
using quillfen::ByteString;
using quillfen::EncodeBmp24;

Q_DECLARE_METATYPE(BgrRowPacker)

namespace {

// Marks the bytes after the row: a packer that writes past its last pixel changes them.
constexpr unsigned char kGuard = 0xA5;
constexpr int kGuardBytes = 64;

// Random colours and random alpha bytes, so that a channel taken from the wrong place or an
// alpha byte that leaks into the row shows.
std::vector<QRgb> RandomPixels(int count, quint32 seed) {
    QRandomGenerator random(seed);
    std::vector<QRgb> pixels(static_cast<size_t>(count));
    for (QRgb& pixel : pixels)
        pixel = random.generate();
    return pixels;
}

void AddPackerRows(const char* name, BgrRowPacker packer) {
    for (int width : {0, 1, 2, 3, 4, 5, 7, 8, 15, 16, 17, 31, 32, 33, 47, 48, 49, 63, 64, 659})
        QTest::addRow("%s, %d pixels", name, width) << packer << width;
}

} // namespace

class TestBmpRowPacking : public QObject {
    Q_OBJECT
private slots:
    void packerWritesColourBytesOnly_data();
    void packerWritesColourBytesOnly();
    void widerRowStride_data();
    void widerRowStride();
};

void TestBmpRowPacking::packerWritesColourBytesOnly_data() {
    QTest::addColumn<BgrRowPacker>("packer");
    QTest::addColumn<int>("width");
    AddPackerRows("portable", &quillfen::PackBgrRowPortable);
    if (const BgrRowPacker fast = quillfen::Ssse3BgrRowPacker())
        AddPackerRows("SSSE3", fast);
    else
        qInfo("this processor has no SSSE3: only the portable packer is tested");
}

void TestBmpRowPacking::packerWritesColourBytesOnly() {
    QFETCH(BgrRowPacker, packer);
    QFETCH(int, width);
    const std::vector<QRgb> pixels = RandomPixels(width, 1000u + quint32(width));
    std::vector<unsigned char> row(static_cast<size_t>(3 * width + kGuardBytes), kGuard);

    packer(pixels.data(), width, row.data());

    for (int x = 0; x < width; ++x) {
        const QRgb pixel = pixels[size_t(x)];
        const unsigned char* got = row.data() + 3 * x;
        QVERIFY2(got[0] == qBlue(pixel) && got[1] == qGreen(pixel) && got[2] == qRed(pixel),
                 qPrintable(QStringLiteral("pixel %1 (0x%2): bytes %3 %4 %5, expected %6 %7 %8")
                                .arg(x)
                                .arg(pixel, 8, 16, QLatin1Char('0'))
                                .arg(got[0], 2, 16, QLatin1Char('0'))
                                .arg(got[1], 2, 16, QLatin1Char('0'))
                                .arg(got[2], 2, 16, QLatin1Char('0'))
                                .arg(qBlue(pixel), 2, 16, QLatin1Char('0'))
                                .arg(qGreen(pixel), 2, 16, QLatin1Char('0'))
                                .arg(qRed(pixel), 2, 16, QLatin1Char('0'))));
    }
    for (int i = 3 * width; i < int(row.size()); ++i)
        QVERIFY2(row[size_t(i)] == kGuard,
                 qPrintable(QStringLiteral("byte %1 after the row's %2 colour bytes was written")
                                .arg(i - 3 * width)
                                .arg(3 * width)));
}

void TestBmpRowPacking::widerRowStride_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("extraBytes");
    QTest::newRow("3 pixels, rows 20 bytes apart") << 3 << 8;
    QTest::newRow("17 pixels, rows 4 bytes further apart") << 17 << 4;
    QTest::newRow("659 pixels, rows 64 bytes further apart") << 659 << 64;
}

// A picture on memory of its own with gaps between the rows: each row must come from its own
// start, not from where a compact picture's row would begin.
void TestBmpRowPacking::widerRowStride() {
    QFETCH(int, width);
    QFETCH(int, extraBytes);
    const int height = 5;
    const int stride = 4 * width + extraBytes;
    std::vector<uchar> memory(size_t(stride) * height, 0x77); // the gaps hold grey
    const QImage picture(memory.data(), width, height, stride, QImage::Format_RGB32);
    const std::vector<QRgb> pixels = RandomPixels(width * height, 7u);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            reinterpret_cast<QRgb*>(memory.data() + size_t(y) * stride)[x] =
                pixels[size_t(y * width + x)] | 0xFF000000u;

    const ByteString bytes = EncodeBmp24(picture);
    const int rowSize = int(quillfen::BmpRowSize(width));
    QCOMPARE(bytes.size(), 54 + rowSize * height);
    for (int fileRow = 0; fileRow < height; ++fileRow) {
        const int y = height - 1 - fileRow;
        const auto* at = reinterpret_cast<const uchar*>(bytes.constData()) + 54 + fileRow * rowSize;
        for (int x = 0; x < width; ++x) {
            const QRgb want = pixels[size_t(y * width + x)];
            QVERIFY2(
                at[3 * x] == qBlue(want) && at[3 * x + 1] == qGreen(want) &&
                    at[3 * x + 2] == qRed(want),
                qPrintable(
                    QStringLiteral("pixel (%1,%2) in file row %3 is %4, expected %5")
                        .arg(x)
                        .arg(y)
                        .arg(fileRow)
                        .arg(QByteArray(reinterpret_cast<const char*>(at + 3 * x), 3).toHex(' '))
                        .arg(QString::asprintf("%02x %02x %02x", qBlue(want), qGreen(want),
                                               qRed(want)))));
        }
        for (int i = 3 * width; i < rowSize; ++i)
            QVERIFY2(at[i] == 0, qPrintable(QStringLiteral("padding byte %1 of file row %2 is %3")
                                                .arg(i)
                                                .arg(fileRow)
                                                .arg(at[i])));
    }
}

QTEST_MAIN(TestBmpRowPacking)
#include "test_bmp_row_packing.moc"
