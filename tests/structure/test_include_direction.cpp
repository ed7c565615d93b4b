// The program's folders depend on each other one way: core <- strip <- export <- app, cli and
// serve. The build reads every #include of the layers with quillfen_check_includes before it
// compiles them (cmake/Layers.cmake); these are the checker's own tests: the breaches it must
// find, and the build's run of it on a tree with a planted breach.

#include "IncludeRules.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace quillfen::includes;

namespace {

// The rule as the build gives it (CMakeLists.txt's quillfen_layer lines).
const Layers& TheLayers() {
    // Parsed once, on the first call, and shared by all rows after that.
    static const Layers layers = [] {
        Layers all;
        for (const char* rule :
             {"core=core:QtCore", "assets=core,assets:QtCore,QtGui",
              "strip=core,strip:QtCore,QtGui", "export=core,strip,export:QtCore,QtGui",
              "app=core,strip,export,assets,app:QtCore,QtGui,QtWidgets",
              "cli=core,strip,export,cli:QtCore,QtGui",
              "serve=core,strip,export,serve:QtCore,QtGui"}) {
            QString folder;
            Layer layer;
            // A rule that does not parse is left out here without a message; checkerFindsBreaches
            // notices it by expecting exactly 7 layers.
            if (ParseLayer(QString::fromLatin1(rule), &folder, &layer))
                all.insert(folder, layer);
        }
        return all;
    }();
    return layers;
}

QtHeaders& InstalledQtHeaders() {
    // The parent of the QtCore folder is what the checker gets, so that it can look up headers of
    // the other Qt modules beside it. Static, so the lookup object is built once for all rows.
    static QtHeaders headers(QFileInfo(QStringLiteral(QUILLFEN_QTCORE_DIR)).dir());
    return headers;
}

// Creates the missing parent folders first, so a test can plant a file at any depth of its empty
// tree. The size comparison catches a short write.
void WriteFile(const QString& path, const QByteArray& bytes) {
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

} // namespace

// Tests the checker at two levels. The first two tests call Breaches and ParseLayer in this
// process, on source text and rule lines held in tables; the last starts the built checker as a
// separate program on a temporary tree and judges it by exit status, error text and stamp file.
class TestIncludeDirection : public QObject {
    Q_OBJECT
private slots:
    void checkerFindsBreaches_data();
    void checkerFindsBreaches();
    void layerLinesParse_data();
    void layerLinesParse();
    void buildCheckFailsOnABreach_data();
    void buildCheckFailsOnABreach();
};

// Each row gives the folder a source is supposed to lie in, its text, and how many breaches must
// be reported. The rows with 0 matter as much as the others: they keep the checker from refusing
// permitted includes.
void TestIncludeDirection::checkerFindsBreaches_data() {
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QByteArray>("source");
    QTest::addColumn<int>("breaches");
    QTest::newRow("strip including app")
        << "strip" << QByteArray("#include \"app/MainWindow.h\"\n") << 1;
    // The preprocessor accepts blanks before and after the #, so the checker has to see through
    // them as well.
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
    // The header belongs to strip itself, yet the include counts as a breach because it does not
    // name its folder.
    QTest::newRow("a bare quoted name")
        << "strip" << QByteArray("#include \"DrawSurface.h\"\n") << 1;
    QTest::newRow("commented out")
        << "strip" << QByteArray("// #include \"app/MainWindow.h\"\n") << 0;
    // One include, two breaches. The next row shows that angle brackets around a program folder
    // cost one even for the layer's own header; the second comes from app not being in strip's
    // list.
    QTest::newRow("angle brackets around a layer above")
        << "strip" << QByteArray("#include <app/Lifecycle.h>\n") << 2;
    QTest::newRow("angle brackets around its own layer")
        << "strip" << QByteArray("#include <strip/DrawSurface.h>\n") << 1;
    QTest::newRow("climbing out with ../")
        << "strip" << QByteArray("#include \"../app/Lifecycle.h\"\n") << 1;
    // The path begins with a folder that export may use, so looking at the first part alone would
    // let it through; the ../ leads on into app.
    QTest::newRow("climbing out of a subfolder")
        << "export" << QByteArray("#include \"export/../app/SaveFlow.h\"\n") << 1;
    QTest::newRow("strip including a QtWidgets class")
        << "strip" << QByteArray("#include <QWidget>\n") << 1;
    // Nothing in this spelling names the module. The checker can only tell that it is QtWidgets by
    // looking the header up among the installed ones.
    QTest::newRow("export including a lower-case QtWidgets header")
        << "export" << QByteArray("#include <qmessagebox.h>\n") << 1;
    QTest::newRow("strip including QtWidgets by its folder")
        << "strip" << QByteArray("#include <QtWidgets/QWidget>\n") << 1;
    QTest::newRow("export including QtWidgets whole, odd case")
        << "export" << QByteArray("#include <qtwidgets>\n") << 1;
    QTest::newRow("core including a lower-case QtGui header")
        << "core" << QByteArray("#include <qimage.h>\n") << 1;
    // The counterpart of the breaches above: class name, lower-case file and module folder must
    // all be recognised as QtGui, which strip may use.
    QTest::newRow("strip including QtGui in any spelling")
        << "strip"
        << QByteArray("#include <QImage>\n#include <qpainter.h>\n#include <QtGui/QFont>\n") << 0;
    // No layer lists QtNetwork, so it is refused for every folder, serve included.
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
    // The rules speak of the program's folders and of Qt modules; a header of another library,
    // such as Boost, passes.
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
    QCOMPARE(TheLayers().size(), 7);
    // Without the installed headers a name such as QWidget could not be traced to its module, and
    // the Qt rows would say nothing about the rules.
    QVERIFY(!InstalledQtHeaders().Empty());
    const QStringList found = Breaches(TheLayers(), folder, source, InstalledQtHeaders());
    QVERIFY2(found.size() == breaches, qPrintable(found.join(QLatin1Char('\n'))));
}

void TestIncludeDirection::layerLinesParse_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("parses");
    QTest::addColumn<QStringList>("folders");
    QTest::addColumn<QStringList>("modules");
    // A rule reads folder=folders it may include:Qt modules it may include.
    QTest::newRow("a layer with layers below")
        << "export=core,strip,export:QtCore,QtGui" << true << QStringList{"core", "strip", "export"}
        << QStringList{"QtCore", "QtGui"};
    // The colon with nothing behind it is valid and gives an empty module list, not a list with
    // one empty name.
    QTest::newRow("no Qt module") << "core=core:" << true << QStringList{"core"} << QStringList{};
    // A layer has to list itself: its own includes are checked against the same list as all
    // others.
    QTest::newRow("its own folder missing")
        << "strip=core:QtCore" << false << QStringList{} << QStringList{};
    QTest::newRow("no folder list") << "strip" << false << QStringList{} << QStringList{};
    QTest::newRow("an empty folder in the list")
        << "strip=core,,strip:QtCore" << false << QStringList{} << QStringList{};
}

