// Batch lines: the input cut into lines as it comes (LF, CR and CR LF, in pieces of any size,
// a line past the limit kept only as its length); each good line becomes a job with its engine
// row and GB18030 texts, each bad one gets its own reason; and a message repeats input only
// escaped.

#include <QtTest>

#include "cli/BatchLineParser.h"
#include "cli/BatchLineReader.h"
#include "cli/StripMessages.h"

namespace {

// Entry i of numbers belongs to entry i of lines. Only the "<not drained>" marker that CutLines
// may append has no number, and it makes the comparison of lines fail.
struct Cut {
    QList<QByteArray> lines; // a too-long line as "<too long: N>"
    QList<qint64> numbers;
};

// Feeds the input in pieces of `piece` bytes (all of it at once for 0) and takes every line.
Cut CutLines(const QByteArray& input, qsizetype piece, qsizetype maxBytes) {
    quillfen::BatchLineReader reader(maxBytes);
    Cut cut;
    quillfen::BatchLine line;
    // One piece can complete several lines, so Next is called until it has no more to give.
    auto takeAll = [&] {
        while (reader.Next(&line)) {
            cut.lines << (line.tooLong ? "<too long: " + QByteArray::number(line.length) + ">"
                                       : line.bytes);
            cut.numbers << line.number;
        }
    };
    // For 0 the step is the whole input. An empty input skips the loop, so the reader then gets
    // Finish without any Feed.
    const qsizetype step = piece > 0 ? piece : std::max<qsizetype>(input.size(), 1);
    for (qsizetype at = 0; at < input.size(); at += step) {
        // mid stops at the end of the input, so the last piece may be shorter: 5 bytes in steps of
        // 3 go in as 3 and 2.
        reader.Feed(input.mid(at, step));
        takeAll();
    }
    // A last line without a line end, such as "last" in "a\nlast", is known to be complete only
    // after Finish, hence the second takeAll.
    reader.Finish();
    takeAll();
    if (!reader.Drained())
        cut.lines << "<not drained>";
    return cut;
}

} // namespace

using namespace quillfen;

class TestBatchLines : public QObject {
    Q_OBJECT

private slots:
    // The engine is matched in mixed case, and the unknown key "x" does not make the line fail.
    void goodLine() {
        StripJob job;
        QString reason;
        QVERIFY(ParseBatchLine(
            R"({"engine": "Google", "term": "夸克", "words": "a b", "output": "o/1.png", "x": 1})",
            7, &job, &reason));
        // The number is the one passed in by the caller; the JSON holds none.
        QCOMPARE(job.line, 7);
        // Addresses are compared: the job must point at the very row that EngineRow returns, not
        // at an equal copy.
        QCOMPARE(job.engine, &EngineRow(EngineGoogle));
        QCOMPARE(job.term, TextFromUnicode(u"夸克"));
        QCOMPARE(job.words, QByteArray("a b"));
        QCOMPARE(job.output, QStringLiteral("o/1.png"));
    }

    // The second column is a piece of text the reason must contain, so a line refused for some
    // other cause fails the test. The first row lacks its closing brace; the second is valid JSON
    // but not an object, and both must be reported as JSON errors.
    void badLine_data() {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QString>("named");
        QTest::newRow("not JSON") << QByteArray(R"({"engine": "google")") << "JSON";
        QTest::newRow("an array") << QByteArray("[1, 2]") << "JSON";
        QTest::newRow("unknown engine")
            << QByteArray(R"({"engine": "bing", "term": "", "words": "", "output": "a.png"})")
            << "'bing'";
        QTest::newRow("missing words")
            << QByteArray(R"({"engine": "baidu", "term": "", "output": "a.png"})") << "\"words\"";
        QTest::newRow("term not a string")
            << QByteArray(R"({"engine": "baidu", "term": 5, "words": "", "output": "a.png"})")
            << "\"term\"";
        // Empty term and words are accepted, as engineByWindowName shows; an empty output is not.
        QTest::newRow("empty output")
            << QByteArray(R"({"engine": "baidu", "term": "", "words": "", "output": ""})")
            << "\"output\"";
    }

    void badLine() {
        QFETCH(QByteArray, line);
        QFETCH(QString, named);
        StripJob job;
        QString reason;
        QVERIFY(!ParseBatchLine(line, 1, &job, &reason));
        QVERIFY2(reason.contains(named), qPrintable(reason));
    }

