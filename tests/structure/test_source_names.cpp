// The engine table (strip/EngineTable.cpp) and the format table (export/PictureFile.cpp) are the
// one place that names an engine or a format; every list of them elsewhere is made from the
// tables. This reads every C++ file, every CMake file and the web page, and fails on a name of a
// row of either table written anywhere else, unless the allow-list below says why that place
// may name it. A new engine's or format's names join the search by themselves, from its row.

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include "export/PictureFile.h"
#include "strip/EngineTable.h"

using namespace quillfen;

namespace {

// A place that may name what its tables hold. `place` is a path from the top of the tree, with
// * for any run of characters; `names` are the names it may write (lower case), none for any.
struct Allowed {
    QString place;
    QStringList names;
    QString why;
};

// Every engine's key and window name, in lower case: what a place about engines may name.
QStringList EngineNames() {
    QStringList names;
    for (const EngineProfile& engine : Engines())
        names << engine.key.toLower() << engine.name.toLower();
    return names;
}

QList<Allowed> AllowList() {
    const auto names = [](std::initializer_list<const char*> list) {
        QStringList out;
        for (const char* name : list)
            out << QString::fromUtf8(name);
        return out;
    };
    const QStringList png = names({"png"});
    const QStringList engines = EngineNames();
    const QStringList anything; // no names: any
    return {
        // The tables themselves.
        {QStringLiteral("strip/EngineTable.*"), {}, QStringLiteral("the engine table")},
        {QStringLiteral("export/PictureFile.*"), {}, QStringLiteral("the format table")},
        // Not the program: they exercise particular engines and formats, by name.
        {QStringLiteral("tests/*"), {}, QStringLiteral("tests name what they test")},
        {QStringLiteral("bench/*"), {}, QStringLiteral("benchmarks run particular engines")},
        {QStringLiteral("fuzz/*"), {}, QStringLiteral("fuzz targets feed particular inputs")},
        // Each engine's header picture is drawn by a generator named for it.
        {QStringLiteral("tools/*Page.*"), engines,
         QStringLiteral("an engine's header picture generator, named for it")},
        // Each format's own code: its encoder, its decoder, the libraries that do it.
        {QStringLiteral("export/Bmp*"), names({"bmp"}), QStringLiteral("the BMP encoder")},
        {QStringLiteral("export/PictureExport.*"), names({"bmp"}),
         QStringLiteral("GetPicture's BMP bytes")},
        {QStringLiteral("export/Png*"), png, QStringLiteral("the PNG encoder")},
        {QStringLiteral("export/Jpeg*"), names({"jpeg"}), QStringLiteral("the JPEG encoder")},
        {QStringLiteral("export/EncoderBackground.*"), anything,
         QStringLiteral("what the PNG and JPEG encoders keep of a blank strip, by format")},
        {QStringLiteral("strip/LibjpegErrors.*"), names({"jpeg"}),
         QStringLiteral("libjpeg's error manager, for its decoder and encoders")},
        {QStringLiteral("strip/JpegDecoder.*"), names({"jpeg"}),
         QStringLiteral("the header pictures are JPEG files: their decoder")},
        {QStringLiteral("strip/PictureDecoder.*"), names({"jpeg", "bmp"}),
         QStringLiteral("the header pictures' decoder, which reads JPEG only (BMP: it is not)")},
        {QStringLiteral("tools/JpegWriter.*"), names({"jpeg"}),
         QStringLiteral("the header pictures' JPEG writer")},
        {QStringLiteral("tools/make-backgrounds.cpp"), names({"jpg", "jpeg"}),
         QStringLiteral("the header pictures are JPEG files")},
        {QStringLiteral("CMakeLists.txt"), names({"jpeg", "png"}),
         QStringLiteral("the libraries libjpeg and libpng")},
        {QStringLiteral("export/CMakeLists.txt"), anything, QStringLiteral("the encoders' files")},
        {QStringLiteral("strip/CMakeLists.txt"), names({"jpeg"}),
         QStringLiteral("the header pictures' decoder")},
        {QStringLiteral("tools/CMakeLists.txt"), names({"jpeg"}),
         QStringLiteral("the header pictures' JPEG writer")},
        // PNG where it is the one format a place uses, on purpose (DefaultFormat).
        {QStringLiteral("app/StripTransfer.*"), png,
         QStringLiteral("the clipboard and a drag carry a PNG, as chat programs take it")},
        {QStringLiteral("cli/StripCommand.*"), png, QStringLiteral("standard output takes PNG")},
        {QStringLiteral("cli/StripOptions.h"), png, QStringLiteral("standard output takes PNG")},
        {QStringLiteral("export/RenderService.*"), names({"png", "jpeg", "百度", "谷歌"}),
         QStringLiteral("the warm-up draws sample texts once into a PNG and a JPEG")},
        {QStringLiteral("serve/Responder.cpp"), png,
         QStringLiteral("error pictures are PNG, DefaultFormat")},
        {QStringLiteral("serve/web/page.js"), png,
         QStringLiteral("the preview, the clipboard and the share sheet take PNG, the one type "
                        "every browser's clipboard holds")},
        // The program's icon is a PNG file: a file of the page and of the desktop, no format
        // the program writes.
        {QStringLiteral("assets/*"), png, QStringLiteral("the icon's PNG files")},
        {QStringLiteral("tools/make-icon.cpp"), png, QStringLiteral("the icon's PNG files")},
        {QStringLiteral("serve/web/index.html"), png,
         QStringLiteral("the icon's PNG, and the chat preview's picture, DefaultFormat")},
        {QStringLiteral("serve/CompressedAssets.h"), png, QStringLiteral("the icon, favicon.png")},
        {QStringLiteral("serve/RequestTarget.*"), png, QStringLiteral("the icon, favicon.png")},
        {QStringLiteral("serve/WebPage.*"), png, QStringLiteral("the icon, favicon.png")},
        // Examples in comments and in the help, of one engine or one file name.
        {QStringLiteral("serve/WebPage.cpp"), names({"baidu", "google"}),
         QStringLiteral("the page's example jokes, each written for an engine")},
        {QStringLiteral("cli/StripMessages.cpp"), names({"google", "png"}),
         QStringLiteral("the help's example of a batch line and of its report")},
        {QStringLiteral("cli/BatchReport.h"), png, QStringLiteral("an example report line")},
        {QStringLiteral("serve/AccessLog.h"), names({"baidu", "png"}),
         QStringLiteral("an example log line")},
        {QStringLiteral("export/FileTarget.*"), png, QStringLiteral("example file names")},
        {QStringLiteral("app/CheckingFileDialog.*"), png,
         QStringLiteral("an example of a file type's pattern")},
        {QStringLiteral("serve/AnswerBudget.h"), anything,
         QStringLiteral("the sizes of answers, largest for a BMP")},
        {QStringLiteral("cli/BatchCommand.cpp"), names({"bmp"}),
         QStringLiteral("a measured size of a BMP")},
        {QStringLiteral("strip/ColourEmoji.h"), png,
         QStringLiteral("a colour glyph's embedded PNG, a font's, no file we write")},
        {QStringLiteral("strip/DrawSurface.cpp"), names({"bmp"}),
         QStringLiteral("the Basic Multilingual Plane, no picture")},
        {QStringLiteral("strip/SimplifiedChinese.cpp"), names({"百度"}),
         QStringLiteral("a measurement, made on an engine's term")},
        // The window's contract: its start-up selects 单选框1, Baidu, by its own handler.
        {QStringLiteral("app/StripHandlers.*"), engines,
         QStringLiteral("the window's handlers per radio button, and its start-up's Baidu")},
        {QStringLiteral("app/StripView.h"), engines,
         QStringLiteral("the start-up's Baidu button, selected from code")},
        {QStringLiteral("app/MainWindow.*"), engines,
         QStringLiteral("the start-up's Baidu button, selected from code")},
    };
}

// Every name of a row of the two tables, in lower case: an engine's key and window name, a
// format's name, label, extensions and media subtype.
QStringList TableNames() {
    QStringList names;
    for (const EngineProfile& engine : Engines())
        names << engine.key << engine.name;
    for (const PictureFileType& type : PictureFileTypes()) {
        names << type.name << type.label << type.extensions;
        names << QString::fromLatin1(type.mediaType.mid(type.mediaType.indexOf('/') + 1));
    }
    for (QString& name : names)
        name = name.toLower();
    names.removeDuplicates();
    return names;
}

bool IsSource(const QString& path) {
    const QString file = path.section(QLatin1Char('/'), -1);
    if (file == QLatin1String("CMakeLists.txt") || file.endsWith(QLatin1String(".cmake")) ||
        file.endsWith(QLatin1String(".cpp")) || file.endsWith(QLatin1String(".h")))
        return true;
    return path.startsWith(QLatin1String("serve/web/")) &&
           (file.endsWith(QLatin1String(".html")) || file.endsWith(QLatin1String(".js")) ||
            file.endsWith(QLatin1String(".css")));
}

bool PlaceMatches(const QString& place, const QString& path) {
    QString pattern = QRegularExpression::escape(place);
    pattern.replace(QLatin1String("\\*"), QLatin1String(".*"));
    return QRegularExpression(QRegularExpression::anchoredPattern(pattern)).match(path).hasMatch();
}

bool IsAsciiWordCharacter(QChar c) {
    return c.unicode() < 128 && c.isLetterOrNumber();
}

// Where a name stands in a text as a word of its own: in "EngineBaidu" or "PNG::PNG" and
// "image/png" it does, in "libpng" or "pngcrush" it does not. ASCII names match in any case;
// others (the window names) wherever they stand.
QList<qsizetype> Occurrences(const QString& text, const QString& name) {
    QList<qsizetype> found;
    const bool ascii =
        std::all_of(name.begin(), name.end(), [](QChar c) { return c.unicode() < 128; });
    for (qsizetype at = text.indexOf(name, 0, Qt::CaseInsensitive); at >= 0;
         at = text.indexOf(name, at + 1, Qt::CaseInsensitive)) {
        if (ascii) {
            const QChar before = at > 0 ? text[at - 1] : QChar(u' ');
            const qsizetype end = at + name.size();
            const QChar after = end < text.size() ? text[end] : QChar(u' ');
            const bool starts = !IsAsciiWordCharacter(before) ||
                                (before.isLower() && text[at].isUpper()); // a camel-case hump
            const bool ends = !IsAsciiWordCharacter(after) || after.isUpper();
            if (!starts || !ends)
                continue;
        }
        found.append(at);
    }
    return found;
}

struct Scan {
    QStringList findings;    // "path:line: name"
    QList<bool> entriesUsed; // per allow-list entry: it let a name through
    int filesRead = 0;
};

// Reads every source file under root (build folders and .git left out) for the names.
Scan ScanTree(const QDir& root, const QStringList& names, const QList<Allowed>& allowed) {
    Scan scan;
    scan.entriesUsed.fill(false, allowed.size());
    QDirIterator files(root.path(), QDir::Files, QDirIterator::Subdirectories);
    QStringList paths;
    while (files.hasNext()) {
        const QString path = root.relativeFilePath(files.next());
        const QString top = path.section(QLatin1Char('/'), 0, 0);
        if (path.contains(QLatin1Char('/')) &&
            (top.startsWith(QLatin1String("build")) || top.startsWith(QLatin1Char('.'))))
            continue;
        if (IsSource(path))
            paths << path;
    }
    paths.sort();
    for (const QString& path : paths) {
        QFile file(root.filePath(path));
        if (!file.open(QIODevice::ReadOnly)) {
            scan.findings << path + QStringLiteral(": cannot be read");
            continue;
        }
        ++scan.filesRead;
        const QString text = QString::fromUtf8(file.readAll());
        for (const QString& name : names) {
            QList<int> lines;
            for (const qsizetype at : Occurrences(text, name)) {
                const int line = static_cast<int>(QStringView(text).first(at).count(u'\n')) + 1;
                if (!lines.contains(line))
                    lines.append(line);
            }
            if (lines.isEmpty())
                continue;
            bool allowedHere = false;
            for (qsizetype i = 0; i < allowed.size(); ++i)
                if (PlaceMatches(allowed[i].place, path) &&
                    (allowed[i].names.isEmpty() || allowed[i].names.contains(name))) {
                    scan.entriesUsed[i] = true;
                    allowedHere = true;
                }
            if (!allowedHere)
                for (const int line : lines)
                    scan.findings << QStringLiteral("%1:%2: %3").arg(path).arg(line).arg(name);
        }
    }
    return scan;
}

} // namespace

