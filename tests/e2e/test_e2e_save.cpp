// Saving on a real screen: 按钮1 opens the save dialog, a typed path and Return write the strip
// as a BMP file there and confirm with "恭喜你！", and the file holds exactly what the panel
// showed. Cancelling writes nothing and keeps the last path; an existing file is replaced only
// after its question is answered yes; a file that cannot be written is never confirmed.

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QDeadlineTimer>
#include <QTest>

#include "ExpectedStrip.h"
#include "RunningProgram.h"

using namespace quillfen;
using namespace quillfen::testing;

namespace {

// How long a window may take to show: generous, for sanitizer builds on a loaded machine.
constexpr int kWindowWaitMs = 20000;
const QString kDialogTitle = QStringLiteral("^请选择图片保存位置$");
const QString kSavedTitle = QStringLiteral("^恭喜你！$");
const QString kFailedTitle = QStringLiteral("^错误$");
const QString kWords = QStringLiteral("Tamsel Ravik"); // 编辑框2's initial text, never changed here

constexpr qint64 kBmpFileSize = 251514; // 659 x 127 at 24 bits, rows padded to 1,980 bytes

enum class Radio { Keep, Baidu, Google };

QStringList Entries(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
}

QByteArray Contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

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
    // Clicks 按钮1 and waits for the save dialog; its window id, empty when none came.
    QString OpenSaveDialog();
    // Replaces the dialog's file name (which has the focus) with a path and presses Return.
    void ConfirmPath(const QString& path);
    // Waits for the confirmation box, checks it while it shows, and dismisses it.
    void ExpectConfirmation(const QImage& shown);
    // The file is a BMP file that ImageMagick reads, 659 x 127, with the panel's pixels.
    void ExpectPicture(const QString& path, const QImage& shown);
    // Waits until the dialog's question about an existing file shows over the dialog.
    bool WaitForQuestion();

    RunningProgram program_;
    QTemporaryDir dir_;
    EngineCode engine_ = EngineBaidu;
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
    if (!program_.ReplaceText(client::kTermEdit, term))
        return {};
    const QImage expected = ExpectedStrip(engine, term, kWords);
    return program_.WaitForShot(client::kPanel, [&expected](const QImage& shot) {
        return SamePixels(shot, expected);
    });
}

QString EndToEndSaveTest::OpenSaveDialog() {
    if (!program_.ClickAt(client::kSaveButton))
        return {};
    const XvfbSession& x = program_.X();
    const QString dialog = x.FindVisibleWindowByName(kDialogTitle, kWindowWaitMs);
    if (dialog.isEmpty())
        return {};
    // Typing goes where the keyboard focus is: wait until the dialog has it, and let a slow
    // build (under the sanitizers) finish putting it into the name field, as a person would.
    QDeadlineTimer deadline(kWindowWaitMs);
    while (x.FocusedWindow() != dialog && !deadline.hasExpired())
        QTest::qWait(50);
    QTest::qWait(300);
    dialog_ = dialog;
    return dialog;
}

void EndToEndSaveTest::ConfirmPath(const QString& path) {
    const XvfbSession& x = program_.X();
    QVERIFY(x.Key(QStringLiteral("ctrl+a")));
    QVERIFY(x.Type(path, 12));
    QVERIFY(x.Key(QStringLiteral("Return")));
}

