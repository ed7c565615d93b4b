// The program's folders depend on each other one way: core <- strip <- export <- app, cli and
// serve. The build enforces it by linking (each layer links only those below it); this reads
// the #include lines of every file as well, so that a breach is named where it is written, and
// it keeps each layer to its own Qt modules.

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTest>

namespace {

struct Layer {
    QStringList folders;   // the program's folders it may include, its own among them
    QStringList qtModules; // the Qt modules whose headers it may include
};

// What each folder of the program may include. A new source folder must be added here.
const QHash<QString, Layer>& Layers() {
    static const QStringList core{QStringLiteral("QtCore")};
    static const QStringList gui{QStringLiteral("QtCore"), QStringLiteral("QtGui")};
    static const QStringList widgets{QStringLiteral("QtCore"), QStringLiteral("QtGui"),
                                     QStringLiteral("QtWidgets")};
    static const QHash<QString, Layer> layers{
        {QStringLiteral("core"), {{QStringLiteral("core")}, core}},
        {QStringLiteral("assets"), {{QStringLiteral("core"), QStringLiteral("assets")}, gui}},
        {QStringLiteral("strip"), {{QStringLiteral("core"), QStringLiteral("strip")}, gui}},
        {QStringLiteral("export"),
         {{QStringLiteral("core"), QStringLiteral("strip"), QStringLiteral("export")}, gui}},
        {QStringLiteral("app"),
         {{QStringLiteral("core"), QStringLiteral("strip"), QStringLiteral("export"),
           QStringLiteral("assets"), QStringLiteral("app")},
          widgets}},
        {QStringLiteral("cli"),
         {{QStringLiteral("core"), QStringLiteral("strip"), QStringLiteral("export"),
           QStringLiteral("cli")},
          gui}},
        {QStringLiteral("serve"),
         {{QStringLiteral("core"), QStringLiteral("strip"), QStringLiteral("export"),
           QStringLiteral("serve")},
          gui}},
    };
    return layers;
}

// Folders of the tree that are not layers of the program: they may include what they need.
const QStringList& OutsideFolders() {
    static const QStringList outside{QStringLiteral("tests"), QStringLiteral("tools"),
                                     QStringLiteral("bench"), QStringLiteral("fuzz"),
                                     QStringLiteral("build"), QStringLiteral("debian"),
                                     QStringLiteral("docs")};
    return outside;
}

struct Include {
    int line;
    QString path;
    bool quoted; // "..." rather than <...>
};

QList<Include> IncludesOf(const QByteArray& source) {
    static const QRegularExpression pattern(
        QStringLiteral(R"(^\s*#\s*include\s*([<"])([^>"]+)[>"])"));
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

// Every header of every installed Qt module, by its name in lower case, and the module it is
// in: <qwidget.h>, <QWidget> and <QtWidgets/QWidget> all name QtWidgets.
class QtHeaders {
public:
    explicit QtHeaders(const QDir& root) {
        for (const QString& module : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            if (!module.startsWith(QLatin1String("Qt")))
                continue;
            modules_.insert(module.toLower(), module);
            for (const QString& header : QDir(root.filePath(module)).entryList(QDir::Files))
                byName_.insert(header.toLower(), module);
        }
    }

    // The module of an angle-bracket include, or empty when it is not Qt's.
    QString ModuleOf(const QString& path) const {
        const QString lower = path.toLower();
        const QString first = lower.section(QLatin1Char('/'), 0, 0);
        if (lower.contains(QLatin1Char('/')))
            return modules_.value(first);
        if (modules_.contains(lower)) // a whole module, <QtWidgets>
            return modules_.value(lower);
        return byName_.value(lower);
    }

    bool Empty() const { return byName_.isEmpty(); }

private:
    QHash<QString, QString> modules_; // qtwidgets -> QtWidgets
    QHash<QString, QString> byName_;  // qwidget.h -> QtWidgets
};

// The breaches of the rule in one file of folder, one line each; empty when it keeps the rule.
// A program's file names another by its folder, in quotes; a Qt header must be one of the
// layer's modules.
QStringList Breaches(const QString& folder, const QByteArray& source, const QtHeaders& qt) {
    QStringList breaches;
    const Layer layer = Layers().value(folder);
    for (const Include& include : IncludesOf(source)) {
        const QString at = QStringLiteral("line %1: ").arg(include.line);
        if (include.path.contains(QLatin1String(".."))) {
            breaches << at + QStringLiteral("\"%1\" climbs out with ../").arg(include.path);
            continue;
        }
        const QString target = include.path.section(QLatin1Char('/'), 0, 0);
        const bool programFolder =
            include.path.contains(QLatin1Char('/')) && Layers().contains(target);
        if (programFolder && !include.quoted)
            breaches << at + QStringLiteral("<%1> is the program's own: include it in quotes")
                                 .arg(include.path);
        if (programFolder && !layer.folders.contains(target))
            breaches << at + QStringLiteral("%1/ includes %2").arg(folder, include.path);
        if (include.quoted && !programFolder && !include.path.contains(QLatin1Char('/')) &&
            folder != QLatin1String("assets"))
            breaches << at + QStringLiteral("\"%1\" does not name its folder").arg(include.path);
        if (!include.quoted && !programFolder) {
            const QString module = qt.ModuleOf(include.path);
            if (!module.isEmpty() && !layer.qtModules.contains(module))
                breaches << at + QStringLiteral("%1/ includes <%2>, which is %3's")
                                     .arg(folder, include.path, module);
        }
    }
    return breaches;
}

QDir SourceDir() {
    return QDir(QStringLiteral(QUILLFEN_SOURCE_DIR));
}

QtHeaders& InstalledQtHeaders() {
    static QtHeaders headers(QFileInfo(QStringLiteral(QUILLFEN_QTCORE_DIR)).dir());
    return headers;
}

// The tree's top folders that hold C++ sources.
QStringList SourceFolders(const QDir& root) {
    QStringList folders;
    for (const QString& name : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QDirIterator walk(root.filePath(name), {QStringLiteral("*.h"), QStringLiteral("*.cpp")},
                          QDir::Files, QDirIterator::Subdirectories);
        if (walk.hasNext())
            folders << name;
    }
    return folders;
}

} // namespace

class TestIncludeDirection : public QObject {
    Q_OBJECT
private slots:
    void checkerFindsBreaches_data();
    void checkerFindsBreaches();
    void everyFileKeepsTheDirection_data();
    void everyFileKeepsTheDirection();
    void everySourceFolderIsALayerOrOutside();
};

void TestIncludeDirection::checkerFindsBreaches_data() {
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QByteArray>("source");
    QTest::addColumn<int>("breaches");
    QTest::newRow("strip including app")
        << "strip" << QByteArray("#include \"app/MainWindow.h\"\n") << 1;
    QTest::newRow("export including app, spaced")
        << "export" << QByteArray("  #  include \"app/X.h\"\n") << 1;
    QTest::newRow("core including strip")
        << "core" << QByteArray("#include <QString>\n#include \"strip/DrawSurface.h\"\n") << 1;
    QTest::newRow("core including QtGui") << "core" << QByteArray("#include <QImage>\n") << 1;
    QTest::newRow("core including QtCore")
        << "core" << QByteArray("#include <QString>\n#include <vector>\n") << 0;
    QTest::newRow("strip including core and strip")
        << "strip" << QByteArray("#include \"core/Text.h\"\n#include \"strip/LogFont.h\"\n") << 0;
    QTest::newRow("cli including app")
        << "cli" << QByteArray("#include \"app/Lifecycle.h\"\n") << 1;
    QTest::newRow("app including cli") << "app" << QByteArray("#include \"cli/Options.h\"\n") << 1;
    QTest::newRow("app including everything below")
        << "app"
        << QByteArray("#include \"export/SaveFlow.h\"\n#include \"assets/ProgramIcon.h\"\n#include "
                      "<QWidget>\n")
        << 0;
    QTest::newRow("a bare quoted name")
        << "strip" << QByteArray("#include \"DrawSurface.h\"\n") << 1;
    QTest::newRow("commented out")
        << "strip" << QByteArray("// #include \"app/MainWindow.h\"\n") << 0;
    QTest::newRow("angle brackets around a layer above")
        << "strip" << QByteArray("#include <app/Lifecycle.h>\n") << 2;
    QTest::newRow("angle brackets around its own layer")
        << "strip" << QByteArray("#include <strip/DrawSurface.h>\n") << 1;
    QTest::newRow("climbing out with ../")
        << "strip" << QByteArray("#include \"../app/Lifecycle.h\"\n") << 1;
    QTest::newRow("climbing out of a subfolder")
        << "export" << QByteArray("#include \"export/../app/SaveFlow.h\"\n") << 1;
    QTest::newRow("strip including a QtWidgets class")
        << "strip" << QByteArray("#include <QWidget>\n") << 1;
    QTest::newRow("export including a lower-case QtWidgets header")
        << "export" << QByteArray("#include <qmessagebox.h>\n") << 1;
    QTest::newRow("strip including QtWidgets by its folder")
        << "strip" << QByteArray("#include <QtWidgets/QWidget>\n") << 1;
    QTest::newRow("export including QtWidgets whole, odd case")
        << "export" << QByteArray("#include <qtwidgets>\n") << 1;
    QTest::newRow("core including a lower-case QtGui header")
        << "core" << QByteArray("#include <qimage.h>\n") << 1;
    QTest::newRow("strip including QtGui in any spelling")
        << "strip"
        << QByteArray("#include <QImage>\n#include <qpainter.h>\n#include <QtGui/QFont>\n") << 0;
    QTest::newRow("cli including QtNetwork") << "cli" << QByteArray("#include <QTcpServer>\n") << 1;
    QTest::newRow("serve including cli")
        << "serve" << QByteArray("#include \"cli/StripJob.h\"\n") << 1;
    QTest::newRow("serve including app")
        << "serve" << QByteArray("#include \"app/SaveFlow.h\"\n") << 1;
    QTest::newRow("serve including QtWidgets")
        << "serve" << QByteArray("#include <QApplication>\n") << 1;
    QTest::newRow("serve including QtNetwork")
        << "serve" << QByteArray("#include <QtNetwork/QTcpServer>\n") << 1;
    QTest::newRow("cli including serve")
        << "cli" << QByteArray("#include \"serve/Responder.h\"\n") << 1;
    QTest::newRow("serve including what lies below, and Boost")
        << "serve"
        << QByteArray("#include \"export/RenderService.h\"\n#include "
                      "<boost/beast/http.hpp>\n#include <QImage>\n")
        << 0;
}

void TestIncludeDirection::checkerFindsBreaches() {
    QFETCH(QString, folder);
    QFETCH(QByteArray, source);
    QFETCH(int, breaches);
    QVERIFY(!InstalledQtHeaders().Empty());
    const QStringList found = Breaches(folder, source, InstalledQtHeaders());
    QVERIFY2(found.size() == breaches, qPrintable(found.join(QLatin1Char('\n'))));
}

void TestIncludeDirection::everyFileKeepsTheDirection_data() {
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("path");
    const QDir source = SourceDir();
    int files = 0;
    for (auto it = Layers().cbegin(); it != Layers().cend(); ++it) {
        QDirIterator walk(source.filePath(it.key()),
                          {QStringLiteral("*.h"), QStringLiteral("*.cpp")}, QDir::Files,
                          QDirIterator::Subdirectories);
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
    const QStringList found = Breaches(folder, file.readAll(), InstalledQtHeaders());
    QVERIFY2(found.isEmpty(), qPrintable(found.join(QLatin1Char('\n'))));
}

// A folder of sources that the table does not know would go unchecked.
void TestIncludeDirection::everySourceFolderIsALayerOrOutside() {
    QStringList unknown;
    for (const QString& folder : SourceFolders(SourceDir()))
        // obj-<triplet>/ is debhelper's build folder in a package build.
        if (!Layers().contains(folder) && !OutsideFolders().contains(folder) &&
            !folder.startsWith(QLatin1String("obj-")))
            unknown << folder;
    QVERIFY2(unknown.isEmpty(),
             qPrintable(QStringLiteral("not in the include table: ") + unknown.join(", ")));
}

QTEST_GUILESS_MAIN(TestIncludeDirection)
#include "test_include_direction.moc"
