// The package's systemd unit, as systemd itself judges it: `systemd-analyze security` rates
// its exposure at 2.0 or lower, and its limits are the ones systemd reads (no typo that it
// would ignore with a warning). Its command line, as systemd expands it, starts the server
// with /etc/default/quillfen-serve and without it alike.
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>

#include "ServeSupport.h"

namespace {

// The words of a unit's line as systemd splits them: at blanks, outside double quotes.
QStringList UnitWords(const QString& line) {
    QStringList words;
    QString word;
    bool quoted = false, any = false;
    for (const QChar c : line) {
        if (c == QLatin1Char('"')) {
            quoted = !quoted, any = true;
        } else if (c.isSpace() && !quoted) {
            if (any)
                words << word;
            word.clear(), any = false;
        } else {
            word += c, any = true;
        }
    }
    if (any)
        words << word;
    return words;
}

// The arguments of the unit's ExecStart (after the program) as systemd makes them: its
// Environment= first, then the environment file where it exists, overriding them; a word
// "${NAME}" is the value as one argument (empty where unset), a word "$NAME" the value's words.
QStringList ExpandedCommand(const QString& unitPath, const QString& environmentFile) {
    QFile unit(unitPath);
    if (!unit.open(QIODevice::ReadOnly))
        return {};
    QMap<QString, QString> environment;
    QString exec;
    for (const QString& line : QString::fromUtf8(unit.readAll()).split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String("Environment=")))
            for (const QString& assignment : UnitWords(line.mid(12)))
                environment[assignment.section(QLatin1Char('='), 0, 0)] =
                    assignment.section(QLatin1Char('='), 1);
        else if (line.startsWith(QLatin1String("ExecStart=")))
            exec = line.mid(10);
    }
    QFile file(environmentFile);
    if (file.open(QIODevice::ReadOnly)) {
        for (QString line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
            line = line.trimmed();
            if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
                continue;
            QString value = line.section(QLatin1Char('='), 1);
            if (value.size() >= 2 && value.startsWith(QLatin1Char('"')) &&
                value.endsWith(QLatin1Char('"')))
                value = value.mid(1, value.size() - 2);
            environment[line.section(QLatin1Char('='), 0, 0)] = value;
        }
    }
    QStringList arguments;
    static const QRegularExpression braced(QStringLiteral("\\$\\{(\\w+)\\}"));
    const QStringList words = UnitWords(exec);
    for (qsizetype i = 1; i < words.size(); ++i) {
        QString word = words[i];
        if (word.startsWith(QLatin1Char('$')) && !word.startsWith(QLatin1String("${"))) {
            arguments << UnitWords(environment.value(word.mid(1)));
            continue;
        }
        for (QRegularExpressionMatch m = braced.match(word); m.hasMatch(); m = braced.match(word))
            word.replace(m.capturedStart(), m.capturedLength(), environment.value(m.captured(1)));
        arguments << word;
    }
    return arguments;
}

} // namespace

class TestServiceUnit : public QObject {
    Q_OBJECT
private slots:
    void exposureAtMostTwo();
    void startsWithAndWithoutItsEnvironmentFile_data();
    void startsWithAndWithoutItsEnvironmentFile();
};

void TestServiceUnit::exposureAtMostTwo() {
    if (QStandardPaths::findExecutable(QStringLiteral("systemd-analyze")).isEmpty())
        QSKIP("no systemd-analyze");
    // The unit's name is the program's, as debian/rules installs it.
    QTemporaryDir dir;
    const QString unit = dir.filePath(QStringLiteral("quillfen-serve.service"));
    QVERIFY(QFile::copy(
        QStringLiteral(QUILLFEN_SOURCE_DIR "/debian/quillfen-server.quillfen-serve.service"),
        unit));
    QProcess analyze;
    analyze.start(QStringLiteral("systemd-analyze"),
                  {QStringLiteral("security"), QStringLiteral("--offline=yes"), unit});
    QVERIFY(analyze.waitForFinished(60000));
    const QString out = QString::fromUtf8(analyze.readAllStandardOutput());
    const QString errors = QString::fromUtf8(analyze.readAllStandardError());
    static const QRegularExpression overall(
        QStringLiteral("Overall exposure level for quillfen-serve\\.service: ([0-9.]+)"));
    const QRegularExpressionMatch match = overall.match(out);
    QVERIFY2(match.hasMatch(), qPrintable(out + errors));
    qInfo("systemd-analyze security: %s", qPrintable(match.captured(1)));
    QVERIFY(match.captured(1).toDouble() <= 2.0);
    // A setting systemd does not know, or a value it cannot parse, is only a warning there,
    // naming the unit's line.
    static const QRegularExpression warning(QStringLiteral("quillfen-serve\\.service:\\d+:"));
    QVERIFY2(!warning.match(errors).hasMatch(), qPrintable(errors));
}

void TestServiceUnit::startsWithAndWithoutItsEnvironmentFile_data() {
    QTest::addColumn<QString>("environmentFile");
    QTest::newRow("/etc/default/quillfen-serve as packaged")
        << QStringLiteral(QUILLFEN_SOURCE_DIR "/debian/default/quillfen-serve");
    QTest::newRow("the file removed: the unit's own defaults")
        << QStringLiteral(QUILLFEN_SOURCE_DIR "/debian/default/no-such-file");
}

// The unit marks the file optional ("EnvironmentFile=-"): without it the same command line is
// made, and the server starts on it. Only the address is the test's own, as no test may take
// the packaged port.
void TestServiceUnit::startsWithAndWithoutItsEnvironmentFile() {
    QFETCH(QString, environmentFile);
    const QString unit =
        QStringLiteral(QUILLFEN_SOURCE_DIR "/debian/quillfen-server.quillfen-serve.service");
    const QStringList packaged =
        ExpandedCommand(unit, QStringLiteral(QUILLFEN_SOURCE_DIR "/debian/default/quillfen-serve"));
    QStringList arguments = ExpandedCommand(unit, environmentFile);
    QCOMPARE(arguments, packaged);
    const qsizetype listen = arguments.indexOf(QStringLiteral("--listen"));
    QVERIFY2(listen >= 0 && listen + 1 < arguments.size(), qPrintable(arguments.join(' ')));
    QCOMPARE(arguments[listen + 1], QStringLiteral("127.0.0.1:8080"));
    arguments.remove(listen, 2);
    quillfen::testing::RunningServer server;
    QVERIFY2(server.Start(arguments), qPrintable(arguments.join(' ') + '\n' + server.Log()));
    QCOMPARE(server.Stop(SIGTERM, 20000), 0);
}

QTEST_MAIN(TestServiceUnit)
#include "test_service_unit.moc"
