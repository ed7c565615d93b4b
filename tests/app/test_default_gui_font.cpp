// The fit test behind the window's font: every kind of label that can fail must make it fail,
// whichever order the labels are tried in.

#include <QFontDatabase>
#include <QTest>
#include <vector>

#include "app/DefaultGuiFont.h"
#include "app/WindowDefinition.h"

using namespace quillfen;

// Data-driven checks of EveryLabelFits and DefaultGuiFont. Each _data slot fills rows with a list
// of controls and the expected answer, and the slot of the same name without _data runs once per
// row. The fit rows are measured with one fixed 10 px font, while the size rows let DefaultGuiFont
// choose and then put its choice back through EveryLabelFits. The list type is declared as a
// metatype here because QTest stores column values by metatype.
Q_DECLARE_METATYPE(std::vector<ControlDefinition>)

namespace {

ControlDefinition Label(const QString& name, QRect geometry, const QString& text) {
    return {ControlKind::Label, name, QString(), geometry, text, false};
}

// The family is whatever the machine has, but the size is set in pixels, so it does not depend on
// the screen's resolution. Boxes with fixed numbers must therefore be clearly too small or clearly
// roomy for any usual font.
QFont TestFont() {
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPixelSize(10);
    return font;
}

} // namespace

class DefaultGuiFontTest : public QObject {
    Q_OBJECT
private slots:
    void everyLabelFits_data();
    void everyLabelFits();
    void largestSizeThatFits_data();
    void largestSizeThatFits();
};

void DefaultGuiFontTest::everyLabelFits_data() {
    QTest::addColumn<std::vector<ControlDefinition>>("controls");
    QTest::addColumn<bool>("fits");

    const ControlDefinition roomy = Label("short", QRect(0, 0, 200, 30), "OK");
    // 30 characters in 20 pixels leave less than one pixel for each, while the height of 30 is
    // ample, so only the width can fail.
    const ControlDefinition tooNarrow =
        Label("narrow", QRect(0, 100, 20, 30), "far too long for twenty pixels");
    // The mirror case: the width is ample and 4 pixels of height are too few for a 10 px font.
    const ControlDefinition tooLow = Label("low", QRect(0, 100, 200, 4), "OK");
    const ControlDefinition wrappedFits =
        Label("wrapped", QRect(0, 200, 300, 200), "one\r\n\r\ntwo words");
    // Three lines cannot stand in a box one line high.
    const ControlDefinition wrappedTooTall =
        Label("wrapped", QRect(0, 200, 300, 12), "one\r\ntwo\r\nthree");
    // A label lying over the first line of the next one from 10 pixels in.
    const ControlDefinition cover = Label("cover", QRect(10, 300, 100, 14), "x");
    // Alone this text fits its 300 x 40 box. It fails only because the cover starts at x = 10 and
    // the first line is wider than that.
    const ControlDefinition coveredLong =
        Label("covered", QRect(0, 300, 300, 40), "a first line wider than ten\r\nsecond");
    const ControlDefinition coveredShort = Label("covered", QRect(0, 300, 300, 40), "i\r\nsecond");
    // At 2 x 2 pixels this would fail if it were measured, so a row holding it passes only if
    // buttons are skipped.
    const ControlDefinition button{ControlKind::Button,
                                   "button",
                                   QString(),
                                   QRect(0, 0, 2, 2),
                                   "a button's text is not tested",
                                   true};

    QTest::newRow("all labels roomy") << std::vector{roomy, wrappedFits, button} << true;
    // The failing label stands between two that fit, so an answer overwritten by the last label
    // would show. The next row puts the failing one last, which catches stopping at the first fit.
    QTest::newRow("one-line label too narrow")
        << std::vector{roomy, tooNarrow, wrappedFits} << false;
    QTest::newRow("one-line label too low") << std::vector{roomy, wrappedFits, tooLow} << false;
    QTest::newRow("only the wrapped label too tall") << std::vector{roomy, wrappedTooTall} << false;
    QTest::newRow("covered label's first line runs under the cover")
        << std::vector{cover, coveredLong, roomy} << false;
    QTest::newRow("covered label's first line ends before the cover")
        << std::vector{cover, coveredShort, roomy} << true;
    QTest::newRow("controls other than labels are not measured") << std::vector{button} << true;
}

