// Saving on a real screen: 按钮1 opens the save dialog, a typed path and Return write the strip
// in the format its name asks for (JPEG, PNG, or the 24-bit BMP for any other name) and confirm
// with "恭喜你！", and the file holds what the panel showed. Cancelling writes nothing and keeps
// the last path; an existing file is replaced only after its question is answered yes; a file that
// cannot be written is never confirmed.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cstdlib>

#include "ExpectedStrip.h"
#include "Files.h"
#include "RunningProgram.h"
#include "WaitUntil.h"

using namespace quillfen;
using namespace quillfen::testing;

namespace {

// How long a window may take to show. It only stops a hung run: a save flushes its file to the
// disk before the box shows, and a sanitizer build beside other builds' writes took over 20 s.
constexpr int kWindowWaitMs = 60000;
const QString kWords = QStringLiteral("Tamsel Ravik"); // 编辑框2's initial text, never changed here
// Typed after a step that must have no effect: once the strip shows it, the program has handled
// everything sent before, and any effect of that step would show too.
const QString kSentinel = QStringLiteral("Z");

constexpr qint64 kBmpFileSize = 251514; // 659 x 127 at 24 bits, rows padded to 1,980 bytes
// Quality 95 with full-resolution colour keeps every channel this close to the screen.
constexpr int kJpegWorstChannelError = 32;

// The largest difference of one colour channel between two pictures of the same size.
int WorstChannelError(const QImage& a, const QImage& b) {
    int worst = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            worst = std::max({worst, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                              std::abs(qBlue(p) - qBlue(q))});
        }
    return worst;
}

enum class Radio { Keep, Baidu, Google };

} // namespace

Q_DECLARE_METATYPE(Radio)

class EndToEndSaveTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void savedFileHoldsWhatTheScreenShowed_data();
    void savedFileHoldsWhatTheScreenShowed();
    void cancelWritesNothingAndKeepsTheLastPath();
    void existingFileIsReplacedOnlyAfterYes();
    void failedWriteIsNotConfirmed();

private:
    // Types a term and waits until the panel shows its strip; the panel as it then shows.
    QImage ShowTerm(EngineCode engine, const QString& term);
    // Waits until the panel shows the strip of the engine and the term typed last.
    QImage WaitForStrip();
    // Clicks 按钮1 and waits for the save dialog; its window id, empty when none came.
    QString OpenSaveDialog();
    // Replaces the dialog's file name (which has the focus) with a path and presses Return.
    void ConfirmPath(const QString& path);
    // Waits for the confirmation box, checks it while it shows, and dismisses it.
    void ExpectConfirmation();
    // The file is of the kind its name says, ImageMagick reads it as 659 x 127, and its pixels
    // are the panel's: exactly for BMP and PNG, within JPEG's loss for JPEG.
    void ExpectPicture(const QString& path, const QImage& shown);
    // Waits until the dialog's question about an existing file shows over the dialog.
    bool WaitForQuestion();
    // Waits until the question has gone and the dialog alone shows. The keyboard focus then
    // stays with the screen (no window manager gives it back), and the program passes keys on
    // to the dialog itself.
    bool WaitForDialogAlone();

    RunningProgram program_;
    QTemporaryDir dir_;
    EngineCode engine_ = EngineBaidu;
    QString term_;   // the text typed into 编辑框1 last
    QString dialog_; // the save dialog opened last
};

void EndToEndSaveTest::initTestCase() {
    QVERIFY(dir_.isValid());
    QVERIFY2(program_.Start(), qPrintable(program_.Error()));
    engine_ = EngineBaidu;
}

void EndToEndSaveTest::cleanup() {
    if (QTest::currentTestFailed()) {
        QVERIFY2(program_.Start(), qPrintable(program_.Error()));
        engine_ = EngineBaidu;
    }
}

QImage EndToEndSaveTest::ShowTerm(EngineCode engine, const QString& term) {
    engine_ = engine;
    if (!program_.ReplaceText(client::kTermEdit, term))
        return {};
    term_ = term;
    return WaitForStrip();
}

QImage EndToEndSaveTest::WaitForStrip() {
    const QImage expected = ExpectedStrip(engine_, term_, kWords);
    return program_.WaitForShot(
        client::kPanel, [&expected](const QImage& shot) { return SamePixels(shot, expected); });
}

QString EndToEndSaveTest::OpenSaveDialog() {
    dialog_ = program_.OpenSaveDialog();
    return dialog_;
}