    void scaleField_data() {
        QTest::addColumn<QByteArray>("scaleField"); // empty: none
        QTest::addColumn<int>("defaultScale");
        // 0 can serve as the mark for refusal because the accepted scales are 1, 2 and 3.
        QTest::addColumn<int>("scale"); // 0: the line is refused, naming the scale
        QTest::newRow("none, 1x by default") << QByteArray() << 1 << 1;
        QTest::newRow("none, the command's --scale") << QByteArray() << 2 << 2;
        QTest::newRow("2 over the default") << QByteArray("2") << 3 << 2;
        QTest::newRow("3") << QByteArray("3") << 1 << 3;
        QTest::newRow("1 over a default of 2") << QByteArray("1") << 2 << 1;
        QTest::newRow("4") << QByteArray("4") << 1 << 0;
        // A fraction is refused, not cut down to 2.
        QTest::newRow("2.5") << QByteArray("2.5") << 1 << 0;
        QTest::newRow("a string") << QByteArray("\"2\"") << 1 << 0;
        // A null counts as a field that is present and wrong, so the default does not step in for
        // it.
        QTest::newRow("null") << QByteArray("null") << 1 << 0;
        // Whole numbers past int: refused as they are, never cast into range first.
        QTest::newRow("beyond int") << QByteArray("10000000000") << 1 << 0;
        QTest::newRow("below int") << QByteArray("-10000000000") << 1 << 0;
    }

    void scaleField() {
        QFETCH(QByteArray, scaleField);
        QFETCH(int, defaultScale);
        QFETCH(int, scale);
        // The closing brace is left off so that the scale can be appended. The row "2" ends the
        // line with "output": "a.png", "scale": 2}.
        QByteArray line = R"({"engine": "baidu", "term": "", "words": "", "output": "a.png")";
        if (!scaleField.isEmpty())
            line += ", \"scale\": " + scaleField;
        line += '}';
        StripJob job;
        QString reason;
        const bool parsed = ParseBatchLine(line, 1, &job, &reason, defaultScale);
        if (scale == 0) {
            QVERIFY(!parsed);
            // The reason repeats the value as the line wrote it: the string row must show "2" with
            // its quotes, and 10000000000 must keep all its digits.
            QVERIFY2(reason.contains(QStringLiteral("缩放倍数 ") + scaleField), qPrintable(reason));
            return;
        }
        QVERIFY2(parsed, qPrintable(reason));
        QCOMPARE(job.scale, scale);
    }

    void engineByWindowName_data() {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<int>("code");
        QTest::newRow("百度") << "百度" << int(EngineBaidu);
        QTest::newRow("谷歌") << "谷歌" << int(EngineGoogle);
        QTest::newRow("BAIDU, any case") << "BAIDU" << int(EngineBaidu);
    }

    void engineByWindowName() {
        QFETCH(QString, engine);
        QFETCH(int, code);
        // The engine goes in without JSON escaping, so a row must not hold a quote, a backslash or
        // a control character.
        const QByteArray line = "{\"engine\": \"" + engine.toUtf8() +
                                "\", \"term\": \"\", \"words\": \"\", \"output\": \"a\"}";
        StripJob job;
        QString reason;
        QVERIFY2(ParseBatchLine(line, 1, &job, &reason), qPrintable(reason));
        QCOMPARE(int(job.engine->code), code);
    }

    void linesAreCut_data() {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<qsizetype>("maxBytes");
        QTest::addColumn<QList<QByteArray>>("lines");
        const qsizetype big = kMaxBatchLineBytes;
        QTest::newRow("LF") << QByteArray("a\nb\n") << big << QList<QByteArray>{"a", "b"};
        QTest::newRow("bare CR, as old Mac files")
            << QByteArray("a\rb\rc") << big << QList<QByteArray>{"a", "b", "c"};
        QTest::newRow("CR LF is one end")
            << QByteArray("a\r\nb\r\n") << big << QList<QByteArray>{"a", "b"};
        // In "d\n\re" the LF ends d, the CR ends an empty line, and e follows.
        QTest::newRow("all three mixed, and LF CR is two ends")
            << QByteArray("a\r\nb\rc\nd\n\re") << big
            << QList<QByteArray>{"a", "b", "c", "d", "", "e"};
        QTest::newRow("blank lines are lines, counted")
            << QByteArray("\n\r\n\ra") << big << QList<QByteArray>{"", "", "", "a"};
        QTest::newRow("no end after the last line")
            << QByteArray("a\nlast") << big << QList<QByteArray>{"a", "last"};
        QTest::newRow("empty input") << QByteArray() << big << QList<QByteArray>{};
        // The limit is inclusive: with 5, a line of 5 bytes is kept whole and one of 6 is too
        // long.
        QTest::newRow("a line at the limit is taken")
            << QByteArray("12345\nx") << qsizetype(5) << QList<QByteArray>{"12345", "x"};
        // The length leaves out the line end: "123456\r\n" counts 6. The unended "1234567" is
        // reported as well, once Finish is called.
        QTest::newRow("a line past the limit keeps only its length, the next goes on")
            << QByteArray("123456\r\nx\n1234567") << qsizetype(5)
            << QList<QByteArray>{"<too long: 6>", "x", "<too long: 7>"};
    }

