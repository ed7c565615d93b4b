// The texts made from the engine and format tables read, byte for byte, as they did when each
// was written out by hand: the programs' help, the error messages' lists, the API description's
// enums and media types, and the web page's choices. Each expected text here is the bytes the
// programs gave before the tables made them.

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "serve/OpenApi.h"
#include "serve/RequestTarget.h"
#include "serve/ServeMessages.h"
#include "serve/WebPage.h"

using namespace quillfen;

// Two data-driven tests share one pattern: each slot ending in _data fills a table, and Qt Test
// runs the slot of the same name without that ending once per row. The pairing is by name, so both
// must be renamed together. The first pair starts the built programs as processes; the second
// calls the text-making functions inside this one.
class TestTableTexts : public QObject {
    Q_OBJECT
private slots:
    void programsSayTheTables_data();
    void programsSayTheTables();
    void serverTextsSayTheTables_data();
    void serverTextsSayTheTables();
};

void TestTableTexts::programsSayTheTables_data() {
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("onStandardError");
    QTest::addColumn<QString>("expected");
    // The three macros have to be string literals set by the build, since QStringLiteral takes
    // nothing else.
    const QString window = QStringLiteral(QUILLFEN_EXECUTABLE);
    const QString strip = QStringLiteral(QUILLFEN_STRIP);
    const QString serve = QStringLiteral(QUILLFEN_SERVE);
    QTest::newRow("the window's help names the engines")
        << window << QStringList{"--help"} << false
        << QStringLiteral("打开 Quillfen 窗口：输入搜索词和建议词，选百度或谷歌，窗口画出像那个"
                          "搜索引擎结果页的图片。\n");
    QTest::newRow("the command's help names the engines")
        << strip << QStringList{"--help"} << false
        << QStringLiteral("  -e, --engine=引擎   搜索引擎：baidu（百度）、google（谷歌）\n");
    // The line break and the indent of the second line are part of the expected text, so a change
    // in wrapping fails this row as surely as a change in wording.
    QTest::newRow("the command's help tells the formats, broken at 80 columns")
        << strip << QStringList{"--help"} << false
        << QStringLiteral("  -o, --output=文件   图片文件；格式由扩展名决定：.png 为 PNG，.jpg 或 "
                          ".jpeg 为\n                        JPEG，其余为 24 位 BMP；'-' 把 PNG "
                          "写到标准输出\n");
    // Only the keys are listed here, while the server's message for the same mistake also lists
    // the Chinese names.
    QTest::newRow("the command's unknown engine lists the keys")
        << strip << QStringList{"--engine", "bing", "--term", "a", "--words", "b", "-o", "x.png"}
        << true << QStringLiteral("未知的搜索引擎 'bing'（可用：baidu、google）\n");
    // The engine is one of the known ones, so the refusal comes from the .webp extension. The list
    // is grouped by type with its extensions, unlike the server's flat list of formats.
    QTest::newRow("the command's refusal lists the written types")
        << strip << QStringList{"--engine", "baidu", "--term", "a", "--words", "b", "-o", "x.webp"}
        << true
        << QStringLiteral("不能保存为 .webp "
                          "图片。能保存的格式：JPG（.jpg、.jpeg）、PNG（.png）、BMP（.bmp）。\n");
    QTest::newRow("the server's help names the engines and formats")
        << serve << QStringList{"--help"} << false
        << QStringLiteral("用法：quillfen-serve [选项]\n"
                          "以 HTTP 提供搜索结果页图片：GET /baidu.png?term=…&words=…\n"
                          "（引擎：baidu、google 或 百度、谷歌；格式：.png、.jpg、.bmp）\n\n");
}

// A row passes when the chosen stream holds the expected text anywhere, so the rest of a program's
// help can change freely.
void TestTableTexts::programsSayTheTables() {
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    QFETCH(bool, onStandardError);
    QFETCH(QString, expected);
    QTemporaryDir folder; // where a picture would land, were one made
    QVERIFY(folder.isValid());
    QProcess run;
    // The relative names in the rows, such as x.png, resolve inside this folder, which is deleted
    // with its contents when the slot returns.
    run.setWorkingDirectory(folder.path());
    run.start(program, arguments);
    // The wait also gives false when the program could not be started, so a wrong path fails here
    // too.
    QVERIFY2(run.waitForFinished(20000), qPrintable(program + QStringLiteral(" did not end")));
    // The two streams are kept apart, so a message sent to the wrong one fails its row.
    const QString said = QString::fromUtf8(onStandardError ? run.readAllStandardError()
                                                           : run.readAllStandardOutput());
    QVERIFY2(said.contains(expected), qPrintable(said));
}

void TestTableTexts::serverTextsSayTheTables_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<int>("times");
    const QByteArray api = OpenApiJson();
    // The count is exact: an enum missing from one path, or turning up in a third, fails the row.
    QTest::newRow("the API's engines, in the picture's and term-fit's paths")
        << api << QByteArray(R"("enum": ["baidu", "google", "百度", "谷歌"])") << 2;
    QTest::newRow("the API's formats")
        << api << QByteArray(R"("enum": ["png", "jpg", "jpeg", "bmp"])") << 1;
    QTest::newRow("the API's picture media types") << api << QByteArray(R"(            "content": {
              "image/png": {"schema": {"type": "string", "format": "binary"}},
              "image/jpeg": {"schema": {"type": "string", "format": "binary"}},
              "image/bmp": {"schema": {"type": "string", "format": "binary"}}
            })") << 1;
    // The indent tells this block from the one in the row above: "content" stands after eight
    // spaces here and twelve there, and the lines below it differ likewise. Neither text can
    // therefore be counted for the other.
    QTest::newRow("the API's error picture") << api << QByteArray(R"(        "content": {
          "image/png": {"schema": {"type": "string", "format": "binary"}},
          "text/plain")") << 1;
    // The target has no query, so these rows see the page's choices as they stand before anything
    // is asked for, with baidu checked.
    const QByteArray page = WebPageHtml(DecodeRequestTarget("/"));
    // The text runs from the legend to the start of the button, so an engine added before, between
    // or after these two breaks the match.
    QTest::newRow("the page's engines")
        << page
        << QByteArray(
               "<legend>搜索引擎</legend>\n"
               "<label><input type=\"radio\" name=\"engine\" value=\"baidu\" checked> "
               "百度</label>\n"
               "<label><input type=\"radio\" name=\"engine\" value=\"google\"> 谷歌</label>\n"
               "<button")
        << 1;
    QTest::newRow("the page's download formats")
        << page
        << QByteArray("<select id=\"format\">\n<option value=\"png\">PNG</option>\n"
                      "<option value=\"jpg\">JPG</option>\n</select>")
        << 1;
    QTest::newRow("an unknown engine")
        << ServeMessages::UnknownEngine(QStringLiteral("bing")).toUtf8()
        << QByteArray("未知的搜索引擎 'bing'（可用：baidu、百度、google、谷歌）") << 1;
    QTest::newRow("an unknown format")
        << ServeMessages::UnknownFormat(QStringLiteral("gif")).toUtf8()
        << QByteArray("未知的图片格式 'gif'（可用：png、jpg、jpeg、bmp）") << 1;
}

// Comparing the count, not mere presence, also catches a text that is written twice.
void TestTableTexts::serverTextsSayTheTables() {
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, expected);
    QFETCH(int, times);
    QVERIFY2(text.count(expected) == times, text.constData());
}

// The class is declared in a source file, so moc's output is included below to give it its
// meta-object.
QTEST_MAIN(TestTableTexts)

#include "test_table_texts.moc"
