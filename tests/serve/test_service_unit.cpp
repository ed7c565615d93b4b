// The package's systemd unit, as systemd itself judges it: `systemd-analyze security` rates
// its exposure at 2.0 or lower, and its limits are the ones systemd reads (no typo that it
// would ignore with a warning).
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

class TestServiceUnit : public QObject {
    Q_OBJECT
private slots:
    void exposureAtMostTwo();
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

QTEST_MAIN(TestServiceUnit)
#include "test_service_unit.moc"
