// The desktop entry and the AppStream metadata pass their validators, agree with each other and
// with the build, and `cmake --install` puts them and the icons where desktops look for them.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QtTest>

#include "Files.h"

using quillfen::testing::ReadFile;

namespace {

const QString kAssets = QStringLiteral(QUILLFEN_SOURCE_DIR "/assets/");
const QString kDesktopFile = QStringLiteral("quillfen.desktop");
const QString kMetainfoFile = QStringLiteral("io.github.quillfen.Quillfen.metainfo.xml");

// The keys of the [Desktop Entry] group, localised keys included under their full names.
QHash<QString, QString> DesktopEntry(const QString& path) {
    QHash<QString, QString> keys;
    bool inEntry = false;
    for (const QByteArray& raw : ReadFile(path).split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            // Any other group header switches collecting off again, so a key of the same name in a
            // later group cannot overwrite the entry's own.
            inEntry = line == QStringLiteral("[Desktop Entry]");
            continue;
        }
        // The first '=' splits the line, so a value may hold more of them: "Exec=a --b=c" gives
        // the key "Exec" and the value "a --b=c".
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (inEntry && eq > 0)
            keys.insert(line.left(eq).trimmed(), line.mid(eq + 1).trimmed());
    }
    return keys;
}

// A field stays empty when its element is absent; releases keeps document order, which the version
// check relies on.
struct Metainfo {
    QString launchable;
    QString binary;
    QStringList releases;
    QString metadataLicense; // SPDX names
    QString projectLicense;
};

Metainfo ReadMetainfo(const QString& path) {
    Metainfo info;
    QXmlStreamReader xml(ReadFile(path));
    // readNextStartElement() also returns false at a closing tag, so atEnd() decides whether to go
    // on. That carries the walk out of one nested element and into the next, at any depth; a parse
    // error ends it with what was read so far.
    while (xml.readNextStartElement() || !xml.atEnd()) {
        if (!xml.isStartElement())
            continue;
        if (xml.name() == QStringLiteral("launchable"))
            info.launchable = xml.readElementText();
        else if (xml.name() == QStringLiteral("binary"))
            info.binary = xml.readElementText();
        else if (xml.name() == QStringLiteral("metadata_license"))
            info.metadataLicense = xml.readElementText();
        else if (xml.name() == QStringLiteral("project_license"))
            info.projectLicense = xml.readElementText();
        else if (xml.name() == QStringLiteral("release"))
            info.releases.append(xml.attributes().value(QStringLiteral("version")).toString());
    }
    return info;
}

// An exitCode of -1 means the program did not start, crashed or ran out of time.
struct Run {
    int exitCode = -1;
    QString output;
};

Run RunTool(const QString& program, const QStringList& arguments) {
    QProcess process;
    // Errors and warnings land in the same output, so failure messages show them and the
    // empty-output check in validators() covers them.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    Run run;
    if (process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit)
        run.exitCode = process.exitCode();
    run.output = QString::fromLocal8Bit(process.readAll());
    return run;
}

// The licence that debian/copyright gives a file of the tree, in SPDX's name: the last stanza
// whose Files patterns match it holds, as the machine-readable format says; its "Expat" is
// SPDX's "MIT".
QString CopyrightLicence(const QString& path) {
    QString licence;
    QStringList patterns;
    for (const QByteArray& raw :
         ReadFile(QStringLiteral(QUILLFEN_SOURCE_DIR "/debian/copyright")).split('\n')) {
        const QString line = QString::fromUtf8(raw);
        // Only a stanza with a Files line sets patterns, so a License line standing alone is
        // passed over.
        if (line.startsWith(QLatin1String("Files:"))) {
            patterns = line.mid(6).simplified().split(QLatin1Char(' '));
        } else if (line.startsWith(QLatin1String("License:")) && !patterns.isEmpty()) {
            for (const QString& pattern : patterns) {
                // "*" and "?" match "/" too in this format.
                QString expression = QRegularExpression::escape(pattern);
                expression.replace(QLatin1String("\\*"), QLatin1String(".*"))
                    .replace(QLatin1String("\\?"), QLatin1String("."));
                const QRegularExpression files(QRegularExpression::anchoredPattern(expression));
                if (files.match(path).hasMatch())
                    licence = line.mid(8).trimmed();
            }
            patterns.clear();
        } else if (line.trimmed().isEmpty()) {
            // A blank line ends the stanza, so its patterns cannot claim the next stanza's
            // licence.
            patterns.clear();
        }
    }
    return licence == QLatin1String("Expat") ? QStringLiteral("MIT") : licence;
}

// The built executable's file name without its folder, the one name that Exec, Icon, the
// metainfo's binary and the installed program must share.
QString ProgramName() {
    return QFileInfo(QStringLiteral(QUILLFEN_EXECUTABLE)).fileName();
}

} // namespace