    // Every input gives the same lines whatever pieces it comes in: whole, one byte at a time
    // (a CR LF split between two pieces), and three at a time.
    void linesAreCut() {
        QFETCH(QByteArray, input);
        QFETCH(qsizetype, maxBytes);
        QFETCH(QList<QByteArray>, lines);
        // Numbers run from 1 without gaps, so blank and too-long lines use up a number like the
        // others.
        QList<qint64> numbers;
        for (qsizetype i = 1; i <= lines.size(); ++i)
            numbers << i;
        // In single bytes, the LF of "a\r\nb" comes in a later piece than its CR and must not add
        // a blank line.
        for (const qsizetype piece : {qsizetype(0), qsizetype(1), qsizetype(3)}) {
            const Cut cut = CutLines(input, piece, maxBytes);
            QCOMPARE(cut.lines, lines);
            QCOMPARE(cut.numbers, numbers);
        }
    }

    // A line of many megabytes: memory holds the limit, not the line.
    void longLineIsNotKept() {
        BatchLineReader reader;
        const QByteArray piece(64 * 1024, 'x');
        for (int i = 0; i < 64; ++i) { // 4 MiB
            reader.Feed(piece);
            BatchLine line;
            // Even past the limit, nothing is handed out until the line ends, so a long line is
            // reported once, with its full length.
            QVERIFY(!reader.Next(&line));
        }
        // The first LF ends the long line, and the same piece brings the whole next line, so one
        // Feed yields two lines.
        reader.Feed("\n{}\n");
        BatchLine line;
        QVERIFY(reader.Next(&line));
        QVERIFY(line.tooLong);
        // 64 pieces of 65536 bytes make 4194304, the LF not counted.
        QCOMPARE(line.length, 64 * piece.size());
        QVERIFY(line.bytes.isEmpty());
        // The same BatchLine is used again, so Next must replace the empty bytes left by the long
        // line.
        QVERIFY(reader.Next(&line));
        QCOMPARE(line.bytes, QByteArray("{}"));
        QCOMPARE(line.number, 2);
    }

    void echoEscapesWhatIsNotText_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::newRow("plain Chinese and Latin") << "夸克 lorvane"
                                                 << "夸克 lorvane";
        QTest::newRow("a newline that would forge a summary")
            << "bing\nquillfen-strip: 已生成 99 张"
            << "bing\\nquillfen-strip: 已生成 99 张";
        QTest::newRow("a terminal escape") << "\x1b[31mred"
                                           << "\\x1b[31mred";
        // The NUL is added as a QChar because a string literal converted to QString would end at
        // it.
        QTest::newRow("CR, tab, NUL, DEL, C1")
            << QString("a\rb\tc") + QChar(0) + QChar(0x7f) + QChar(0x9b)
            << "a\\rb\\tc\\x00\\x7f\\x9b";
        // Without the doubling, a typed backslash and n would look the same as an escaped newline.
        QTest::newRow("a backslash, so that escapes are not ambiguous") << "a\\nb"
                                                                        << "a\\\\nb";
        // Left as it is, the override would make a terminal that honours it show the name as
        // xexe.png.
        QTest::newRow("a right-to-left override") << QString("x") + QChar(0x202e) + "gnp.exe"
                                                  << "x\\u{202e}gnp.exe";
        // The emoji is two UTF-16 units in a QString, so a surrogate is escaped only when its
        // other half is absent, as in the next row.
        QTest::newRow("an emoji stays") << "😀"
                                        << "😀";
        QTest::newRow("a lone surrogate") << QString(QChar(0xd800)) << "\\u{d800}";
        // The cut shows: 300 characters become the first 200 and an ellipsis.
        QTest::newRow("past 200 characters, cut") << QString(300, 'x') << QString(200, 'x') + "…";
    }

    void echoEscapesWhatIsNotText() {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QCOMPARE(StripMessages::Echo(text), shown);
    }
};

// The guiless main creates a QCoreApplication, so these tests need no display.
QTEST_GUILESS_MAIN(TestBatchLines)
#include "test_batch_lines.moc"
