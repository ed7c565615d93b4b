// The row packing under the BMP encoder, at widths on both sides of the packer's four-pixel
// steps, with random colours and random alpha bytes (a channel from the wrong place or a leaking
// alpha byte shows): the packer alone, with nothing written past the row; and whole files, byte
// for byte against one built here by hand, also from pictures whose rows lie further apart than
// their pixels need.
#include <QRandomGenerator>
#include <QTest>
#include <QtEndian>
#include <vector>

#include "export/BmpEncoder.h"

using quillfen::ByteString;
using quillfen::EncodeBmp24;

namespace {

// Marks the bytes after the row: a packer that writes past its last pixel changes them.
constexpr unsigned char kGuard = 0xA5;
constexpr int kGuardBytes = 16;

const int kWidths[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 15, 16, 17, 659};

void AppendU16(QByteArray& to, quint16 value) {
    const quint16 le = qToLittleEndian(value);
    to.append(reinterpret_cast<const char*>(&le), 2);
}
void AppendU32(QByteArray& to, quint32 value) {
    const quint32 le = qToLittleEndian(value);
    to.append(reinterpret_cast<const char*>(&le), 4);
}

// The file as the format defines it: 14-byte file header, 40-byte info header, then the rows
// bottom-up, each pixel blue, green, red, each row zero-padded to a multiple of 4 bytes.
QByteArray ExpectedFile(const std::vector<QRgb>& pixels, int width, int height) {
    const int rowSize = (3 * width + 3) / 4 * 4;
    const int imageSize = rowSize * height;
    QByteArray file("BM");
    AppendU32(file, quint32(54 + imageSize));
    AppendU16(file, 0);
    AppendU16(file, 0);
    AppendU32(file, 54);
    AppendU32(file, 40);
    AppendU32(file, quint32(width));
    AppendU32(file, quint32(height)); // positive: bottom-up
    AppendU16(file, 1);
    AppendU16(file, 24);
    for (const quint32 field : {0u, quint32(imageSize), 0u, 0u, 0u, 0u})
        AppendU32(file, field);
    for (int y = height - 1; y >= 0; --y) {
        for (int x = 0; x < width; ++x) {
            const QRgb pixel = pixels[size_t(y * width + x)];
            file.append(char(qBlue(pixel))).append(char(qGreen(pixel))).append(char(qRed(pixel)));
        }
        file.append(rowSize - 3 * width, '\0');
    }
    return file;
}

QString FirstDifference(const QByteArray& got, const QByteArray& want, int width) {
    const int rowSize = (3 * width + 3) / 4 * 4;
    for (qsizetype i = 0; i < std::min(got.size(), want.size()); ++i) {
        if (got[i] == want[i])
            continue;
        const QString where = i < 54 ? QStringLiteral("header byte %1").arg(i)
                                     : QStringLiteral("file row %1, byte %2")
                                           .arg((i - 54) / rowSize)
                                           .arg((i - 54) % rowSize);
        return QStringLiteral("%1: 0x%2, expected 0x%3")
            .arg(where)
            .arg(quint8(got[i]), 2, 16, QLatin1Char('0'))
            .arg(quint8(want[i]), 2, 16, QLatin1Char('0'));
    }
    return QStringLiteral("%1 bytes, expected %2").arg(got.size()).arg(want.size());
}

} // namespace

class TestBmpRowPacking : public QObject {
    Q_OBJECT
private slots:
    void packerWritesColourBytesOnly_data();
    void packerWritesColourBytesOnly();
    void exactFileBytes_data();
    void exactFileBytes();
};

void TestBmpRowPacking::packerWritesColourBytesOnly_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("portable"); // the packer of processors without SSSE3
    for (int width : kWidths) {
        QTest::addRow("%d pixels", width) << width << false;
        QTest::addRow("%d pixels, portable packer", width) << width << true;
    }
}

void TestBmpRowPacking::packerWritesColourBytesOnly() {
    QFETCH(int, width);
    QFETCH(bool, portable);
    QRandomGenerator random(2000u + quint32(width));
    std::vector<QRgb> pixels(static_cast<size_t>(width));
    for (QRgb& pixel : pixels)
        pixel = random.generate();
    std::vector<unsigned char> row(size_t(3 * width + kGuardBytes), kGuard);

    (portable ? quillfen::PackBgrRowPortable : quillfen::PackBgrRow)(pixels.data(), width,
                                                                     row.data());

    for (int x = 0; x < width; ++x) {
        const QRgb pixel = pixels[size_t(x)];
        const unsigned char* got = row.data() + 3 * x;
        QVERIFY2(got[0] == qBlue(pixel) && got[1] == qGreen(pixel) && got[2] == qRed(pixel),
                 qPrintable(QStringLiteral("pixel %1 (0x%2): bytes %3, expected %4")
                                .arg(x)
                                .arg(pixel, 8, 16, QLatin1Char('0'))
                                .arg(QByteArray(reinterpret_cast<const char*>(got), 3).toHex(' '))
                                .arg(QString::asprintf("%02x %02x %02x", qBlue(pixel),
                                                       qGreen(pixel), qRed(pixel)))));
    }
    for (int i = 3 * width; i < int(row.size()); ++i)
        QVERIFY2(row[size_t(i)] == kGuard,
                 qPrintable(QStringLiteral("byte %1 after the row's %2 colour bytes was written")
                                .arg(i - 3 * width)
                                .arg(3 * width)));
}

void TestBmpRowPacking::exactFileBytes_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("extraBytes"); // between the end of a row's pixels and the next row
    for (int width : kWidths)
        QTest::addRow("%d pixels, compact rows", width) << width << 0;
    QTest::newRow("3 pixels, rows 20 bytes apart") << 3 << 8;
    QTest::newRow("17 pixels, rows 4 bytes further apart") << 17 << 4;
    QTest::newRow("659 pixels, rows 64 bytes further apart") << 659 << 64;
}

// Each row must come from its own start, not from where a compact picture's row would begin.
void TestBmpRowPacking::exactFileBytes() {
    QFETCH(int, width);
    QFETCH(int, extraBytes);
    const int height = 3;
    const int stride = 4 * width + extraBytes;
    std::vector<uchar> memory(size_t(stride) * height, 0x77); // the gaps hold grey
    QRandomGenerator random(1000u + quint32(width));
    std::vector<QRgb> pixels(size_t(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const QRgb pixel = random.generate();
            pixels[size_t(y * width + x)] = pixel;
            reinterpret_cast<QRgb*>(memory.data() + size_t(y) * stride)[x] = pixel;
        }
    const QImage picture(memory.data(), width, height, stride, QImage::Format_RGB32);

    const ByteString got = EncodeBmp24(picture);
    const QByteArray want = ExpectedFile(pixels, width, height);
    QVERIFY2(got == want, qPrintable(FirstDifference(got, want, width)));
}

QTEST_MAIN(TestBmpRowPacking)
#include "test_bmp_row_packing.moc"