void EndToEndSaveTest::ExpectConfirmation(const QImage& shown) {
    const XvfbSession& x = program_.X();
    const QString box = x.FindVisibleWindowByName(kSavedTitle, kWindowWaitMs);
    QVERIFY2(!box.isEmpty(),
             qPrintable(QStringLiteral("no confirmation box; the screen: %1")
                            .arg(SaveForInspection(x.Screenshot(), QStringLiteral("no-box")))));
    QVERIFY2(x.VisibleWindowsByName(kDialogTitle).isEmpty(), "the dialog is still open");
    QCOMPARE(x.FocusedWindow(), box);

    // While the box shows, the window takes no input: a click into 编辑框1 and a key change
    // nothing on the strip.
    QVERIFY(program_.ClickAt(client::kTermEdit));
    QVERIFY(x.Type(QStringLiteral("x")));

    QVERIFY(x.Key(QStringLiteral("Return")));
    QVERIFY2(x.WaitUntilNoVisibleWindow(kSavedTitle), "Return did not close the box");
    QTest::qWait(200); // a key that did get through would have redrawn by now
    const QImage after = program_.PanelShot();
    QVERIFY2(SamePixels(after, shown),
             qPrintable(QStringLiteral("the strip changed behind the box: ") +
                        PixelDifference(after, shown, QStringLiteral("behind-the-box"))));
}

void EndToEndSaveTest::ExpectPicture(const QString& path, const QImage& shown) {
    const QByteArray bytes = Contents(path);
    QCOMPARE(bytes.size(), kBmpFileSize);
    QVERIFY2(bytes.startsWith("BM"), bytes.left(8).toHex(' ').constData());

    // Readers that are not ours: ImageMagick names the format and size, and decodes the pixels.
    const CommandResult identify = program_.X().Run(
        QStringLiteral("identify"), {QStringLiteral("-format"), QStringLiteral("%m %w %h"), path});
    QVERIFY2(identify.finished && identify.exitCode == 0, identify.err.constData());
    const QString described = QString::fromLocal8Bit(identify.out).trimmed();
    QVERIFY2(described.startsWith(QLatin1String("BMP")), qPrintable(described));
    QVERIFY2(described.endsWith(QLatin1String(" 659 127")), qPrintable(described));

    const CommandResult converted = program_.X().Run(
        QStringLiteral("convert"), {QStringLiteral("bmp:") + path, QStringLiteral("png:-")});
    QVERIFY2(converted.finished && converted.exitCode == 0, converted.err.constData());
    const QImage saved =
        QImage::fromData(converted.out, "PNG").convertToFormat(QImage::Format_RGB32);
    QVERIFY2(SamePixels(saved, shown),
             qPrintable(QStringLiteral("saved pixels differ from the screen: ") +
                        PixelDifference(saved, shown, QStringLiteral("saved"))));
}

bool EndToEndSaveTest::WaitForQuestion() {
    // The question carries the dialog's title: two windows of that name show.
    // A key pressed before it has the keyboard focus would go to the dialog instead.
    const XvfbSession& x = program_.X();
    for (int i = 0; i < 80; ++i) {
        const QStringList windows = x.VisibleWindowsByName(kDialogTitle);
        const QString focused = x.FocusedWindow();
        if (windows.size() == 2 && windows.contains(focused) && focused != dialog_) {
            QTest::qWait(200);
            return true;
        }
        QTest::qWait(100);
    }
    return false;
}

void EndToEndSaveTest::savedFileHoldsWhatTheScreenShowed_data() {
    QTest::addColumn<Radio>("radio");
    QTest::addColumn<QString>("term");
    QTest::addColumn<QString>("typedName");
    QTest::addColumn<QString>("savedName");

    QTest::newRow("name ending in .jpg holds BMP bytes") << Radio::Keep << "lorvane"
                                                         << "strip.jpg"
                                                         << "strip.jpg";
    QTest::newRow("name ending in .bmp, google strip") << Radio::Google << "Quillfen"
                                                       << "strip.bmp"
                                                       << "strip.bmp";
    QTest::newRow("name without extension gets .jpg") << Radio::Keep << "夸克"
                                                      << "strip"
                                                      << "strip.jpg";
    QTest::newRow("chinese name, baidu strip") << Radio::Baidu << "夸克 lorvane"
                                               << "百度截图"
                                               << "百度截图.jpg";
}

