// The batch's standard streams and its bar: a stream nobody reads never blocks the batch, and
// what it never took is counted as lost, record by record, while what it took is whole records;
// the bar counts pictures against the lines of the batch and fits any terminal width.

#include <QJsonDocument>
#include <QtTest>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

#include "cli/ProgressBar.h"
#include "cli/ReportStreams.h"

using namespace quillfen;

namespace {

QByteArray Record(int line) {
    return "{\"line\": " + QByteArray::number(line) + ", \"output\": \"" + QByteArray(40, 'x') +
           ".png\", \"ok\": true}\n";
}

int Columns(const QString& text) {
    int columns = 0;
    for (const QChar c : text)
        columns += c.unicode() >= 0x1100 ? 2 : 1;
    return columns;
}

} // namespace

class TestReportStreams : public QObject {
    Q_OBJECT

private slots:
    // 5,000 records into a pipe that nobody reads (the test holds its read end), and into one
    // whose reader is gone: no write waits, and every record is either read whole or lost.
    void unreadStreamNeverBlocks_data() {
        QTest::addColumn<bool>("readerGone");
        QTest::newRow("a reader that does not read") << false;
        QTest::newRow("a reader that went away") << true;
    }

    void unreadStreamNeverBlocks() {
        QFETCH(bool, readerGone);
        std::signal(SIGPIPE, SIG_IGN); // as the batch does: a reader gone is a failed write
        int out[2];
        int err[2];
        QCOMPARE(::pipe2(out, O_CLOEXEC), 0);
        QCOMPARE(::pipe2(err, O_CLOEXEC), 0);
        if (readerGone) {
            ::close(out[0]);
            out[0] = -1;
        }
        int64_t lost = 0;
        {
            ReportStreams streams(out[1], err[1]);
            for (int line = 1; line <= 5000; ++line)
                streams.Record(Record(line)); // each would block a blocking write long before
            streams.Message("a message\n");
            QVERIFY(readerGone || streams.Queued() > 0);
            streams.Abandon();
            QCOMPARE(streams.Queued(), 0);
            lost = streams.LostRecords();
        }
        ::close(out[1]);
        ::close(err[1]);
        int read = 0;
        if (!readerGone) {
            QByteArray bytes;
            char buffer[65536];
            for (ssize_t got; (got = ::read(out[0], buffer, sizeof buffer)) > 0;)
                bytes.append(buffer, got);
            ::close(out[0]);
            QVERIFY(bytes.endsWith('\n'));
            for (const QByteArray& line : bytes.split('\n')) {
                if (line.isEmpty())
                    continue;
                QVERIFY2(QJsonDocument::fromJson(line).isObject(), line.constData());
                ++read;
            }
        }
        QVERIFY(lost > 0);
        QCOMPARE(read + lost, 5000);
        char message[64] = {};
        QCOMPARE(::read(err[0], message, sizeof message), ssize_t(10));
        ::close(err[0]);
    }

    // The percentage is of pictures: lines done against the lines of the batch, reckoned from
    // the bytes read while the file is not read to its end.
    void barCountsPictures_data() {
        QTest::addColumn<qint64>("fileBytes"); // 0: a pipe
        QTest::addColumn<qint64>("takenBytes");
        QTest::addColumn<qint64>("takenLines");
        QTest::addColumn<int>("done");
        QTest::addColumn<QString>("shows");
        QTest::newRow("read to its end, 87 of 100 done")
            << qint64(10000) << qint64(10000) << qint64(100) << 87 << "87%，已处理 87 行";
        QTest::newRow("half read: the rest reckoned from its bytes")
            << qint64(10000) << qint64(5000) << qint64(50) << 25 << "25%，已处理 25 行";
        QTest::newRow("a pipe: no total")
            << qint64(0) << qint64(5000) << qint64(50) << 25 << "已处理 25 行";
    }

    void barCountsPictures() {
        QFETCH(qint64, fileBytes);
        QFETCH(qint64, takenBytes);
        QFETCH(qint64, takenLines);
        QFETCH(int, done);
        QFETCH(QString, shows);
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        ReportStreams streams(null, null);
        ProgressBar bar(streams, false, fileBytes, null);
        bar.Taken(takenBytes, takenLines);
        for (int i = 0; i < done; ++i)
            bar.Advance();
        const QString text = bar.Text(80);
        QVERIFY2(text.endsWith(shows), qPrintable(text));
        QVERIFY2(fileBytes == 0 || text.startsWith('['), qPrintable(text));
        ::close(null);
    }

    // However narrow or wide the terminal and however large the figures, the bar leaves the
    // last column free: it never wraps.
    void barFitsTheTerminal_data() {
        QTest::addColumn<int>("columns");
        for (const int columns : {8, 20, 40, 80, 120, 300})
            QTest::newRow(qPrintable(QStringLiteral("%1 columns").arg(columns))) << columns;
    }

    void barFitsTheTerminal() {
        QFETCH(int, columns);
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        ReportStreams streams(null, null);
        ProgressBar bar(streams, false, qint64(1) << 40, null);
        bar.Taken(qint64(1) << 39, 123456789);
        for (int i = 0; i < 98765; ++i)
            bar.Advance();
        const QString text = bar.Text(columns);
        QVERIFY2(Columns(text) < columns, qPrintable(text));
        QVERIFY2(columns < 40 || text.contains("已处理 98765 行"), qPrintable(text));
        ::close(null);
    }
};

QTEST_GUILESS_MAIN(TestReportStreams)
#include "test_report_streams.moc"
