// Chinese in its Simplified shapes whatever font fontconfig would take: under a fontconfig of
// the test's own that holds only Noto Sans CJK and Liberation (with the system's rules, as a
// machine with only those fonts has them), with the C locale, fontconfig gives Han characters to
// Noto Sans CJK's Japanese face. The strip's fonts, the window's font and the one of Qt's dialogs
// must still draw 直, 骨 and 角 as the Simplified face does, and nothing else than those shapes
// may change: the Latin letters stay those of the family that drew them (Liberation Sans here),
// on their baseline, as where fontconfig itself has only the Simplified face to give.
#include <QApplication>
#include <QFontDatabase>
#include <QPainter>
#include <QProcess>
#include <QTest>

#include "PixelDifference.h"
#include "PrivateFontconfig.h"
#include "app/DefaultGuiFont.h"
#include "app/ProgramMain.h"
#include "app/WindowDefinition.h"
#include "strip/LogFont.h"
#include "strip/PlatformFont.h"
#include "strip/SimplifiedChinese.h"

using namespace quillfen;
namespace fontfiles = quillfen::testing::fontfiles;

namespace {

const QString kCharacters = QStringLiteral("直骨角");

// The characters drawn black on white, one after the other, as the strip draws text: on one
// baseline whatever the face, so that only the shapes can differ.
QImage Drawn(const QFont& font, const QString& characters = kCharacters) {
    const int em = QFontInfo(font).pixelSize();
    QImage image((characters.size() + 1) * em, 2 * em, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(QPoint(em / 4, em * 3 / 2), characters);
    return image;
}

// The font as asked for, before anything was done for the Simplified shapes: its first family
// alone, left to the platform.
QFont AsAsked(QFont font) {
    font.setFamilies({font.family()});
    return font;
}

// The families of Han characters in other shapes than the Simplified ones, in this process's
// fontconfig: the Japanese, Korean and Traditional faces of Noto Sans CJK.
QStringList OtherHanFamilies() {
    QStringList other;
    for (const QString& family : QFontDatabase::families())
        if (QFontDatabase::writingSystems(family).contains(QFontDatabase::SimplifiedChinese) &&
            !family.endsWith(QLatin1String(" SC")))
            other << family;
    return other;
}

// The strip's picture as quillfen-strip draws it, under the given fontconfig file; a null image
// (with the reason in *error) where it failed.
QImage CommandStrip(const QString& fontconfig, const QStringList& arguments, QString* error) {
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("FONTCONFIG_FILE"), fontconfig);
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(QUILLFEN_STRIP), arguments + QStringList{"-o", "-"});
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        *error = QString::fromUtf8(process.readAllStandardError()) + process.errorString();
        return {};
    }
    return QImage::fromData(process.readAllStandardOutput(), "PNG");
}

// The same font, drawing from one face alone.
QFont InFace(QFont font, const QString& family) {
    font.setFamilies({family});
    font.setStyleStrategy(QFont::StyleStrategy(font.styleStrategy() | QFont::NoFontMerging));
    return font;
}

QFont StripFont(int pixels, int weight) {
    LogFont record;
    record.lfHeight = -pixels;
    record.lfWeight = weight;
    return MakePlatformFont(record, 96);
}

} // namespace

Q_DECLARE_METATYPE(QFont)

class TestSimplifiedChinese : public QObject {
    Q_OBJECT
public:
    explicit TestSimplifiedChinese(QStringList missing) : missing_(std::move(missing)) {}

private slots:
    void initTestCase() {
        if (!missing_.isEmpty())
            QSKIP(qPrintable(QStringLiteral("fonts-noto-cjk is not installed (%1); "
                                            "tools/install-deps.sh test installs it")
                                 .arg(missing_.join(QStringLiteral(", ")))));
        InitializeApplication(); // what start-up does to the dialogs' font
    }

    // The fault this guards against shows here: without a request of its own, Han takes the
    // Japanese face.
    void fontconfigAloneTakesTheJapaneseFace() {
        QFont plain(QStringLiteral("Arial"));
        plain.setPixelSize(40);
        QCOMPARE(Drawn(plain), Drawn(InFace(plain, QStringLiteral("Noto Sans CJK JP"))));
    }

