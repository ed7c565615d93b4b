// The 1x strip is the one the program has always made on every way out: the render service with
// and without a scale of 1, quillfen-strip's file, and the file the window saves. The pictures in
// goldens/ were written by quillfen-strip before the strip had a scale. The BMP, 251,514 bytes, is
// held by its SHA-256. The PNG and JPEG files are held by their decoded pixels, exactly: their
// encoders have since changed how they pack the same content (the PNG's deflate is spliced from
// kept background rows, the JPEG has Huffman tables made from the background and restart markers),
// never the content itself, so the JPEG's coefficients and its decoded pixels are those of its
// golden. The three ways out give the same bytes as each other.

#include <QApplication>
#include <QCryptographicHash>
#include <QLineEdit>
#include <QMap>
#include <QPointer>
#include <QProcess>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>

#include "Files.h"
#include "PixelDifference.h"
#include "app/MainWindow.h"
#include "app/WindowGlobals.h"
#include "export/EncoderBackground.h"
#include "export/PictureFile.h"
#include "export/RenderService.h"
#include "strip/DrawSurface.h"

using namespace quillfen;
using namespace quillfen::testing;

namespace {

QString Golden(const QString& name) {
    return QStringLiteral(QUILLFEN_SOURCE_DIR "/tests/export/goldens/") + name;
}

// The row's golden as bytes: the file, or for the BMP the digest to hold the bytes against.
struct Expected {
    QByteArray file;   // empty for a digest row
    QByteArray sha256; // hex, for a digest row
};

Expected ExpectedFor(const QString& golden) {
    if (golden.startsWith(QLatin1String("sha256:")))
        return {{}, golden.mid(7).toLatin1()};
    return {ReadFile(Golden(golden)), {}};
}

// Empty when the bytes are the golden ones; else what differs, for a person to act on.
QString Mismatch(const QByteArray& bytes, const Expected& expected, const QString& way) {
    if (!expected.sha256.isEmpty()) {
        const QByteArray digest = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
        if (digest.toHex() == expected.sha256)
            return {};
        return QStringLiteral("%1: %2 bytes with SHA-256 %3, not %4")
            .arg(way)
            .arg(bytes.size())
            .arg(QString::fromLatin1(digest.toHex()), QString::fromLatin1(expected.sha256));
    }
    const QImage decoded = QImage::fromData(bytes);
    if (decoded.isNull())
        return QStringLiteral("%1: %2 bytes that do not decode").arg(way).arg(bytes.size());
    const QString pixels = PixelDifference(decoded, QImage::fromData(expected.file),
                                           QStringLiteral("unchanged-") + way);
    if (pixels.isEmpty())
        return {};
    return QStringLiteral("%1: %2 bytes, the golden %3; pixels: %4")
        .arg(way)
        .arg(bytes.size())
        .arg(expected.file.size())
        .arg(pixels);
}

// What the render service gave for each row, for the other ways out to give byte for byte.
QMap<QString, QByteArray>& ServiceBytes() {
    static QMap<QString, QByteArray> bytes;
    return bytes;
}

// Empty when the bytes are the render service's for this row (or it has not run).
QString NotTheServices(const QByteArray& bytes, const QString& way) {
    const QString row = QString::fromUtf8(QTest::currentDataTag());
    if (!ServiceBytes().contains(row) || ServiceBytes().value(row) == bytes)
        return {};
    return QStringLiteral("%1: %2 bytes, not the render service's %3")
        .arg(way)
        .arg(bytes.size())
        .arg(ServiceBytes().value(row).size());
}

} // namespace

class UnchangedStripTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void renderServiceGivesTheGoldenBytes();
    void renderServiceGivesTheGoldenBytes_data() { strips_data(); }
    void commandWritesTheGoldenBytes();
    void commandWritesTheGoldenBytes_data() { strips_data(); }
    void windowSavesTheGoldenBytes();
    void windowSavesTheGoldenBytes_data() { strips_data(); }

private:
    // The strips every way out must give, with the golden of each.
    static void strips_data();
};

void UnchangedStripTest::initTestCase() {
    for (const char* name : {"baidu-latin.png", "google-chinese.png", "baidu-past-the-edge.png",
                             "google-long-term.png", "baidu-two-lines.png", "baidu-latin.jpg"})
        QVERIFY2(!ReadFile(Golden(QString::fromLatin1(name))).isEmpty(),
                 qPrintable(Golden(QString::fromLatin1(name)) + " is missing"));
}