void EndToEndSaveTest::ConfirmPath(const QString& path) {
    const XvfbSession& x = program_.X();
    QVERIFY(x.Key(QStringLiteral("ctrl+a")));
    QVERIFY(x.Type(path, 12));
    QVERIFY(x.Key(QStringLiteral("Return")));
}

void EndToEndSaveTest::ExpectConfirmation() {
    const XvfbSession& x = program_.X();
    const QString box = x.FindVisibleWindowByName(kSavedTitle, kWindowWaitMs);
    QVERIFY2(!box.isEmpty(),
             qPrintable(QStringLiteral("no confirmation box; the screen: %1")
                            .arg(SaveForInspection(x.Screenshot(), QStringLiteral("no-box")))));
    QVERIFY2(x.VisibleWindowsByName(kSaveDialogTitle).isEmpty(), "the dialog is still open");
    QCOMPARE(x.FocusedWindow(), box);

    // While the box shows, the window takes no input: a click into 编辑框1 and a key change
    // nothing on the strip.
    QVERIFY(program_.ClickAt(client::kTermEdit));
    QVERIFY(x.Type(QStringLiteral("x")));

    QVERIFY(x.Key(QStringLiteral("Return")));
    QVERIFY2(x.WaitUntilNoVisibleWindow(kSavedTitle), "Return did not close the box");
    // Had the x got through, the strip would show it before the sentinel.
    QVERIFY(program_.AppendText(client::kTermEdit, kSentinel));
    term_ += kSentinel;
    const QImage after = WaitForStrip();
    const QImage expected = ExpectedStrip(engine_, term_, kWords);
    QVERIFY2(SamePixels(after, expected),
             qPrintable(QStringLiteral("the strip changed behind the box: ") +
                        PixelDifference(after, expected, QStringLiteral("behind-the-box"))));
}

void EndToEndSaveTest::ExpectPicture(const QString& path, const QImage& shown) {
    const QByteArray bytes = ReadFile(path);
    const QString suffix = QFileInfo(path).suffix().toLower();
    QString kind = QStringLiteral("BMP");
    if (suffix == QLatin1String("jpg") || suffix == QLatin1String("jpeg")) {
        kind = QStringLiteral("JPEG");
        QVERIFY2(bytes.startsWith("\xFF\xD8\xFF"), bytes.left(8).toHex(' ').constData());
    } else if (suffix == QLatin1String("png")) {
        kind = QStringLiteral("PNG");
        QVERIFY2(bytes.startsWith("\x89PNG"), bytes.left(8).toHex(' ').constData());
    } else {
        QCOMPARE(bytes.size(), kBmpFileSize);
        QVERIFY2(bytes.startsWith("BM"), bytes.left(8).toHex(' ').constData());
    }

    // Readers that are not ours: ImageMagick names the format and size, and decodes the pixels.
    const CommandResult identify = program_.X().Run(
        QStringLiteral("identify"), {QStringLiteral("-format"), QStringLiteral("%m %w %h"), path});
    QVERIFY2(identify.finished && identify.exitCode == 0, identify.err.constData());
    const QString described = QString::fromLocal8Bit(identify.out).trimmed();
    QVERIFY2(described.startsWith(kind), qPrintable(described));
    QVERIFY2(described.endsWith(QLatin1String(" 659 127")), qPrintable(described));

    const CommandResult converted =
        program_.X().Run(QStringLiteral("convert"),
                         {kind.toLower() + QLatin1Char(':') + path, QStringLiteral("png:-")});
    QVERIFY2(converted.finished && converted.exitCode == 0, converted.err.constData());
    const QImage saved =
        QImage::fromData(converted.out, "PNG").convertToFormat(QImage::Format_RGB32);
    if (kind == QLatin1String("JPEG")) {
        QCOMPARE(saved.size(), shown.size());
        QVERIFY2(WorstChannelError(saved, shown) <= kJpegWorstChannelError,
                 qPrintable(QStringLiteral("the JPEG strays %1 levels from the screen")
                                .arg(WorstChannelError(saved, shown))));
        return;
    }
    QVERIFY2(SamePixels(saved, shown),
             qPrintable(QStringLiteral("saved pixels differ from the screen: ") +
                        PixelDifference(saved, shown, QStringLiteral("saved"))));
}

bool EndToEndSaveTest::WaitForQuestion() {
    // A key pressed before the question has the keyboard focus would go to the dialog instead.
    return program_.WaitForReplaceQuestion(dialog_);
}