class TestSourceNames : public QObject {
    Q_OBJECT
private slots:
    void tablesHoldEveryNameOnce();
    void treeNamesNothingOutsideItsTables();
    void plantedNamesAreFound_data();
    void plantedNamesAreFound();
};

// The search takes its names from the tables: they must be there, and each name in one row.
void TestSourceNames::tablesHoldEveryNameOnce() {
    const QStringList names = TableNames();
    QVERIFY(Engines().size() >= 2);
    QVERIFY(PictureFileTypes().size() >= 3);
    for (const QString& name : EngineNames())
        QVERIFY2(names.contains(name), qPrintable(name + QStringLiteral(" not searched for")));
    QStringList keys;
    for (const EngineProfile& engine : Engines())
        keys << engine.key.toLower() << engine.name;
    QCOMPARE(QSet<QString>(keys.begin(), keys.end()).size(), keys.size());
    QStringList extensions;
    for (const PictureFileType& type : PictureFileTypes()) {
        QCOMPARE(&FileTypeOf(type.format), &type);
        for (const QString& extension : type.extensions) {
            QCOMPARE(extension, extension.toLower());
            QCOMPARE(FindFileType(extension.toUpper()), &type);
        }
        extensions << type.extensions;
    }
    QCOMPARE(QSet<QString>(extensions.begin(), extensions.end()).size(), extensions.size());
}