void DefaultGuiFontTest::everyLabelFits() {
    QFETCH(std::vector<ControlDefinition>, controls);
    QFETCH(bool, fits);
    QCOMPARE(EveryLabelFits(QFontMetrics(TestFont()), controls), fits);
}

// The chosen size passes (unless it is the fallback 8) and every larger one up to 12 fails,
// whether the answer is the largest size, the smallest or one in between.
void DefaultGuiFontTest::largestSizeThatFits_data() {
    QTest::addColumn<std::vector<ControlDefinition>>("controls");
    QTest::addColumn<int>("expected"); // 0: whatever this machine's fonts give
    const QString text = QStringLiteral("www.example.com/quillfen");
    // Measured with the machine's own font, so the boxes below match the text to the pixel on any
    // machine.
    const auto advanceAt = [&](int pixels) {
        QFont font = TestFont();
        font.setPixelSize(pixels);
        return QFontMetrics(font).horizontalAdvance(text);
    };
    const auto boxFor = [&](int pixels) {
        return std::vector{Label("link", QRect(0, 0, advanceAt(pixels), 30), text)};
    };
    QTest::newRow("roomy labels: the largest size")
        << std::vector{Label("short", QRect(0, 0, 200, 30), "OK"),
                       Label("wrapped", QRect(0, 40, 300, 200), "one\r\n\r\ntwo words")}
        << 12;
    QTest::newRow("a label that fits at no size: the smallest")
        << std::vector{Label("narrow", QRect(0, 0, 20, 30), "far too long for twenty pixels")} << 8;
    // The box is exactly as wide as the text, so equal widths must count as a fit. 12 is the top
    // size, which makes the answer certain; for the smaller boxes the next size could round to the
    // same width, so they expect 0.
    QTest::newRow("a box as wide as the text at 12 px") << boxFor(12) << 12;
    QTest::newRow("a box as wide as the text at 11 px") << boxFor(11) << 0;
    QTest::newRow("a box as wide as the text at 9 px") << boxFor(9) << 0;
    QTest::newRow("a box as wide as the text at 8 px") << boxFor(8) << 0;
    QTest::newRow("a box one pixel short of the text at 10 px")
        << std::vector{Label("link", QRect(0, 0, advanceAt(10) - 1, 30), text)} << 0;
    QTest::newRow("a wrapped label that needs three lines at most")
        << std::vector{Label("wrapped", QRect(0, 0, 60, 36), "one two three four five six")} << 0;
    // Begin and end come from two calls, so both must refer to the same container.
    QTest::newRow("the window's definition")
        << std::vector<ControlDefinition>(MainWindowControls().begin(), MainWindowControls().end())
        << 0;
}

void DefaultGuiFontTest::largestSizeThatFits() {
    QFETCH(std::vector<ControlDefinition>, controls);
    QFETCH(int, expected);
    const QFont chosen = DefaultGuiFont(controls);
    const int pixels = chosen.pixelSize();
    QVERIFY2(pixels >= 8 && pixels <= 12, qPrintable(QString::number(pixels)));
    if (expected != 0)
        QCOMPARE(pixels, expected);
    if (pixels > 8)
        QVERIFY2(EveryLabelFits(QFontMetrics(chosen), controls),
                 qPrintable(QStringLiteral("%1 px was chosen but does not fit").arg(pixels)));
    // Starts from the chosen font so that only the size differs. A choice of 9 tries 10, 11 and
    // 12; a choice of 12 tries nothing.
    for (int larger = pixels + 1; larger <= 12; ++larger) {
        QFont font = chosen;
        font.setPixelSize(larger);
        QVERIFY2(
            !EveryLabelFits(QFontMetrics(font), controls),
            qPrintable(QStringLiteral("%1 px fits, yet %2 px was chosen").arg(larger).arg(pixels)));
    }
}

QTEST_MAIN(DefaultGuiFontTest)
#include "test_default_gui_font.moc"
