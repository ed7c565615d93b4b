// The program's command line as a person meets it: -h, --help and --version answer and end with 0,
// on a display (the window does not open) and without one; without a usable display the window
// program says in one line what it needs and ends with status 1, without Qt's abort.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "XvfbSession.h"
#include "app/CommandLine.h"
#include "app/DisplayCheck.h"

using namespace quillfen::testing;

Q_DECLARE_METATYPE(QProcessEnvironment)

namespace {

// The environment of a session with no display at all.
QProcessEnvironment WithoutDisplay() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name :
         {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_SESSION_TYPE", "XAUTHORITY"})
        env.remove(QString::fromLatin1(name));
    return env;
}

// An X display number that no server holds.
QString FreeDisplay() {
    int number = 700;
    while (QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(number)) ||
           QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(number)))
        ++number;
    return QStringLiteral(":%1").arg(number);
}

CommandResult RunProgram(const QProcessEnvironment& env, const QStringList& arguments) {
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(QUILLFEN_EXECUTABLE), arguments);
    CommandResult result;
    if (!process.waitForStarted(10000))
        return result;
    if (!process.waitForFinished(20000)) {
        process.kill();
        process.waitForFinished(2000);
        return result;
    }
    result.finished = process.exitStatus() == QProcess::NormalExit;
    result.exitCode = process.exitCode();
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

} // namespace

class EndToEndCommandLineTest : public QObject {
    Q_OBJECT
private slots:
    void helpAndVersionAnswer_data() {
        QTest::addColumn<bool>("onDisplay");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("expected");
        for (const bool onDisplay : {true, false}) {
            const char* where = onDisplay ? "on a display" : "without a display";
            QTest::addRow("--help, %s", where)
                << onDisplay << QStringList{"--help"} << quillfen::HelpText();
            QTest::addRow("-h, as quillfen-strip -h, %s", where)
                << onDisplay << QStringList{"-h"} << quillfen::HelpText();
            QTest::addRow("--version, %s", where)
                << onDisplay << QStringList{"--version"} << quillfen::VersionText();
            QTest::addRow("an ignored argument, then --version, %s", where)
                << onDisplay << QStringList{"--geometry=9x9", "--version"}
                << quillfen::VersionText();
        }
    }

    void helpAndVersionAnswer() {
        QFETCH(bool, onDisplay);
        QFETCH(QStringList, arguments);
        QFETCH(QString, expected);
        CommandResult result;
        XvfbSession x;
        if (onDisplay) {
            QVERIFY2(x.Start(), qPrintable(x.StartError()));
            // The window would keep the program running past the time: it must end by itself.
            result = x.Run(QStringLiteral(QUILLFEN_EXECUTABLE), arguments, 15000);
        } else {
            result = RunProgram(WithoutDisplay(), arguments);
        }
        QVERIFY2(result.finished, "did not end by itself");
        QCOMPARE(result.exitCode, 0);
        QCOMPARE(QString::fromUtf8(result.out), expected);
        QCOMPARE(QString::fromUtf8(result.err), QString());
    }

    void noDisplayIsOneLine_data() {
        QTest::addColumn<QProcessEnvironment>("env");
        QTest::newRow("neither DISPLAY nor WAYLAND_DISPLAY") << WithoutDisplay();
        QProcessEnvironment noServer = WithoutDisplay();
        noServer.insert(QStringLiteral("DISPLAY"), FreeDisplay());
        QTest::newRow("DISPLAY names a server that is not there") << noServer;
        // Without qt6-wayland Qt finds no plugin; with it, the plugin finds no compositor in the
        // session's runtime folder (which a session has: without one, libwayland would print a
        // line of its own).
        QProcessEnvironment wayland = WithoutDisplay();
        wayland.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland"));
        wayland.insert(QStringLiteral("WAYLAND_DISPLAY"), QStringLiteral("quillfen-test-none"));
        wayland.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime_.path());
        QTest::newRow("a Wayland session without its compositor") << wayland;
    }

    void noDisplayIsOneLine() {
        QFETCH(QProcessEnvironment, env);
        const CommandResult result = RunProgram(env, {});
        QVERIFY2(result.finished, "crashed or hung instead of ending with its message");
        QCOMPARE(result.exitCode, 1);
        QCOMPARE(QString::fromUtf8(result.err), quillfen::NoDisplayMessage() + QLatin1Char('\n'));
        QCOMPARE(result.out, QByteArray());
    }

private:
    QTemporaryDir runtime_; // 0700, as a session's runtime folder is
};

QTEST_GUILESS_MAIN(EndToEndCommandLineTest)
#include "test_e2e_command_line.moc"
