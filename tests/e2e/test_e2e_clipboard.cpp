// Copying on a real screen: Ctrl+C and the strip's context menu put the strip on the X
// clipboard, where another program (xclip) reads it as a PNG with exactly the pixels the
// library draws; with text selected in an edit box, Ctrl+C copies that text instead.

#include <QStandardPaths>
#include <QTest>

#include "ExpectedStrip.h"
#include "PixelDifference.h"
#include "RunningProgram.h"
#include "WaitUntil.h"

using namespace quillfen;
using namespace quillfen::testing;

namespace {

constexpr int kClipboardWaitMs = 10000; // generous, for sanitizer builds on a loaded machine
const QString kTerm = QStringLiteral("lorvane");       // 编辑框1's initial text
const QString kWords = QStringLiteral("Tamsel Ravik"); // 编辑框2's initial text

} // namespace

class EndToEndClipboardTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void ctrlCCopiesTheStrip_data();
    void ctrlCCopiesTheStrip();
    void ctrlCWithSelectedTextCopiesTheText();
    void contextMenuCopiesTheStrip();

private:
    // What another program reads from the clipboard as this target; empty when nothing.
    QByteArray Clipboard(const QString& target) const;
    // Reads the clipboard until it holds a PNG with want's pixels; the last picture read.
    QImage WaitForPicture(const QImage& want) const;
    // Reads the clipboard as text until it holds want; the last text read.
    QString WaitForText(const QString& want) const;

    RunningProgram program_;
};

void EndToEndClipboardTest::initTestCase() {
    QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("xclip")).isEmpty(),
             "xclip is missing: tools/install-deps.sh installs it");
    QVERIFY2(program_.Start(), qPrintable(program_.Error()));
}

void EndToEndClipboardTest::cleanup() {
    if (QTest::currentTestFailed())
        QVERIFY2(program_.Start(), qPrintable(program_.Error()));
}

QByteArray EndToEndClipboardTest::Clipboard(const QString& target) const {
    const CommandResult read =
        program_.X().Run(QStringLiteral("xclip"),
                         {QStringLiteral("-selection"), QStringLiteral("clipboard"),
                          QStringLiteral("-t"), target, QStringLiteral("-o")},
                         3000);
    return read.finished && read.exitCode == 0 ? read.out : QByteArray();
}

QImage EndToEndClipboardTest::WaitForPicture(const QImage& want) const {
    QImage got;
    WaitUntil(
        [&] {
            got = QImage::fromData(Clipboard(QStringLiteral("image/png")), "PNG")
                      .convertToFormat(QImage::Format_RGB32);
            return !got.isNull() && SamePixels(got, want);
        },
        kClipboardWaitMs, 100);
    return got;
}

QString EndToEndClipboardTest::WaitForText(const QString& want) const {
    QString got;
    WaitUntil(
        [&] {
            got = QString::fromUtf8(Clipboard(QStringLiteral("UTF8_STRING")));
            return got == want;
        },
        kClipboardWaitMs, 100);
    return got;
}

void EndToEndClipboardTest::ctrlCCopiesTheStrip_data() {
    QTest::addColumn<QString>("term"); // typed into 编辑框1 first; empty: nothing typed
    QTest::addColumn<bool>("google");
    QTest::newRow("at start, 单选框1 focused") << QString() << false;
    QTest::newRow("after typing, in the edit box") << QStringLiteral("quill 百度") << false;
    QTest::newRow("the Google strip, with its frame") << QStringLiteral("gx") << true;
}

void EndToEndClipboardTest::ctrlCCopiesTheStrip() {
    QFETCH(QString, term);
    QFETCH(bool, google);
    const XvfbSession& x = program_.X();
    QString shownTerm = kTerm;
    if (!term.isEmpty()) {
        QVERIFY(program_.ReplaceText(client::kTermEdit, term));
        shownTerm = term;
    }
    if (google)
        QVERIFY(program_.ClickAt(client::kGoogleRadio));
    const QImage want = ExpectedStrip(google ? EngineGoogle : EngineBaidu, shownTerm, kWords);
    // The screen first, so that the copy is taken of a strip that is drawn.
    const QImage shown = program_.WaitForShot(
        client::kPanel, [&want](const QImage& shot) { return SamePixels(shot, want); });
    QVERIFY2(SamePixels(shown, want),
             qPrintable(PixelDifference(shown, want, QStringLiteral("clipboard-screen"))));

    QVERIFY(x.Key(QStringLiteral("ctrl+c")));
    const QImage copied = WaitForPicture(want);
    QVERIFY2(!copied.isNull(), "no PNG on the clipboard");
    QVERIFY2(SamePixels(copied, want),
             qPrintable(PixelDifference(copied, want, QStringLiteral("clipboard-copy"))));
}

void EndToEndClipboardTest::ctrlCWithSelectedTextCopiesTheText() {
    const XvfbSession& x = program_.X();
    QVERIFY(program_.ClickAt(client::kSuggestionEdit));
    QVERIFY(x.Key(QStringLiteral("ctrl+a")));
    QVERIFY(x.Key(QStringLiteral("ctrl+c")));
    QCOMPARE(WaitForText(kWords), kWords);
    // Only the text: no picture offered with it.
    const QByteArray targets = Clipboard(QStringLiteral("TARGETS"));
    QVERIFY2(!targets.contains("image/png"), targets.constData());
}

void EndToEndClipboardTest::contextMenuCopiesTheStrip() {
    const XvfbSession& x = program_.X();
    // Text on the clipboard first, so that a picture there can only come from the menu.
    QVERIFY(program_.ClickAt(client::kSuggestionEdit));
    QVERIFY(x.Key(QStringLiteral("ctrl+a")));
    QVERIFY(x.Key(QStringLiteral("ctrl+c")));
    QCOMPARE(WaitForText(kWords), kWords);
    const QImage strip = program_.PanelShot();

    // A right-click on the strip opens the menu over it.
    const QPoint at = program_.OnScreen(QPoint(300, 60));
    QVERIFY(x.Run(QStringLiteral("xdotool"),
                  {QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
                   QStringLiteral("click"), QStringLiteral("3")})
                .finished);
    const QRect menuArea(at, QSize(60, 20));
    const QImage before =
        strip.copy(menuArea.translated(-program_.OnScreen(client::kPanel.topLeft())));
    WaitUntil([&] { return x.ScreenshotArea(menuArea) != before; }, kClipboardWaitMs, 60);
    QVERIFY2(x.ScreenshotArea(menuArea) != before,
             qPrintable(QStringLiteral("no menu: ") +
                        SaveForInspection(x.Screenshot(), QStringLiteral("no-context-menu"))));

    // Its first entry, 复制图片.
    QVERIFY(x.Click(at + QPoint(30, 12)));
    // What the screen shows, whatever the rows before left in the window.
    const QImage copied = WaitForPicture(strip);
    QVERIFY2(SamePixels(copied, strip),
             qPrintable(PixelDifference(copied, strip, QStringLiteral("menu-copy"))));
}

QTEST_MAIN(EndToEndClipboardTest)
#include "test_e2e_clipboard.moc"