    void drawsTheSimplifiedFace_data() {
        QTest::addColumn<QFont>("font");
        QTest::newRow("strip, 12 px (百度's search term)") << StripFont(12, 400);
        QTest::newRow("strip, 10 px bold (百度's words)") << StripFont(10, 700);
        QTest::newRow("strip, 14 px (谷歌's search term)") << StripFont(14, 400);
        QTest::newRow("strip, 40 px") << StripFont(40, 400);
        QTest::newRow("the window's font") << DefaultGuiFont(MainWindowControls());
        QTest::newRow("Qt's dialogs (the application's font)") << QApplication::font();
    }

    void drawsTheSimplifiedFace() {
        QFETCH(QFont, font);
        const QImage drawn = Drawn(font);
        QVERIFY2(drawn != Drawn(InFace(font, QStringLiteral("Noto Sans CJK JP"))),
                 "the Japanese shapes");
        QCOMPARE(drawn, Drawn(InFace(font, QStringLiteral("Noto Sans CJK SC"))));
    }

    // The same fonts: their Latin letters, and the ascent that places a text's baseline, are
    // those of the font as asked for, which the platform gives its substitute's.
    void keepsTheLatinLetters_data() { drawsTheSimplifiedFace_data(); }

    void keepsTheLatinLetters() {
        QFETCH(QFont, font);
        const QString latin = QStringLiteral("lorvane Tamsel");
        const QFont asked = AsAsked(font);
        QVERIFY2(QFontInfo(asked).family() != QLatin1String("Noto Sans CJK SC"),
                 "the font as asked for already takes the Simplified face's letters");
        const QString difference = quillfen::testing::PixelDifference(
            Drawn(font, latin), Drawn(asked, latin),
            QStringLiteral("latin-%1").arg(QTest::currentDataTag()));
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
        QCOMPARE(QFontMetrics(font).ascent(), QFontMetrics(asked).ascent());
        QCOMPARE(QFontMetrics(font).descent(), QFontMetrics(asked).descent());
    }

    // The whole strip, Han and Latin in one text, is the one drawn where fontconfig has only the
    // Simplified faces of Noto Sans CJK to give (the others rejected): only the Han shapes
    // differ from fontconfig's own choice, and those are the Simplified ones.
    void stripAsWithOnlyTheSimplifiedFace_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("百度, term and bold words")
            << QStringList{"-e", "baidu", "-t", "直骨角 lorvane", "-w", "百度一下 lorvane"};
        QTest::newRow("谷歌, term and words")
            << QStringList{"-e", "google", "-t", "直骨角 lorvane", "-w", "lorvane 角"};
        QTest::newRow("百度 at 2x")
            << QStringList{"-e", "baidu", "-t", "直骨角 lorvane", "-w", "骨 Tamsel", "-s", "2"};
    }

    void stripAsWithOnlyTheSimplifiedFace() {
        QFETCH(QStringList, arguments);
        const QStringList rejected = OtherHanFamilies();
        QVERIFY2(rejected.contains(QStringLiteral("Noto Sans CJK JP")),
                 qPrintable(rejected.join(", ")));
        const testing::FontconfigFile onlySimplified(
            {fontfiles::kLiberation, fontfiles::kNotoSansCjk, fontfiles::kNotoSansCjkBold},
            {.system = true, .rejected = rejected});
        QString error;
        const QImage strip =
            CommandStrip(qEnvironmentVariable("FONTCONFIG_FILE"), arguments, &error);
        QVERIFY2(!strip.isNull(), qPrintable(error));
        const QImage expected = CommandStrip(onlySimplified.Path(), arguments, &error);
        QVERIFY2(!expected.isNull(), qPrintable(error));
        const QString difference = quillfen::testing::PixelDifference(
            strip, expected, QStringLiteral("strip-%1").arg(QTest::currentDataTag()));
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
    }

private:
    QStringList missing_;
};

int main(int argc, char** argv) {
    const testing::PrivateFontconfig fonts(
        {fontfiles::kLiberation, fontfiles::kNotoSansCjk, fontfiles::kNotoSansCjkBold},
        {.system = true, .rejected = {}});
    QApplication app(argc, argv);
    TestSimplifiedChinese test(fonts.Missing());
    return QTest::qExec(&test, argc, argv);
}

#include "test_simplified_chinese.moc"