class TestDesktopIntegration : public QObject {
    Q_OBJECT

private slots:
    void validators_data() {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("desktop entry, desktop-file-validate")
            << QStringLiteral("desktop-file-validate") << QStringList{kAssets + kDesktopFile};
        QTest::newRow("metainfo, appstreamcli validate")
            << QStringLiteral("appstreamcli")
            << QStringList{QStringLiteral("validate"), QStringLiteral("--no-net"),
                           kAssets + kMetainfoFile};
    }

    // Both validators come with tools/install-deps.sh; warnings count as failures here.
    void validators() {
        QFETCH(QString, tool);
        QFETCH(QStringList, arguments);
        const QString path = QStandardPaths::findExecutable(tool);
        // A missing tool fails the test rather than skipping it.
        QVERIFY2(!path.isEmpty(),
                 qPrintable(tool + " is not installed; run tools/install-deps.sh"));
        const Run run = RunTool(path, arguments);
        QVERIFY2(run.exitCode == 0, qPrintable(run.output));
        // Exit status 0 is not enough for this tool, which can print warnings and still succeed.
        // appstreamcli reports on success too, so its output is not held to be empty.
        if (tool == QStringLiteral("desktop-file-validate"))
            QVERIFY2(run.output.trimmed().isEmpty(), qPrintable(run.output));
    }

    void entriesAgreeWithTheBuild() {
        const QHash<QString, QString> entry = DesktopEntry(kAssets + kDesktopFile);
        // The whole value is compared, so adding an argument or a field code such as %U to Exec
        // fails here.
        QCOMPARE(entry.value(QStringLiteral("Exec")), ProgramName());
        QCOMPARE(entry.value(QStringLiteral("Icon")), ProgramName());
        QCOMPARE(entry.value(QStringLiteral("X-Quillfen-Version")),
                 QStringLiteral(QUILLFEN_VERSION));

        const Metainfo info = ReadMetainfo(kAssets + kMetainfoFile);
        QCOMPARE(info.launchable, kDesktopFile);
        QCOMPARE(info.binary, ProgramName());
        QVERIFY2(!info.releases.isEmpty(), "no release in the metainfo");
        // The newest release has to come first in the metainfo: a version bump needs a new entry
        // above the others.
        QCOMPARE(info.releases.first(), QStringLiteral(QUILLFEN_VERSION));
    }

    // What the metainfo says of its own licence and the program's is what the package's
    // copyright file says of those files.
    void licencesAgreeWithTheCopyrightFile() {
        const Metainfo info = ReadMetainfo(kAssets + kMetainfoFile);
        // The patterns are relative to the root of the tree, hence "assets/" here and not the
        // absolute kAssets.
        QCOMPARE(info.metadataLicense, CopyrightLicence(QStringLiteral("assets/") + kMetainfoFile));
        QCOMPARE(info.projectLicense, CopyrightLicence(QStringLiteral("app/main.cpp")));
    }

    void installedWhereDesktopsLook() {
        // Removed with its contents when the slot returns, also after a failed check.
        QTemporaryDir prefix;
        QVERIFY(prefix.isValid());
        const Run run = RunTool(QStringLiteral(QUILLFEN_CMAKE_COMMAND),
                                {QStringLiteral("--install"), QStringLiteral(QUILLFEN_BINARY_DIR),
                                 QStringLiteral("--prefix"), prefix.path()});
        QVERIFY2(run.exitCode == 0, qPrintable(run.output));

        const QDir root(prefix.path());
        QVERIFY2(QFileInfo(root.filePath(QStringLiteral("bin/") + ProgramName())).isExecutable(),
                 "the program is not installed in bin/");
        // Installed path under the prefix, mapped to its source under assets/.
        QHash<QString, QString> expected = {
            {QStringLiteral("share/applications/") + kDesktopFile, kDesktopFile},
            {QStringLiteral("share/metainfo/") + kMetainfoFile, kMetainfoFile},
        };
        const QString icon = DesktopEntry(kAssets + kDesktopFile).value(QStringLiteral("Icon"));
        // arg() fills both places of %1: 48 gives hicolor/48x48/apps/, compared with
        // icons/quillfen-48.png. The installed name follows the Icon key, since desktops look the
        // icon up by it.
        for (int size : {256, 48, 32, 24, 16})
            expected.insert(
                QStringLiteral("share/icons/hicolor/%1x%1/apps/%2.png").arg(size).arg(icon),
                QStringLiteral("icons/quillfen-%1.png").arg(size));
        for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
            const QByteArray installed = ReadFile(root.filePath(it.key()));
            // Checked before the comparison, as two empty reads would count as equal.
            QVERIFY2(!installed.isEmpty(), qPrintable(it.key() + " was not installed"));
            QVERIFY2(installed == ReadFile(kAssets + it.value()),
                     qPrintable(it.key() + " differs from assets/" + it.value()));
        }
    }
};

QTEST_GUILESS_MAIN(TestDesktopIntegration)
#include "test_desktop_integration.moc"
