// The window keeps its light look whatever palette the desktop sets: what it shows and the
// picture it saves are the same under a dark palette as under Qt's standard one, and the labels
// blend with the window or frame they lie on.

#include <QGroupBox>
#include <QStyle>
#include <QStyleFactory>
#include <QTest>

#include "PixelDifference.h"
#include "WindowFixture.h"
#include "app/DrawPanel.h"
#include "app/Lifecycle.h"
#include "app/LightPalette.h"
#include "app/WindowGlobals.h"
#include "export/PictureExport.h"
#include "strip/ScreenSettings.h"

using namespace quillfen;
using namespace quillfen::testing;

namespace {

QString Describe(const QColor& colour) {
    return QStringLiteral("rgb(%1,%2,%3)").arg(colour.red()).arg(colour.green()).arg(colour.blue());
}

// A desktop's dark theme: light text on dark grey, a dark base for edit boxes.
QPalette DarkPalette() {
    QPalette dark(QColor(53, 53, 53), QColor(53, 53, 53));
    dark.setColor(QPalette::WindowText, QColor(230, 230, 230));
    dark.setColor(QPalette::ButtonText, QColor(230, 230, 230));
    dark.setColor(QPalette::Text, QColor(230, 230, 230));
    dark.setColor(QPalette::Base, QColor(30, 30, 30));
    dark.setColor(QPalette::Highlight, QColor(200, 120, 0));
    return dark;
}

// What a person sees of the window and what it saves, for one engine.
struct Look {
    QImage window;
    QByteArray picture;
};

Look LookOf(const WindowFixture& fixture) {
    const auto* panel = fixture.control<DrawPanel>(QStringLiteral("画板1"));
    return {fixture.window()->grab().toImage(), GetPicture(panel->Surface())};
}

// The window's look with the Baidu strip, then with the Google strip (whose frame shows the
// button face); palette, when given, is set on the application after loading.
QList<Look> LooksOfBothEngines(const QPalette* laterPalette = nullptr) {
    InitGlobals();
    QList<Look> looks;
    {
        WindowFixture fixture(WindowHandlers::Program());
        if (laterPalette) {
            QApplication::setPalette(*laterPalette);
            QCoreApplication::sendPostedEvents(); // the palette reaches the widgets
        }
        looks << LookOf(fixture);
        fixture.click(QStringLiteral("单选框2"));
        looks << LookOf(fixture);
    }
    FreeGlobals();
    return looks;
}

} // namespace

class WindowLookTest : public QObject {
    Q_OBJECT
private slots:
    void cleanup();
    void buttonFaceIsTheLightPalettes();
    void sameLookUnderADarkPalette_data();
    void sameLookUnderADarkPalette();
    void labelsBlendWithWhatTheyLieOn_data();
    void labelsBlendWithWhatTheyLieOn();
};

void WindowLookTest::cleanup() {
    QApplication::setPalette(QPalette()); // back to the platform's
}

void WindowLookTest::buttonFaceIsTheLightPalettes() {
    // Qt's standard light palette, which the offscreen platform also gives: the strip's frame
    // keeps the colour it always had.
    const std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
    QVERIFY(fusion);
    const QColor face = fusion->standardPalette().color(QPalette::Button);
    QCOMPARE(QColor(ButtonFaceRgb()), face);
    QCOMPARE(QApplication::palette().color(QPalette::Button), face);
    QCOMPARE(LightPalette().color(QPalette::Window), face);
    QCOMPARE(LightPalette().color(QPalette::WindowText), QColor(Qt::black));

    // Not the desktop's: a dark palette changes nothing.
    QApplication::setPalette(DarkPalette());
    QCOMPARE(QColor(ButtonFaceRgb()), face);
    QCOMPARE(LightPalette().color(QPalette::Window), face);
    QCOMPARE(LightPalette().color(QPalette::Text), QColor(Qt::black));
}

void WindowLookTest::sameLookUnderADarkPalette_data() {
    QTest::addColumn<bool>("beforeLoading");
    QTest::newRow("desktop dark from the start") << true;
    QTest::newRow("desktop turns dark while the window shows") << false;
}

void WindowLookTest::sameLookUnderADarkPalette() {
    QFETCH(bool, beforeLoading);
    const QList<Look> standard = LooksOfBothEngines();
    const QPalette dark = DarkPalette();
    if (beforeLoading)
        QApplication::setPalette(dark);
    const QList<Look> darkened = LooksOfBothEngines(beforeLoading ? nullptr : &dark);
    QCOMPARE(QApplication::palette().color(QPalette::Window), QColor(53, 53, 53));

    QCOMPARE(darkened.size(), standard.size());
    for (qsizetype i = 0; i < standard.size(); ++i) {
        const QString engine = i == 0 ? QStringLiteral("Baidu") : QStringLiteral("Google");
        QVERIFY2(!standard[i].picture.isEmpty(), qPrintable(engine));
        QVERIFY2(darkened[i].picture == standard[i].picture,
                 qPrintable(engine + QStringLiteral(": the saved picture follows the palette")));
        const QString difference = PixelDifference(darkened[i].window, standard[i].window,
                                                   QStringLiteral("dark-palette-") + engine);
        QVERIFY2(difference.isEmpty(), qPrintable(engine + QStringLiteral(": ") + difference));
    }
}

void WindowLookTest::labelsBlendWithWhatTheyLieOn_data() {
    QTest::addColumn<QString>("name");
    QTest::newRow("搜索词 label in its frame") << QStringLiteral("标签1");
    QTest::newRow("did-you-mean label in its frame") << QStringLiteral("标签2");
    QTest::newRow("promotion text on the window") << QStringLiteral("标签3");
    QTest::newRow("link on the window") << QStringLiteral("标签4");
}

void WindowLookTest::labelsBlendWithWhatTheyLieOn() {
    QFETCH(QString, name);
    WindowFixture fixture;
    const QImage shot = fixture.window()->grab().toImage();
    auto* label = fixture.control<QLabel>(name);
    // A point of the label's own area where its text does not reach (past the end of a single
    // line; on the empty second line of the wrapped text), against the point left of the label.
    const QFontMetrics metrics = label->fontMetrics();
    const QPoint own = label->wordWrap() ? QPoint(10, metrics.lineSpacing() * 3 / 2)
                                         : QPoint(metrics.horizontalAdvance(label->text()) + 1,
                                                  label->height() / 2);
    QVERIFY(own.x() < label->width() && own.y() < label->height());
    const QPoint inside = fixture.pointIn(name, own);
    const QPoint beside = fixture.pointIn(name, QPoint(-2, own.y()));
    QVERIFY2(shot.pixel(inside) == shot.pixel(beside),
             qPrintable(QStringLiteral("%1 shows %2 where it lies on %3")
                            .arg(name, Describe(shot.pixelColor(inside)),
                                 Describe(shot.pixelColor(beside)))));
    // On the window itself, that is the button face.
    if (!qobject_cast<QGroupBox*>(label->parentWidget()))
        QCOMPARE(shot.pixelColor(beside), QColor(ButtonFaceRgb()));
}

QTEST_MAIN(WindowLookTest)
#include "test_window_look.moc"
