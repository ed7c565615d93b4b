// Saving with the real program under hostile conditions, as a person meets them: a file-size
// limit (ulimit -f) smaller than the picture, and a FIFO chosen as the file to replace. Either
// way the save-failure box shows, the program keeps running and nothing on disk changes.

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

#include "Files.h"
#include "RunningProgram.h"
#include "XvfbSession.h"

using namespace quillfen::testing;

namespace {

constexpr int kWindowWaitMs = 20000;
constexpr rlim_t kFileSizeLimit = 64 * 1024; // a quarter of the strip's BMP file
const QString kDialogTitle = QStringLiteral("^请选择图片保存位置$");
const QString kSavedTitle = QStringLiteral("^恭喜你！$");
const QString kFailedTitle = QStringLiteral("^错误$");

QStringList Entries(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::System | QDir::Hidden |
                                  QDir::NoDotAndDotDot);
}

// Whether the program still runs; its end is noticed here, not only in an event loop.
bool StillRunning(QProcess& program) {
    return !program.waitForFinished(50) && program.state() == QProcess::Running;
}

// Where the program stands, and why it is gone when it is.
QString Describe(QProcess& program) {
    if (StillRunning(program))
        return QStringLiteral("running");
    return QStringLiteral("ended (%1, status %2)")
        .arg(program.exitStatus() == QProcess::CrashExit ? QStringLiteral("killed by a signal")
                                                         : QStringLiteral("exited"))
        .arg(program.exitCode());
}

} // namespace

class EndToEndHostileSaveTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void saveFails_data();
    void saveFails();

private:
    // Clicks 按钮1, types path into the dialog, confirms, and says yes to replacing the file.
    void SaveOver(const QString& path);

    XvfbSession x_;
    QProcess program_;
    QRect window_;
    QTemporaryDir dir_;
};

void EndToEndHostileSaveTest::initTestCase() {
    QVERIFY(dir_.isValid());
    QVERIFY2(x_.Start(), qPrintable(x_.StartError()));
    program_.setProcessEnvironment(x_.Environment());
    program_.setProcessChannelMode(QProcess::ForwardedChannels);
    // As `ulimit -f 64` in the shell that starts it; SIGXFSZ as a shell leaves it, whatever this
    // test process does with it.
    program_.setChildProcessModifier([] {
        std::signal(SIGXFSZ, SIG_DFL);
        const rlimit limit{kFileSizeLimit, kFileSizeLimit};
        setrlimit(RLIMIT_FSIZE, &limit);
    });
    program_.start(QStringLiteral(QUILLFEN_EXECUTABLE), {});
    QVERIFY2(program_.waitForStarted(kWindowWaitMs), qPrintable(program_.errorString()));
    const QString id = x_.FindVisibleWindowByName(kMainWindowTitle, kWindowWaitMs);
    QVERIFY2(!id.isEmpty(), "no main window");
    window_ = x_.WindowGeometry(id);
    QVERIFY(window_.isValid());
    // Shown is not yet painted: wait for the strip where the black root window was.
    const QRect panel = client::kPanel.translated(window_.topLeft());
    QDeadlineTimer painted(kWindowWaitMs);
    while (!painted.hasExpired()) {
        const QImage shot = x_.ScreenshotArea(panel);
        if (!shot.isNull() && shot.pixelColor(shot.width() / 2, shot.height() / 2) != Qt::black)
            break;
        QTest::qWait(50);
    }
    QVERIFY2(!painted.hasExpired(), "the strip was never painted");
}

void EndToEndHostileSaveTest::cleanupTestCase() {
    if (program_.state() != QProcess::NotRunning) {
        program_.terminate();
        if (!program_.waitForFinished(5000))
            program_.kill();
        program_.waitForFinished(2000);
    }
    x_.Stop();
}

void EndToEndHostileSaveTest::SaveOver(const QString& path) {
    QVERIFY(x_.Click(client::kSaveButton.translated(window_.topLeft()).center()));
    const QString dialog = x_.FindVisibleWindowByName(kDialogTitle, kWindowWaitMs);
    QVERIFY2(!dialog.isEmpty(), "no save dialog");
    // Typing goes where the keyboard focus is; let a slow build settle it in the name field.
    QDeadlineTimer focused(kWindowWaitMs);
    while (x_.FocusedWindow() != dialog && !focused.hasExpired())
        QTest::qWait(50);
    QCOMPARE(x_.FocusedWindow(), dialog);
    QTest::qWait(300);
    QVERIFY(x_.Key(QStringLiteral("ctrl+a")));
    QVERIFY(x_.Type(path));
    QVERIFY(x_.Key(QStringLiteral("Return")));

    // The question about replacing the file carries the dialog's title: two such windows, the
    // question with the keyboard focus.
    QDeadlineTimer asked(kWindowWaitMs);
    for (;;) {
        const QStringList windows = x_.VisibleWindowsByName(kDialogTitle);
        const QString now = x_.FocusedWindow();
        if (windows.size() == 2 && windows.contains(now) && now != dialog)
            break;
        QVERIFY2(!asked.hasExpired(), "no question about replacing the file");
        QTest::qWait(100);
    }
    QTest::qWait(200);
    QVERIFY(x_.Key(QStringLiteral("alt+y")));
}

void EndToEndHostileSaveTest::saveFails_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("file-size limit smaller than the picture") << QStringLiteral("size-limit");
    QTest::newRow("a FIFO as the file to replace") << QStringLiteral("fifo");
}

void EndToEndHostileSaveTest::saveFails() {
    QFETCH(QString, kind);
    QVERIFY2(StillRunning(program_), qPrintable(Describe(program_)));
    const QString folder = dir_.filePath(kind);
    QVERIFY(QDir().mkpath(folder));
    QString path;
    QByteArray old;
    if (kind == QLatin1String("size-limit")) {
        // A BMP name: 251,514 bytes, well past the limit.
        path = folder + QStringLiteral("/strip.bmp");
        old = QByteArray(300000, 'o');
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(old) == old.size());
    } else {
        path = folder + QStringLiteral("/pipe.jpg");
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0644), 0);
    }

    SaveOver(path);
    if (QTest::currentTestFailed())
        return;

    const QString box = x_.FindVisibleWindowByName(kFailedTitle, kWindowWaitMs);
    QVERIFY2(!box.isEmpty(), qPrintable(QStringLiteral("no save-failure box; the program is ") +
                                        Describe(program_)));
    QVERIFY(x_.VisibleWindowsByName(kSavedTitle).isEmpty());
    QVERIFY2(StillRunning(program_), qPrintable(Describe(program_)));
    QVERIFY(x_.Key(QStringLiteral("Return")));
    QVERIFY2(x_.WaitUntilNoVisibleWindow(kFailedTitle), "Return did not close the box");

    // The program is still there with its window, and nothing on disk changed.
    QVERIFY2(StillRunning(program_), qPrintable(Describe(program_)));
    QVERIFY(!x_.FindVisibleWindowByName(kMainWindowTitle, 2000).isEmpty());
    QVERIFY2(x_.FindVisibleWindowByName(kSavedTitle, 500).isEmpty(), "a failed save confirmed");
    QCOMPARE(Entries(folder), QStringList{QFileInfo(path).fileName()});
    if (kind == QLatin1String("size-limit")) {
        QVERIFY2(ReadFile(path) == old, "the old file changed");
    } else {
        struct stat node {};
        QVERIFY(::lstat(QFile::encodeName(path).constData(), &node) == 0 && S_ISFIFO(node.st_mode));
    }
}

QTEST_MAIN(EndToEndHostileSaveTest)
#include "test_e2e_hostile_save.moc"