void UnchangedStripTest::strips_data() {
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("term");
    QTest::addColumn<QString>("words");
    QTest::addColumn<QString>("file"); // its name gives the format
    QTest::addColumn<QString>("golden");

    QString longTerm;
    for (int i = 0; i < 12; ++i)
        longTerm += QStringLiteral("lorvane 百度 Tamsel 谷歌一下 Ravik ");

    QTest::newRow("latin texts, PNG") << "baidu"
                                      << "lorvane"
                                      << "Tamsel Ravik"
                                      << "strip.png"
                                      << "baidu-latin.png";
    QTest::newRow("chinese texts, PNG") << "google"
                                        << "夸克"
                                        << "百度一下 你就知道"
                                        << "strip.png"
                                        << "google-chinese.png";
    QTest::newRow("words past the right edge, PNG")
        << "baidu"
        << "夸克 lorvane"
        << "Tamsel Ravik 百度一下 你就知道 supercalifragilisticexpialidocious 另外一个很长的词语"
        << "strip.png"
        << "baidu-past-the-edge.png";
    QTest::newRow("a term past the edge, leading and double spaces, PNG")
        << "google" << longTerm << " Tamsel  Ravik"
        << "strip.png"
        << "google-long-term.png";
    QTest::newRow("a term of two lines, no words, PNG") << "baidu"
                                                        << "lorvane\r\nRavik"
                                                        << ""
                                                        << "strip.png"
                                                        << "baidu-two-lines.png";
    QTest::newRow("latin texts, JPEG") << "baidu"
                                       << "lorvane"
                                       << "Tamsel Ravik"
                                       << "strip.jpg"
                                       << "baidu-latin.jpg";
    QTest::newRow("mixed texts, BMP")
        << "google"
        << "lorvane 夸克"
        << "百度一下 你就知道 Tamsel Ravik"
        << "strip.bmp"
        << "sha256:19a7e818bd6b8b7d14824c55441dbabb22e137dc5bda3c395511f8da5e8aff6a";
}

void UnchangedStripTest::renderServiceGivesTheGoldenBytes() {
    QFETCH(QString, engine);
    QFETCH(QString, term);
    QFETCH(QString, words);
    QFETCH(QString, file);
    QFETCH(QString, golden);
    const Expected expected = ExpectedFor(golden);

    RenderService service(PrimaryScreenSettings());
    StripRequest request;
    request.engine = FindEngine(engine);
    request.term = TextFromUnicode(term);
    request.words = TextFromUnicode(words);
    request.format = FormatForPath(file);
    QCOMPARE(request.scale, 1); // a caller that does not know the scale gets the 1x strip
    ByteString bytes;
    QString error;
    QVERIFY2(service.Render(request, &bytes, &error), qPrintable(error));
    QString mismatch = Mismatch(bytes, expected, QStringLiteral("service"));
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
    ServiceBytes().insert(QString::fromUtf8(QTest::currentDataTag()), bytes);

    // Drawn once more, after a 2x picture of the same engine on the same service.
    request.scale = 2;
    QVERIFY2(service.Render(request, &bytes, &error), qPrintable(error));
    request.scale = 1;
    QVERIFY2(service.Render(request, &bytes, &error), qPrintable(error));
    mismatch = Mismatch(bytes, expected, QStringLiteral("service-after-2x"));
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
    mismatch = NotTheServices(bytes, QStringLiteral("service-after-2x"));
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
}

void UnchangedStripTest::commandWritesTheGoldenBytes() {
    QFETCH(QString, engine);
    QFETCH(QString, term);
    QFETCH(QString, words);
    QFETCH(QString, file);
    QFETCH(QString, golden);

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString output = folder.filePath(file);
    QProcess command;
    command.start(QStringLiteral(QUILLFEN_STRIP),
                  {"--engine", engine, "--term", term, "--words", words, "-o", output});
    QVERIFY(command.waitForFinished(60000));
    QCOMPARE(command.exitCode(), 0);
    const QByteArray written = ReadFile(output);
    QString mismatch = Mismatch(written, ExpectedFor(golden), "command");
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
    mismatch = NotTheServices(written, "command");
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
}

// The window's picture, through its own events: the engine's radio button, then each edit box
// changed as typing changes it. What a save writes is this picture in the file's format.
void UnchangedStripTest::windowSavesTheGoldenBytes() {
    QFETCH(QString, engine);
    QFETCH(QString, term);
    QFETCH(QString, words);
    QFETCH(QString, file);
    QFETCH(QString, golden);

    InitGlobals();
    QPointer<MainWindow> window = MainWindow::Load();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    qobject_cast<QRadioButton*>(window->Control(FindEngine(engine)->radioControl))->click();
    for (const auto& [name, text] : {std::pair{QStringLiteral("编辑框1"), term},
                                     std::pair{QStringLiteral("编辑框2"), words}}) {
        auto* edit = qobject_cast<QLineEdit*>(window->Control(name));
        edit->setText(text);
        emit edit->textEdited(text);
    }
    const ByteString saved = EncodePanel(window->Panel(), FormatForPath(file));
    delete window.data();
    FreeGlobals();
    QString mismatch = Mismatch(saved, ExpectedFor(golden), QStringLiteral("window"));
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
    mismatch = NotTheServices(saved, QStringLiteral("window"));
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
}

QTEST_MAIN(UnchangedStripTest)
#include "test_unchanged_strip.moc"
