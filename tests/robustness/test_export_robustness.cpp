// ExportPicture at extreme sizes: either an empty result or a complete, correct BMP file; sizes
// whose file cannot be written in the format's 32-bit fields (or allocated) must give empty.

#include <QTest>
#include <climits>

#include "AddressSanitizer.h"
#include "MemoryCap.h"
#include "export/PictureExport.h"
#include "export/RenderService.h"

using namespace quillfen;
using namespace quillfen::testing;

namespace {

const QRgb kColour = qRgb(10, 200, 30);

uint32_t U32(const QByteArray& b, int at) {
    return static_cast<uint32_t>(static_cast<uint8_t>(b[at])) |
           static_cast<uint32_t>(static_cast<uint8_t>(b[at + 1])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(b[at + 2])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(b[at + 3])) << 24;
}

// The size rule for one side, in 64 bits so that no argument overflows it.
int64_t Side(int64_t argument, int64_t own) {
    if (argument == 0)
        return own;
    if (argument > 0)
        return argument;
    const int64_t percent = std::max<int64_t>(-argument, 10);
    return (own * percent * 2 + 100) / 200; // nearest, halves up
}

// Empty when bytes are the BMP file of a width x height picture of kColour all over.
QString CheckBmp(const QByteArray& bytes, int64_t width, int64_t height) {
    const int64_t row = (24 * width + 31) / 32 * 4;
    const int64_t length = 54 + row * height;
    if (bytes.size() != length)
        return QString("%1 bytes, expected %2").arg(bytes.size()).arg(length);
    if (!bytes.startsWith("BM") || U32(bytes, 2) != length || U32(bytes, 10) != 54 ||
        U32(bytes, 14) != 40 || U32(bytes, 18) != width || U32(bytes, 22) != height ||
        U32(bytes, 26) != (1u | 24u << 16) || U32(bytes, 30) != 0 || U32(bytes, 34) != row * height)
        return "header: " + bytes.left(54).toHex(' ');
    // Spot checks: corners and the middle of the first and last rows in the file.
    const int64_t xs[] = {0, width / 2, width - 1};
    const int64_t ys[] = {0, height / 2, height - 1};
    for (int64_t y : ys) {
        for (int64_t x : xs) {
            const qsizetype at = static_cast<qsizetype>(54 + y * row + x * 3);
            const QByteArray bgr = bytes.mid(at, 3);
            if (bgr != QByteArray("\x1E\xC8\x0A", 3))
                return QString("pixel (%1, row %2 from the bottom) is %3, expected 1e c8 0a")
                    .arg(x)
                    .arg(y)
                    .arg(QString(bgr.toHex(' ')));
        }
    }
    return {};
}

} // namespace

class ExportRobustnessTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { CapAllocations(); }

    void extremeSizes_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<bool>("mustBeEmpty");
        QTest::newRow("1 x 1") << 1 << 1 << false;
        QTest::newRow("-1 x -1 counts as 10 percent") << -1 << -1 << false;
        QTest::newRow("-1 wide, own height") << -1 << 0 << false;
        QTest::newRow("1000 percent of both sides") << -1000 << -1000 << false;
        QTest::newRow("60000 x 1, a very wide row") << 60000 << 1 << false;
        QTest::newRow("1 x 60000, very many rows") << 1 << 60000 << false;
        QTest::newRow("INT_MIN wide: 21474836 times the width") << INT_MIN << 0 << true;
        QTest::newRow("INT_MIN high") << 0 << INT_MIN << true;
        QTest::newRow("INT_MIN both") << INT_MIN << INT_MIN << true;
        QTest::newRow("INT_MAX wide") << INT_MAX << 1 << true;
        QTest::newRow("INT_MAX high") << 1 << INT_MAX << true;
        QTest::newRow("INT_MAX both") << INT_MAX << INT_MAX << true;
        QTest::newRow("INT_MAX wide, INT_MIN high") << INT_MAX << INT_MIN << true;
        // 16 GB of pixels: more than this process may allocate, and beyond a 32-bit file size.
        QTest::newRow("65536 x 65536") << 65536 << 65536 << true;
    }
    void extremeSizes() {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(bool, mustBeEmpty);
        QImage source(659, 127, QImage::Format_RGB32);
        source.fill(kColour);
        const QByteArray bytes = ExportPicture(source, width, height);
        if (mustBeEmpty) {
            QVERIFY2(bytes.isEmpty(), qPrintable(QString("%1 bytes").arg(bytes.size())));
            return;
        }
        const QString problem = CheckBmp(bytes, Side(width, 659), Side(height, 127));
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }

    void sidesOfZero_data() {
        QTest::addColumn<QSize>("source");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::newRow("10 percent of a 4-pixel side rounds to 0") << QSize(4, 4) << -10 << 0;
        QTest::newRow("10 percent of a 1-pixel side rounds to 0") << QSize(1, 1) << 0 << -1;
        QTest::newRow("a null source") << QSize(0, 0) << 0 << 0;
    }
    // A side that comes to 0 gives an empty result, never a crash or a header alone.
    void sidesOfZero() {
        QFETCH(QSize, source);
        QFETCH(int, width);
        QFETCH(int, height);
        QImage image;
        if (!source.isEmpty()) {
            image = QImage(source, QImage::Format_RGB32);
            image.fill(kColour);
        }
        const QByteArray bytes = ExportPicture(image, width, height);
        QVERIFY2(bytes.isEmpty(), qPrintable(QString("%1 bytes").arg(bytes.size())));
    }

    // Memory that runs out while a picture is drawn fails that picture with the size it asked
    // for, and the same service then draws the next picture as if nothing had happened: what a
    // server needs to keep serving after one greedy request.
    void renderOutOfMemoryFailsThatPictureAlone() {
#ifdef QUILLFEN_UNDER_ASAN
        QSKIP("ASan's allocator caps each allocation, not the address space");
#endif
        const Text words(qsizetype{5} << 29, Qt::Uninitialized); // 2.5 GiB, never touched
        RenderService service(PrimaryScreenSettings());
        const EngineProfile& baidu = EngineRow(EngineBaidu);
        ByteString bytes;
        QString error;
        QVERIFY(!service.Render({&baidu, "lorvane", words, PictureFormat::Png}, &bytes, &error));
        QCOMPARE(error, QStringLiteral("分配 %1 字节内存失败!").arg(words.size()));

        const StripRequest next{&baidu, "lorvane", "Tamsel Ravik", PictureFormat::Png};
        QVERIFY2(service.Render(next, &bytes, &error), qPrintable(error));
        RenderService fresh(PrimaryScreenSettings());
        ByteString expected;
        QVERIFY(fresh.Render(next, &expected, &error));
        QCOMPARE(bytes, expected);
    }
};

QTEST_MAIN(ExportRobustnessTest)
#include "test_export_robustness.moc"
