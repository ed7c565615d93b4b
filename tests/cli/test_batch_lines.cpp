// Batch lines: each good one becomes a job with its engine row and GB18030 texts; each bad one
// gets its own reason, with the right line number, and does not stop the lines after it.

#include <QBuffer>
#include <QtTest>

#include "cli/BatchReader.h"

using namespace quillfen;

class TestBatchLines : public QObject {
    Q_OBJECT

private slots:
    void goodLine() {
        StripJob job;
        QString reason;
        QVERIFY(ParseBatchLine(
            R"({"engine": "Google", "term": "夸克", "words": "a b", "output": "o/1.png", "x": 1})",
            7, &job, &reason));
        QCOMPARE(job.line, 7);
        QCOMPARE(job.engine, &EngineRow(EngineGoogle));
        QCOMPARE(job.term, TextFromUnicode(u"夸克"));
        QCOMPARE(job.words, QByteArray("a b"));
        QCOMPARE(job.output, QStringLiteral("o/1.png"));
    }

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

    void linesAreNumberedFromOneAndBlankOnesSkipped() {
        QByteArray text = R"({"engine": "baidu", "term": "a", "words": "b", "output": "1.png"})"
                          "\n\n"
                          "oops\n"
                          R"({"engine": "google", "term": "c", "words": "d", "output": "2.png"})";
        QBuffer device(&text);
        QVERIFY(device.open(QIODevice::ReadOnly));
        const BatchInput input = ReadBatch(device);
        QCOMPARE(input.jobs.size(), size_t(2));
        QCOMPARE(input.jobs[0].line, 1);
        QCOMPARE(input.jobs[1].line, 4); // the last line has no line feed
        QCOMPARE(input.jobs[1].output, QStringLiteral("2.png"));
        QCOMPARE(input.errors.size(), size_t(1));
        QCOMPARE(input.errors[0].line, 3);
    }
};

QTEST_GUILESS_MAIN(TestBatchLines)
#include "test_batch_lines.moc"