void TestSourceNames::treeNamesNothingOutsideItsTables() {
    const QDir root(QStringLiteral(QUILLFEN_SOURCE_DIR));
    const QList<Allowed> allowed = AllowList();
    const Scan scan = ScanTree(root, TableNames(), allowed);
    QVERIFY2(
        scan.filesRead > 100,
        qPrintable(
            QStringLiteral("only %1 files read under %2").arg(scan.filesRead).arg(root.path())));
    QVERIFY2(scan.findings.isEmpty(),
             qPrintable(QStringLiteral("names of the engine or format table outside them (make the "
                                       "text from the table, or allow the place with its "
                                       "reason):\n") +
                        scan.findings.join(QLatin1Char('\n'))));
    // An entry that lets nothing through is out of date, and would let a later name in unseen.
    QStringList stale;
    for (qsizetype i = 0; i < allowed.size(); ++i)
        if (!scan.entriesUsed[i])
            stale << allowed[i].place + QStringLiteral(" (") + allowed[i].why + QLatin1Char(')');
    QVERIFY2(stale.isEmpty(),
             qPrintable(QStringLiteral("allow-list entries that match nothing:\n") +
                        stale.join(QLatin1Char('\n'))));
}

void TestSourceNames::plantedNamesAreFound_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("expected");
    const auto row = [](const char* tag, const char* path, const char* text, QStringList expected) {
        QTest::newRow(tag) << QString::fromUtf8(path) << QString::fromUtf8(text) << expected;
    };
    row("an engine key in a C++ string", "serve/Planted.cpp", "const char* k = \"google\";\n",
        {QStringLiteral("serve/Planted.cpp:1: google")});
    row("a window name in a comment", "app/Planted.cpp", "int x;\n// 选百度\n",
        {QStringLiteral("app/Planted.cpp:2: 百度")});
    row("an extension and a label on the web page", "serve/web/planted.html",
        "<option value=\"bmp\">BMP</option>\n", {QStringLiteral("serve/web/planted.html:1: bmp")});
    row("an engine in the page's script", "serve/web/planted.js", "const e = \"baidu\";\n",
        {QStringLiteral("serve/web/planted.js:1: baidu")});
    row("an engine's generator in CMake", "tools/CMakeLists.txt",
        "add_executable(x\n  GooglePage.cpp)\n",
        {QStringLiteral("tools/CMakeLists.txt:2: google")});
    row("an identifier in camel case", "cli/Planted.cpp", "Select(EngineGoogle);\n",
        {QStringLiteral("cli/Planted.cpp:1: google")});
    row("a media type", "export/Planted.cpp", "auto t = \"image/jpeg\";\n",
        {QStringLiteral("export/Planted.cpp:1: jpeg")});
    row("an allowed file, but a name it may not use", "serve/WebPage.cpp",
        "{\"google\", \"x\", \"y\"}, // favicon.png\nauto f = \"bmp\";\n",
        {QStringLiteral("serve/WebPage.cpp:2: bmp")});
    row("a library's name is no format", "export/Planted.cpp", "// libpng and libjpeg\n", {});
    row("a longer word is no name", "app/Planted.cpp", "int pngcount = googled;\n", {});
    row("an engine's generator names its engine", "tools/GooglePage.cpp", "// google\n", {});
    row("a test names what it tests", "tests/x/test_planted.cpp", "\"baidu.bmp\"\n", {});
    row("a file of another kind is not read", "docs/planted.md", "baidu\n", {});
}

// The search finds a name where it is planted, and only there.
void TestSourceNames::plantedNamesAreFound() {
    QFETCH(QString, path);
    QFETCH(QString, text);
    QFETCH(QStringList, expected);
    QTemporaryDir tree;
    QVERIFY(tree.isValid());
    const QDir root(tree.path());
    QVERIFY(root.mkpath(QFileInfo(root.filePath(path)).path()));
    QFile file(root.filePath(path));
    QVERIFY(file.open(QIODevice::WriteOnly));
    QVERIFY(file.write(text.toUtf8()) > 0);
    file.close();
    const Scan scan = ScanTree(root, TableNames(), AllowList());
    QCOMPARE(scan.findings, expected);
}

QTEST_GUILESS_MAIN(TestSourceNames)

#include "test_source_names.moc"
