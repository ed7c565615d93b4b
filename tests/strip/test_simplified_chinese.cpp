// Chinese in its Simplified shapes whatever font fontconfig would take: under a fontconfig of
// the test's own that holds only Noto Sans CJK and Liberation, with the C locale, fontconfig
// gives Han characters to Noto Sans CJK's Japanese face. The strip's fonts, the window's font
// and the one of Qt's dialogs must still draw 直, 骨 and 角 as the Simplified face does.
#include <QApplication>
#include <QPainter>
#include <QTest>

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
QImage Drawn(const QFont& font) {
    const int em = QFontInfo(font).pixelSize();
    QImage image(4 * em, 2 * em, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(QPoint(em / 4, em * 3 / 2), kCharacters);
    return image;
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

private:
    QStringList missing_;
};

int main(int argc, char** argv) {
    const testing::PrivateFontconfig fonts(
        {fontfiles::kLiberation, fontfiles::kNotoSansCjk, fontfiles::kNotoSansCjkBold});
    QApplication app(argc, argv);
    TestSimplifiedChinese test(fonts.Missing());
    return QTest::qExec(&test, argc, argv);
}

#include "test_simplified_chinese.moc"