void EndToEndSaveTest::savedFileHoldsWhatTheScreenShowed() {
    QFETCH(Radio, radio);
    QFETCH(QString, term);
    QFETCH(QString, typedName);
    QFETCH(QString, savedName);

    if (radio != Radio::Keep) {
        QVERIFY(
            program_.ClickAt(radio == Radio::Baidu ? client::kBaiduRadio : client::kGoogleRadio));
        engine_ = radio == Radio::Baidu ? EngineBaidu : EngineGoogle;
    }
    const QString folder = dir_.filePath(QString::fromLatin1(QTest::currentDataTag()));
    QVERIFY(QDir().mkpath(folder));

    // What the person sees just before the click.
    const QImage shown = ShowTerm(engine_, term);
    const QImage expected = ExpectedStrip(engine_, term, kWords);
    QVERIFY2(SamePixels(shown, expected),
             qPrintable(PixelDifference(shown, expected, QStringLiteral("before-save"))));

    const QString dialog = OpenSaveDialog();
    QVERIFY2(!dialog.isEmpty(), "no save dialog");
    QCOMPARE(program_.X().FocusedWindow(), dialog);
    ConfirmPath(QDir(folder).filePath(typedName));
    if (QTest::currentTestFailed())
        return;
    ExpectConfirmation(shown);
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

    const QImage firstShown = ShowTerm(engine_, QStringLiteral("first"));
    QVERIFY(!OpenSaveDialog().isEmpty());
    ConfirmPath(first);
    if (QTest::currentTestFailed())
        return;
    ExpectConfirmation(firstShown);
    if (QTest::currentTestFailed())
        return;
    const QByteArray firstBytes = Contents(first);
    QCOMPARE(firstBytes.size(), kBmpFileSize);

    // Esc with another name typed: the dialog closes, nothing is written, no box shows.
    QVERIFY(!OpenSaveDialog().isEmpty());
    QVERIFY(x.Key(QStringLiteral("ctrl+a")));
    QVERIFY(x.Type(cancelled));
    QVERIFY(x.Key(QStringLiteral("Escape")));
    QVERIFY2(x.WaitUntilNoVisibleWindow(kDialogTitle), "Esc did not close the dialog");
    QVERIFY2(
        x.FindVisibleWindowByName(kSavedTitle + QLatin1Char('|') + kFailedTitle, 1500).isEmpty(),
        "a box showed after cancelling");
    QCOMPARE(Entries(folder), QStringList{QStringLiteral("first.jpg")});
    QCOMPARE(Contents(first), firstBytes);

    // The next dialog opens with the last confirmed path, not the cancelled one: Return alone
    // asks about replacing first.jpg.
    const QImage secondShown = ShowTerm(engine_, QStringLiteral("second"));
    QVERIFY(!OpenSaveDialog().isEmpty());
    QVERIFY(x.Key(QStringLiteral("Return")));
    QVERIFY2(WaitForQuestion(), "no question about replacing the first file");
    QVERIFY(x.Key(QStringLiteral("alt+y")));
    ExpectConfirmation(secondShown);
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
    for (int i = 0; i < 50 && x.VisibleWindowsByName(kDialogTitle).size() != 1; ++i)
        QTest::qWait(100);
    QCOMPARE(x.VisibleWindowsByName(kDialogTitle).size(), 1);
    QVERIFY2(x.FindVisibleWindowByName(kSavedTitle, 500).isEmpty(), "confirmed after No");
    QCOMPARE(Contents(path), old);

    // Asked again, yes replaces it whole.
    QVERIFY(x.Key(QStringLiteral("Return")));
    QVERIFY2(WaitForQuestion(), "no question the second time");
    QVERIFY(x.Key(QStringLiteral("alt+y")));
    ExpectConfirmation(shown);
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
    QVERIFY2(x.FindVisibleWindowByName(kSavedTitle, 1000).isEmpty(), "confirmed a failed write");
    QCOMPARE(program_.Process().state(), QProcess::Running);
}

QTEST_MAIN(EndToEndSaveTest)
#include "test_e2e_save.moc"