void TestIncludeDirection::layerLinesParse() {
    QFETCH(QString, line);
    QFETCH(bool, parses);
    QFETCH(QStringList, folders);
    QFETCH(QStringList, modules);
    QString folder;
    Layer layer;
    QCOMPARE(ParseLayer(line, &folder, &layer), parses);
    // For a refused line the outputs are not looked at; the empty lists in those rows are only
    // fillers.
    if (!parses)
        return;
    // The expected name is the part before the first =, so "export=core,strip,export:QtCore,QtGui"
    // must give "export".
    QCOMPARE(folder, line.section(QLatin1Char('='), 0, 0));
    QCOMPARE(layer.folders, folders);
    QCOMPARE(layer.qtModules, modules);
}

// The checker as the build runs it, on a small tree of its own: it must fail (status 1, the
// breach named as path:line) for each planted breach, and pass and write its stamp on the clean
// tree.
void TestIncludeDirection::buildCheckFailsOnABreach_data() {
    QTest::addColumn<QStringList>("files"); // each holding source
    QTest::addColumn<QByteArray>("source");
    QTest::addColumn<QString>("named"); // the breach's place in the message; empty: none
    QTest::newRow("clean tree") << QStringList{} << QByteArray() << "";
    QTest::newRow("header-only upward include")
        << QStringList{"strip/Inline.h"} << QByteArray("#pragma once\n#include \"app/Window.h\"\n")
        << "strip/Inline.h:2:";
    QTest::newRow("relative upward include")
        << QStringList{"strip/Relative.cpp"} << QByteArray("#include \"../app/Window.h\"\n")
        << "strip/Relative.cpp:1:";
    QTest::newRow("QtWidgets in strip")
        << QStringList{"strip/Widget.cpp"}
        << QByteArray("#include \"core/Base.h\"\n#include <QWidget>\n") << "strip/Widget.cpp:2:";
    // The file itself includes nothing; the error is about the folder, so the message is matched
    // by the folder's name and not by path and line.
    QTest::newRow("a source folder no rule knows")
        << QStringList{"plugins/Extra.cpp"} << QByteArray("int x;\n") << "plugins: error";
    // An IDE's build folder inside the tree holds generated sources, and is no folder of ours.
    QTest::newRow("a build tree inside the sources")
        << QStringList{"cmake-build-debug/CMakeCache.txt", "cmake-build-debug/gen/moc_X.cpp"}
        << QByteArray("#include \"../../app/X.h\"\n") << "";
}

