// The README shows the nginx configuration that the nginx and browser tests run,
// deploy/nginx/quillfen.conf, line for line: what a reader copies is what is tested.

#include <QFile>
#include <QTest>

class TestDeployReadme : public QObject {
    Q_OBJECT
private slots:
    void readmeShowsTheTestedNginxFile();
};

namespace {

QByteArray ReadFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The indented block of the text that starts with the given line, without its indent.
QByteArray IndentedBlock(const QByteArray& text, const QByteArray& firstLine) {
    const QList<QByteArray> lines = text.split('\n');
    QByteArray block;
    bool inside = false;
    int blankRun = 0;
    for (const QByteArray& line : lines) {
        if (!inside) {
            inside = line == "    " + firstLine;
            if (!inside)
                continue;
        } else if (!line.isEmpty() && !line.startsWith("    ")) {
            break;
        }
        if (line.isEmpty()) {
            ++blankRun;
            continue;
        }
        block += QByteArray(blankRun, '\n') + line.mid(4) + '\n';
        blankRun = 0;
    }
    return block;
}

} // namespace

void TestDeployReadme::readmeShowsTheTestedNginxFile() {
    const QByteArray file =
        ReadFile(QStringLiteral(QUILLFEN_SOURCE_DIR "/deploy/nginx/quillfen.conf"));
    QVERIFY(!file.isEmpty());
    const QByteArray firstLine = file.left(file.indexOf('\n'));
    for (const char* readme : {"/README.md", "/deploy/README.md"}) {
        const QByteArray shown = IndentedBlock(
            ReadFile(QStringLiteral(QUILLFEN_SOURCE_DIR) + QLatin1String(readme)), firstLine);
        QVERIFY2(!shown.isEmpty(), readme);
        QCOMPARE(shown, file);
    }
}

QTEST_MAIN(TestDeployReadme)
#include "test_deploy_readme.moc"