bool EndToEndSaveTest::WaitForDialogAlone() {
    const XvfbSession& x = program_.X();
    return WaitUntil(
        [&] { return x.VisibleWindowsByName(kSaveDialogTitle) == QStringList{dialog_}; },
        kWindowWaitMs);
}

void EndToEndSaveTest::savedFileHoldsWhatTheScreenShowed_data() {
    QTest::addColumn<Radio>("radio");
    QTest::addColumn<QString>("term");
    QTest::addColumn<QString>("typedName");
    QTest::addColumn<QString>("savedName");

    QTest::newRow("name ending in .jpg holds a JPEG") << Radio::Keep << "lorvane"
                                                      << "strip.jpg"
                                                      << "strip.jpg";
    QTest::newRow("name ending in .png, google strip") << Radio::Google << "Quillfen png"
                                                       << "strip.png"
                                                       << "strip.png";
    QTest::newRow("name ending in .bmp, google strip") << Radio::Google << "Quillfen"
                                                       << "strip.bmp"
                                                       << "strip.bmp";
    QTest::newRow("name without extension gets .jpg") << Radio::Keep << "夸克"
                                                      << "strip"
                                                      << "strip.jpg";
    QTest::newRow("chinese name, baidu strip") << Radio::Baidu << "夸克 lorvane"
                                               << "百度截图"
                                               << "百度截图.jpg";
    QTest::newRow("an emoji in the term, PNG") << Radio::Keep << "🐶 dog"
                                               << "dog.png"
                                               << "dog.png";
}

void EndToEndSaveTest::savedFileHoldsWhatTheScreenShowed() {
    QFETCH(Radio, radio);
    QFETCH(QString, term);
    QFETCH(QString, typedName);
    QFETCH(QString, savedName);

    EngineCode engine = engine_;
    if (radio != Radio::Keep) {
        QVERIFY(
            program_.ClickAt(radio == Radio::Baidu ? client::kBaiduRadio : client::kGoogleRadio));
        engine = radio == Radio::Baidu ? EngineBaidu : EngineGoogle;
    }
    const QString folder = dir_.filePath(QString::fromLatin1(QTest::currentDataTag()));
    QVERIFY(QDir().mkpath(folder));

    // What the person sees just before the click.
    const QImage shown = ShowTerm(engine, term);
    const QImage expected = ExpectedStrip(engine, term, kWords);
    QVERIFY2(SamePixels(shown, expected),
             qPrintable(PixelDifference(shown, expected, QStringLiteral("before-save"))));

    const QString dialog = OpenSaveDialog();
    QVERIFY2(!dialog.isEmpty(), "no save dialog");
    QCOMPARE(program_.X().FocusedWindow(), dialog);
    ConfirmPath(QDir(folder).filePath(typedName));
    if (QTest::currentTestFailed())
        return;
    ExpectConfirmation();
    if (QTest::currentTestFailed())
        return;

    QCOMPARE(Entries(folder), QStringList{savedName});
    ExpectPicture(QDir(folder).filePath(savedName), shown);
}

void EndToEndSaveTest::cancelWritesNothingAndKeepsTheLastPath() {
    const QString folder = dir_.filePath(QStringLiteral("cancel"));
    QVERIFY(QDir().mkpath(folder));
    const QString first = QDir(folder).filePath(QStringLiteral("first.jpg"));
    const QString cancelled = QDir(folder).filePath(QStringLiteral("cancelled.jpg"));
    const XvfbSession& x = program_.X();

    ShowTerm(engine_, QStringLiteral("first"));
    QVERIFY(!OpenSaveDialog().isEmpty());
    ConfirmPath(first);
    if (QTest::currentTestFailed())
        return;
    ExpectConfirmation();
    if (QTest::currentTestFailed())
        return;
    const QByteArray firstBytes = ReadFile(first);
    QVERIFY2(firstBytes.startsWith("\xFF\xD8\xFF"), "the first save is no JPEG");

    // Esc with another name typed: the dialog closes, nothing is written, no box shows.
    QVERIFY(!OpenSaveDialog().isEmpty());
    QVERIFY(x.Key(QStringLiteral("ctrl+a")));
    QVERIFY(x.Type(cancelled));
    QVERIFY(x.Key(QStringLiteral("Escape")));
    QVERIFY2(x.WaitUntilNoVisibleWindow(kSaveDialogTitle), "Esc did not close the dialog");
    // The window takes typing again: a box that the cancel brought would have shown before.
    const QImage secondShown = ShowTerm(engine_, QStringLiteral("second"));
    QVERIFY2(x.VisibleWindowsByName(kSavedTitle + QLatin1Char('|') + kFailedTitle).isEmpty(),
             "a box showed after cancelling");
    const QImage secondExpected = ExpectedStrip(engine_, term_, kWords);
    QVERIFY2(SamePixels(secondShown, secondExpected),
             qPrintable(PixelDifference(secondShown, secondExpected, QStringLiteral("second"))));
    QCOMPARE(Entries(folder), QStringList{QStringLiteral("first.jpg")});
    QCOMPARE(ReadFile(first), firstBytes);

    // The next dialog opens with the last confirmed path, not the cancelled one: Return alone
    // asks about replacing first.jpg.
    QVERIFY(!OpenSaveDialog().isEmpty());
    QVERIFY(x.Key(QStringLiteral("Return")));
    QVERIFY2(WaitForQuestion(), "no question about replacing the first file");
    QVERIFY(x.Key(QStringLiteral("alt+y")));
    ExpectConfirmation();
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(Entries(folder), QStringList{QStringLiteral("first.jpg")});
    ExpectPicture(first, secondShown);
}

