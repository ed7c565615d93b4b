// Saving with the real program under hostile conditions, as a person meets them: a file-size
// limit (ulimit -f) smaller than the picture, and a FIFO chosen as the file to replace. Either
// way the save-failure box shows, the program keeps running and nothing on disk changes.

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

using namespace quillfen::testing;

namespace {

constexpr int kWindowWaitMs = 20000;
constexpr rlim_t kFileSizeLimit = 64 * 1024; // a quarter of the strip's BMP file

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
    void saveFails_data();
    void saveFails();

private:
    // Clicks 按钮1, types path into the dialog, confirms, and says yes to replacing the file.
    void SaveOver(const QString& path);

    RunningProgram program_;
    QTemporaryDir dir_;
};

void EndToEndHostileSaveTest::initTestCase() {
    QVERIFY(dir_.isValid());
    // As `ulimit -f 64` in the shell that starts it; SIGXFSZ as a shell leaves it, whatever this
    // test process does with it.
    QVERIFY2(program_.Start([] {
        std::signal(SIGXFSZ, SIG_DFL);
        const rlimit limit{kFileSizeLimit, kFileSizeLimit};
        setrlimit(RLIMIT_FSIZE, &limit);
    }),
             qPrintable(program_.Error()));
}

void EndToEndHostileSaveTest::SaveOver(const QString& path) {
    const XvfbSession& x = program_.X();
    const QString dialog = program_.OpenSaveDialog();
    QVERIFY2(!dialog.isEmpty(), "no save dialog with the keyboard focus");
    QVERIFY(x.Key(QStringLiteral("ctrl+a")));
    QVERIFY(x.Type(path));
    QVERIFY(x.Key(QStringLiteral("Return")));
    QVERIFY2(program_.WaitForReplaceQuestion(dialog), "no question about replacing the file");
    QVERIFY(x.Key(QStringLiteral("alt+y")));
}

void EndToEndHostileSaveTest::saveFails_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("file-size limit smaller than the picture") << QStringLiteral("size-limit");
    QTest::newRow("a FIFO as the file to replace") << QStringLiteral("fifo");
}

void EndToEndHostileSaveTest::saveFails() {
    QFETCH(QString, kind);
    QVERIFY2(StillRunning(program_.Process()), qPrintable(Describe(program_.Process())));
    const QString folder = dir_.filePath(kind);
    QVERIFY(QDir().mkpath(folder));
    QString path;
    QByteArray old;
    if (kind == QLatin1String("size-limit")) {
        // A BMP name: 251,514 bytes, well past the limit.
        path = folder + QStringLiteral("/strip.bmp");
        old = QByteArray(300000, 'o');
        QVERIFY(WriteAll(path, old));
    } else {
        path = folder + QStringLiteral("/pipe.jpg");
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0644), 0);
    }

    SaveOver(path);
    if (QTest::currentTestFailed())
        return;

    const QString box = program_.X().FindVisibleWindowByName(kFailedTitle, kWindowWaitMs);
    QVERIFY2(!box.isEmpty(), qPrintable(QStringLiteral("no save-failure box; the program is ") +
                                        Describe(program_.Process())));
    QVERIFY(program_.X().VisibleWindowsByName(kSavedTitle).isEmpty());
    QVERIFY2(StillRunning(program_.Process()), qPrintable(Describe(program_.Process())));
    QVERIFY(program_.X().Key(QStringLiteral("Return")));
    QVERIFY2(program_.X().WaitUntilNoVisibleWindow(kFailedTitle), "Return did not close the box");

    // The program is still there with its window, and nothing on disk changed.
    QVERIFY2(StillRunning(program_.Process()), qPrintable(Describe(program_.Process())));
    QVERIFY(!program_.X().FindVisibleWindowByName(kMainWindowTitle, 2000).isEmpty());
    QVERIFY2(program_.X().FindVisibleWindowByName(kSavedTitle, 500).isEmpty(),
             "a failed save confirmed");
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
