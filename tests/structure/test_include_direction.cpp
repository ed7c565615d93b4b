// The program's folders depend on each other one way: core <- strip <- export <- app and cli.
// This reads the #include lines of every file in them, so the rule holds however the code
// grows. core/ uses QtCore alone, so the shared basics stay free of pictures and windows.

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTest>

namespace {

// What each folder of the program may include, besides the system's and Qt's headers.
const QHash<QString, QStringList>& AllowedFolders() {
    static const QHash<QString, QStringList> allowed{
        {QStringLiteral("core"), {QStringLiteral("core")}},
        {QStringLiteral("assets"), {QStringLiteral("core"), QStringLiteral("assets")}},
        {QStringLiteral("strip"), {QStringLiteral("core"), QStringLiteral("strip")}},
        {QStringLiteral("export"),
         {QStringLiteral("core"), QStringLiteral("strip"), QStringLiteral("export")}},
        {QStringLiteral("app"),
         {QStringLiteral("core"), QStringLiteral("strip"), QStringLiteral("export"),
          QStringLiteral("assets"), QStringLiteral("app")}},
        {QStringLiteral("cli"),
         {QStringLiteral("core"), QStringLiteral("strip"), QStringLiteral("export"),
          QStringLiteral("cli")}},
    };
    return allowed;
}

struct Include {
    int line;
    QString path;
    bool quoted; // "..." rather than <...>
};

QList<Include> IncludesOf(const QByteArray& source) {
    static const QRegularExpression pattern(QStringLiteral(R"(^\s*#\s*include\s*([<"])([^>"]+)[>"])"));
    QList<Include> includes;
    const QList<QByteArray> lines = source.split('\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QRegularExpressionMatch match = pattern.match(QString::fromUtf8(lines[i]));
        if (match.hasMatch())
            includes.append({static_cast<int>(i + 1), match.captured(2),
                             match.captured(1) == QLatin1String("\"")});
    }
    return includes;
}

// The breaches of the rule in one file of folder, one line each; empty when it keeps the rule.
// A quoted include names a file of the program by its folder; an angle-bracket Qt header in
// core/ must be one of QtCore's.
QStringList Breaches(const QString& folder, const QByteArray& source, const QDir& qtCore) {
    QStringList breaches;
    const QStringList allowed = AllowedFolders().value(folder);
    for (const Include& include : IncludesOf(source)) {
        if (include.quoted) {
            const QString target = include.path.section(QLatin1Char('/'), 0, 0);
            const bool programFolder = AllowedFolders().contains(target);
            if (programFolder && !allowed.contains(target))
                breaches << QStringLiteral("line %1: %2/ includes %3")
                                .arg(include.line)
                                .arg(folder, include.path);
            if (!programFolder && !include.path.contains(QLatin1Char('/')) &&
                folder != QLatin1String("assets"))
                breaches << QStringLiteral("line %1: \"%2\" does not name its folder")
                                .arg(include.line)
                                .arg(include.path);
        } else if (folder == QLatin1String("core") && include.path.startsWith(QLatin1Char('Q')) &&
                   !qtCore.exists(include.path)) {
            breaches << QStringLiteral("line %1: core/ includes <%2>, which is not QtCore's")
                            .arg(include.line)
                            .arg(include.path);
        }
    }
    return breaches;
}

} // namespace

class TestIncludeDirection : public QObject {
    Q_OBJECT
private slots:
    void checkerFindsBreaches_data();
    void checkerFindsBreaches();
    void everyFileKeepsTheDirection_data();
    void everyFileKeepsTheDirection();
};

void TestIncludeDirection::checkerFindsBreaches_data() {
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QByteArray>("source");
    QTest::addColumn<int>("breaches");
    QTest::newRow("strip including app") << "strip" << QByteArray("#include \"app/MainWindow.h\"\n") << 1;
    QTest::newRow("export including app, spaced") << "export" << QByteArray("  #  include \"app/X.h\"\n") << 1;
    QTest::newRow("core including strip") << "core" << QByteArray("#include <QString>\n#include \"strip/DrawSurface.h\"\n") << 1;
    QTest::newRow("core including QtGui") << "core" << QByteArray("#include <QImage>\n") << 1;
    QTest::newRow("core including QtCore") << "core" << QByteArray("#include <QString>\n#include <vector>\n") << 0;
    QTest::newRow("strip including core and strip") << "strip" << QByteArray("#include \"core/Text.h\"\n#include \"strip/LogFont.h\"\n") << 0;
    QTest::newRow("cli including app") << "cli" << QByteArray("#include \"app/Lifecycle.h\"\n") << 1;
    QTest::newRow("app including cli") << "app" << QByteArray("#include \"cli/Options.h\"\n") << 1;
    QTest::newRow("app including everything below") << "app" << QByteArray("#include \"app/SaveFlow.h\"\n#include \"assets/ProgramIcon.h\"\n") << 0;
    QTest::newRow("a bare quoted name") << "strip" << QByteArray("#include \"DrawSurface.h\"\n") << 1;
    QTest::newRow("commented out") << "strip" << QByteArray("// #include \"app/MainWindow.h\"\n") << 0;
}

void TestIncludeDirection::checkerFindsBreaches() {
    QFETCH(QString, folder);
    QFETCH(QByteArray, source);
    QFETCH(int, breaches);
    const QStringList found = Breaches(folder, source, QDir(QStringLiteral(QUILLFEN_QTCORE_DIR)));
    QVERIFY2(found.size() == breaches, qPrintable(found.join(QLatin1Char('\n'))));
}

void TestIncludeDirection::everyFileKeepsTheDirection_data() {
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("path");
    const QDir source(QStringLiteral(QUILLFEN_SOURCE_DIR));
    int files = 0;
    for (auto it = AllowedFolders().cbegin(); it != AllowedFolders().cend(); ++it) {
        QDirIterator walk(source.filePath(it.key()), {QStringLiteral("*.h"), QStringLiteral("*.cpp")},
                          QDir::Files, QDirIterator::Subdirectories);
        while (walk.hasNext()) {
            const QString path = walk.next();
            QTest::newRow(qPrintable(source.relativeFilePath(path))) << it.key() << path;
            ++files;
        }
    }
    // The walk itself must have found the program, or every row would pass unseen.
    QVERIFY2(files > 20, "the source folders were not found");
}

void TestIncludeDirection::everyFileKeepsTheDirection() {
    QFETCH(QString, folder);
    QFETCH(QString, path);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QStringList found = Breaches(folder, file.readAll(), QDir(QStringLiteral(QUILLFEN_QTCORE_DIR)));
    QVERIFY2(found.isEmpty(), qPrintable(found.join(QLatin1Char('\n'))));
}

QTEST_GUILESS_MAIN(TestIncludeDirection)
#include "test_include_direction.moc"