void EndToEndSaveTest::existingFileIsReplacedOnlyAfterYes() {
    const QString folder = dir_.filePath(QStringLiteral("replace"));
    QVERIFY(QDir().mkpath(folder));
    const QString path = QDir(folder).filePath(QStringLiteral("old.jpg"));
    // Longer than the picture: a replaced file must not keep a tail of it.
    const QByteArray old(300000, 'q');
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(old), old.size());
    }
    const XvfbSession& x = program_.X();
    const QImage shown = ShowTerm(engine_, QStringLiteral("replaced"));

    QVERIFY(!OpenSaveDialog().isEmpty());
    ConfirmPath(path);
    if (QTest::currentTestFailed())
        return;
    QVERIFY2(WaitForQuestion(), "no question about replacing the file");
    // No is the question's default: Return keeps the file and the dialog.
    QVERIFY(x.Key(QStringLiteral("Return")));
    QVERIFY2(WaitForDialogAlone(), "the question stayed, or the dialog went with it");
    // Asked again: the dialog has taken this Return, so the first one had done all it would.
    QVERIFY(x.Key(QStringLiteral("Return")));
    QVERIFY2(WaitForQuestion(), "no question the second time");
    QVERIFY2(x.VisibleWindowsByName(kSavedTitle).isEmpty(), "confirmed after No");
    QCOMPARE(ReadFile(path), old);

    // Yes replaces it whole.
    QVERIFY(x.Key(QStringLiteral("alt+y")));
    ExpectConfirmation();
    if (QTest::currentTestFailed())
        return;
    ExpectPicture(path, shown);
}

void EndToEndSaveTest::failedWriteIsNotConfirmed() {
    // /sys exists, but no file can be made in it, not even by root (and, unlike /proc, it is
    // small enough for the dialog's name completion to keep up with typing).
    const QString path = QStringLiteral("/sys/quillfen-e2e-save.jpg");
    const XvfbSession& x = program_.X();
    QVERIFY(!OpenSaveDialog().isEmpty());
    ConfirmPath(path);
    if (QTest::currentTestFailed())
        return;
    // The failure is told in an error box, never as a success.
    const QString failed = x.FindVisibleWindowByName(kFailedTitle, kWindowWaitMs);
    QVERIFY2(!failed.isEmpty(),
             qPrintable(QStringLiteral("no error box; the screen: ") +
                        SaveForInspection(x.Screenshot(), QStringLiteral("no-error-box"))));
    QVERIFY(x.VisibleWindowsByName(kSavedTitle).isEmpty());
    QVERIFY(!QFile::exists(path));
    QVERIFY(x.Key(QStringLiteral("Return")));
    QVERIFY(x.WaitUntilNoVisibleWindow(kFailedTitle));
    // The window takes typing again: a confirmation would have shown before.
    const QImage after = ShowTerm(engine_, QStringLiteral("after"));
    QVERIFY2(x.VisibleWindowsByName(kSavedTitle).isEmpty(), "confirmed a failed write");
    const QImage expected = ExpectedStrip(engine_, term_, kWords);
    QVERIFY2(SamePixels(after, expected),
             qPrintable(PixelDifference(after, expected, QStringLiteral("after-failure"))));
    QCOMPARE(program_.Process().state(), QProcess::Running);
}

QTEST_MAIN(EndToEndSaveTest)
#include "test_e2e_save.moc"