void TestIncludeDirection::buildCheckFailsOnABreach() {
    QFETCH(QStringList, files);
    QFETCH(QByteArray, source);
    QFETCH(QString, named);
    QTemporaryDir tree;
    QVERIFY(tree.isValid());
    // Enough clean files that the checker believes it found a program.
    for (int i = 0; i < 12; ++i) {
        WriteFile(tree.filePath(QStringLiteral("core/Base%1.h").arg(i)),
                  "#pragma once\n#include <QString>\n");
        // The tree holds neither core/Base.h nor strip/Draw.h, yet the clean row must pass:
        // includes are judged by the path they write, not by whether the file exists.
        WriteFile(tree.filePath(QStringLiteral("app/Window%1.cpp").arg(i)),
                  "#include \"core/Base.h\"\n#include \"strip/Draw.h\"\n#include <QWidget>\n");
    }
    // This include would be a breach in a layer. The clean row passes only if the folder named in
    // the checker's fourth argument, tests, is exempt.
    WriteFile(tree.filePath(QStringLiteral("tests/test_any.cpp")),
              "#include \"../app/Window.h\"\n");
    for (const QString& file : files)
        WriteFile(tree.filePath(file), source);
    // The temporary tree is new for each row, so a stamp found after the run can only come from
    // that run.
    const QString stamp = tree.filePath(QStringLiteral("stamp"));

    QProcess check;
    // The arguments are the tree, the QtCore headers, the stamp, the exempt folder and then one
    // rule per layer. Three rules are enough, as the tree uses no other layers.
    check.start(QStringLiteral(QUILLFEN_CHECK_INCLUDES),
                {tree.path(), QStringLiteral(QUILLFEN_QTCORE_DIR), stamp, QStringLiteral("tests"),
                 QStringLiteral("core=core:QtCore"),
                 QStringLiteral("strip=core,strip:QtCore,QtGui"),
                 QStringLiteral("app=core,strip,app:QtCore,QtGui,QtWidgets")});
    // Also false when the program could not be started; only after this are the exit status and
    // the error text final.
    QVERIFY(check.waitForFinished(30000));
    const QString errors = QString::fromUtf8(check.readAllStandardError());
    if (named.isEmpty()) {
        QVERIFY2(check.exitCode() == 0, qPrintable(errors));
        QVERIFY(QFileInfo::exists(stamp));
        return;
    }
    // Exactly 1, so that a checker which ends with some other status is not taken for one that
    // found the breach.
    QCOMPARE(check.exitCode(), 1);
    QVERIFY2(errors.contains(named), qPrintable(errors));
    // A stamp left after a failed check would mark the tree as passed.
    QVERIFY(!QFileInfo::exists(stamp));
}

// Needs no window system: the checks work on text, files and a child process, so a
// QCoreApplication is enough.
QTEST_GUILESS_MAIN(TestIncludeDirection)
#include "test_include_direction.moc"
