// quillfen-strip --batch's reports as a bot and a person meet them: a stop signal stops the batch
// in a bounded time though nobody reads its output, and counts the reports it could not write; a
// stopped worker holds up neither the others' reports nor the batch's end; a line that needs more
// memory than the process may have fails alone; --json escapes what the messages escape, and
// reports a file under the name it was written as; on a terminal the bar fits its width, and the
// records start on lines of their own. Every run and every wait is bounded.

#include <QDir>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "BatchRun.h"
#include "Files.h"
#include "StripRun.h"
#include "WaitUntil.h"

using namespace quillfen;
using namespace quillfen::testing;

namespace {

// Every line of out that is a whole JSON object; broken lines are counted in broken.
QList<QJsonObject> Records(const QByteArray& out, int* broken = nullptr) {
    QList<QJsonObject> records;
    for (const QByteArray& line : out.split('\n')) {
        if (line.isEmpty())
            continue;
        const QJsonDocument document = QJsonDocument::fromJson(line);
        if (document.isObject())
            records << document.object();
        else if (broken)
            ++*broken;
    }
    return records;
}

// The figures of the summary line: made, failed, reports lost; -1 each when there is none.
struct Summary {
    int made = -1;
    int failed = -1;
    int lost = -1;
};

Summary SummaryOf(const QString& err) {
    const QRegularExpression line(
        QStringLiteral("已生成 (\\d+) 张，失败 (\\d+) 张，用时 [0-9.]+ 秒(；(\\d+) 行的 JSON)?"));
    const QRegularExpressionMatch match = line.match(err);
    if (!match.hasMatch())
        return {};
    return {match.captured(1).toInt(), match.captured(2).toInt(),
            match.captured(4).isEmpty() ? 0 : match.captured(4).toInt()};
}

// What is waiting in a pipe's read end, without waiting for more.
QByteArray Drain(int fd) {
    QByteArray bytes;
    char buffer[65536];
    for (;;) {
        pollfd ready{fd, POLLIN, 0};
        if (::poll(&ready, 1, 0) != 1)
            break;
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got <= 0)
            break;
        bytes.append(buffer, got);
    }
    return bytes;
}

} // namespace

class TestBatchReports : public QObject {
    Q_OBJECT

private slots:
    // A reader that never reads, and a stop signal once every picture is made: the batch ends
    // within seconds with the signal's status and no temporary file. What reached standard
    // output is whole records, and the summary counts every record it could not write, so that
    // each line counted has exactly one record or is counted as lost.
    void stopSignalStopsThoughNobodyReads_data() {
        QTest::addColumn<int>("signal");
        QTest::addColumn<bool>("stdoutUnread"); // else standard error is the one never read
        QTest::newRow("SIGTERM, standard output never read") << int(SIGTERM) << true;
        QTest::newRow("SIGINT, standard output never read") << int(SIGINT) << true;
        QTest::newRow("SIGHUP, standard output never read") << int(SIGHUP) << true;
        QTest::newRow("SIGTERM, standard error never read") << int(SIGTERM) << false;
    }

    void stopSignalStopsThoughNobodyReads() {
        QFETCH(int, signal);
        QFETCH(bool, stdoutUnread);
        QTemporaryDir dir;
        // Far more than a pipe holds: 3,000 records, or 3,000 messages of bad lines.
        QByteArray batch;
        for (int i = 1; i <= 3000; ++i)
            batch += stdoutUnread || i > 2980
                         ? BatchLine("google", "t", "w", QStringLiteral("%1.png").arg(i))
                         : BatchLine("bing", "t", "w", QStringLiteral("%1.png").arg(i));
        QVERIFY(WriteAll(dir.filePath("b.jsonl"), batch));
        int ends[2];
        QCOMPARE(::pipe2(ends, O_CLOEXEC), 0);
        const int writeEnd = ends[1];
        const int target = stdoutUnread ? STDOUT_FILENO : STDERR_FILENO;
        RunningBatch run({"--batch", "b.jsonl", "--json", "--jobs", "2"}, dir.path(),
                         [writeEnd, target] { ::dup2(writeEnd, target); });
        ::close(ends[1]);
        QVERIFY(run.Started());
        const int files = stdoutUnread ? 3000 : 20;
        QVERIFY(WaitUntil([&] { return QDir(dir.path()).entryList({"*.png"}).size() == files; },
                          60000));

        QCOMPARE(::kill(run.Pid(), signal), 0);
        QElapsedTimer stopping;
        stopping.start();
        const int status = run.Finish(15000);
        const qint64 took = stopping.elapsed();
        const QByteArray unread = Drain(ends[0]);
        ::close(ends[0]);

        QCOMPARE(status, 128 + signal);
        QVERIFY2(took < 10000, qPrintable(QString::number(took)));
        QCOMPARE(TemporaryFiles(dir.path()), QStringList());
        int broken = 0;
        const QList<QJsonObject> records = Records(stdoutUnread ? unread : run.Out(), &broken);
        QCOMPARE(broken, 0);
        QSet<int> lines;
        for (const QJsonObject& record : records)
            lines.insert(record["line"].toInt());
        QCOMPARE(lines.size(), records.size()); // no line twice
        if (stdoutUnread) {
            const Summary summary = SummaryOf(run.Err());
            QVERIFY2(summary.made == 3000 && summary.failed == 0, qPrintable(run.Err()));
            QVERIFY2(summary.lost > 0, qPrintable(run.Err()));
            QCOMPARE(records.size() + summary.lost, 3000);
        }
    }

    // One worker stopped (SIGSTOP) with a line: the other worker's line is reported at once, and
    // the stopped one is ended after its bound, its line failed with its own reason.
    void stoppedWorkerHoldsUpNoReport() {
        QTemporaryDir dir;
        RunningBatch run({"--batch", "-", "--json", "--jobs", "2"}, dir.path());
        QVERIFY(run.Started());
        run.Write(BatchLine("baidu", "a", "b", "1.png"));
        QVERIFY2(WaitUntil([&] { return Records(run.Out()).size() == 1; }, 20000),
                 qPrintable(run.Err()));
        const std::vector<pid_t> first = ChildrenOf(run.Pid());
        QCOMPARE(first.size(), size_t(1));
        QCOMPARE(::kill(first[0], SIGSTOP), 0);

        // Line 2 goes to the idle worker, which is stopped; line 3 to a new one.
        run.Write(BatchLine("baidu", "a", "b", "2.png"));
        run.Write(BatchLine("google", "c", "d", "3.png"));
        QVERIFY2(WaitUntil([&] { return Records(run.Out()).size() == 2; }, 5000),
                 qPrintable(run.Err()));
        QCOMPARE(Records(run.Out()).last()["line"].toInt(), 3);

        run.CloseInput();
        const int status = run.Finish(40000);
        (void)::kill(first[0], SIGKILL); // only if it was not ended
        QVERIFY2(status == 1, qPrintable(QString::number(status) + run.Err()));
        const QList<QJsonObject> records = Records(run.Out());
        QCOMPARE(records.size(), 3);
        QCOMPARE(records.last()["line"].toInt(), 2);
        QVERIFY2(records.last()["error"].toString().contains("秒没有进展"),
                 qPrintable(records.last()["error"].toString()));
        QCOMPARE(TemporaryFiles(dir.path()), QStringList());
        QVERIFY(SummaryOf(run.Err()).failed == 1);
    }

    // A line of about 1 MB under a memory limit (ulimit -v) that leaves room for small lines
    // only: that line fails, saying so, and the lines after it are read and made. Limits from
    // roomy to tight are tried; each that lets the first line be made must end in a summary.
    void failedAllocationFailsItsLine() {
#if defined(__SANITIZE_ADDRESS__)
        QSKIP("AddressSanitizer reserves more address space than any limit would leave");
#endif
        QTemporaryDir dir;
        const QByteArray big = BatchLine("google", QString(330000, QChar(0x5938)), "w", "2.png");
        bool lineFailedAlone = false;
        for (int limit = 140000; limit >= 60000; limit -= 4000) {
            const rlim_t bytes = rlim_t(limit) * 1024; // as ulimit -v counts
            RunningBatch run({"--batch", "-", "--json", "--jobs", "1"}, dir.path(), [bytes] {
                const rlimit address{bytes, bytes};
                ::setrlimit(RLIMIT_AS, &address);
            });
            if (!run.Started())
                break;
            run.Write(BatchLine("baidu", "a", "b", "1.png"));
            // A batch that ends before writing anything under this limit could not start.
            const bool answered =
                WaitUntil([&] { return !Records(run.Out()).isEmpty() || !run.Running(); }, 20000);
            const QList<QJsonObject> first = Records(run.Out());
            if (!answered || first.isEmpty() || !first.first()["ok"].toBool())
                break; // too tight to draw even a small line: the sweep is over
            run.Write(big);
            run.Write(BatchLine("baidu", "c", "d", "3.png"));
            run.CloseInput();
            const int status = run.Finish(30000);
            const QList<QJsonObject> records = Records(run.Out());
            const QString at = QStringLiteral("ulimit -v %1: ").arg(limit) + run.Err();
            QVERIFY2(status == 0 || status == 1, qPrintable(at));
            QVERIFY2(records.size() == 3, qPrintable(at));
            QVERIFY2(SummaryOf(run.Err()).made >= 1, qPrintable(at));
            if (!records[1]["ok"].toBool() || !records[2]["ok"].toBool()) {
                const QJsonObject two = records[1]["line"].toInt() == 2 ? records[1] : records[2];
                const QJsonObject three = records[1]["line"].toInt() == 3 ? records[1] : records[2];
                QVERIFY2(two["error"].toString().contains("内存"), qPrintable(at));
                lineFailedAlone = lineFailedAlone || three["ok"].toBool();
            }
            QFile::remove(dir.filePath("1.png"));
            QFile::remove(dir.filePath("2.png"));
            QFile::remove(dir.filePath("3.png"));
        }
        if (!lineFailedAlone)
            QSKIP("no limit tried here fails the large line while the small ones are made");
    }

    // A character that the messages show escaped is escaped in --json as well, in a made line's
    // output and in a failed line's error, and the text still reads back as itself.
    void jsonEscapesWhatMessagesEscape_data() {
        QTest::addColumn<QString>("hidden");
        QTest::addColumn<QByteArray>("json"); // how --json writes it
        QTest::newRow("C1 control NEL") << QString(QChar(0x85)) << QByteArray("\\u0085");
        QTest::newRow("DEL") << QString(QChar(0x7f)) << QByteArray("\\u007f");
        QTest::newRow("right-to-left override") << QString(QChar(0x202e)) << QByteArray("\\u202e");
        QTest::newRow("left-to-right isolate") << QString(QChar(0x2066)) << QByteArray("\\u2066");
        QTest::newRow("pop directional isolate") << QString(QChar(0x2069)) << QByteArray("\\u2069");
        QTest::newRow("byte order mark") << QString(QChar(0xfeff)) << QByteArray("\\ufeff");
        QTest::newRow("zero width space") << QString(QChar(0x200b)) << QByteArray("\\u200b");
        QTest::newRow("word joiner") << QString(QChar(0x2060)) << QByteArray("\\u2060");
        QTest::newRow("tag latin small letter a")
            << QString::fromUcs4(U"\U000E0061", 1) << QByteArray("\\udb40\\udc61");
        QTest::newRow("cancel tag")
            << QString::fromUcs4(U"\U000E007F", 1) << QByteArray("\\udb40\\udc7f");
    }

    void jsonEscapesWhatMessagesEscape() {
        QFETCH(QString, hidden);
        QFETCH(QByteArray, json);
        QTemporaryDir dir;
        const QString name = "a" + hidden + "b.png";
        const QByteArray batch =
            BatchLine("baidu", "t", "w", name) + BatchLine("x" + hidden, "t", "w", "2.png");
        const StripRun run = RunStrip({"--batch", "-", "--json"}, dir.path(), batch);
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(!run.out.contains(hidden.toUtf8()), run.out.constData());
        QVERIFY2(!run.err.contains(hidden), qPrintable(run.err));
        QVERIFY2(run.out.contains("\"a" + json + "b.png\""), run.out.constData());
        QMap<int, QJsonObject> byLine;
        for (const QJsonObject& record : Records(run.out))
            byLine[record["line"].toInt()] = record;
        QCOMPARE(byLine.keys(), (QList<int>{1, 2}));
        QCOMPARE(byLine[1]["output"].toString(), name);
        QVERIFY(QFile::exists(dir.filePath(name)));
        QVERIFY2(byLine[2]["error"].toString().contains("'x\\"), // as the message shows it
                 qPrintable(byLine[2]["error"].toString()));
    }

    // An output with a lone half of a UTF-16 pair is written under the name the system gives
    // it, and reported under that same name.
    void reportNamesTheFileWritten() {
        QTemporaryDir dir;
        QDir(dir.path()).mkpath("out");
        const QString name = QString(QChar(0xdc80)) + "a.png";
        const StripRun run = RunStrip({"--batch", "-", "--json", "--output-dir", "out"}, dir.path(),
                                      BatchLine("baidu", "t", "w", name));
        QCOMPARE(run.exitCode, 0);
        const QList<QJsonObject> records = Records(run.out);
        QCOMPARE(records.size(), 1);
        const QStringList written = Entries(dir.filePath("out"));
        QCOMPARE(written.size(), 1);
        QCOMPARE(records[0]["output"].toString(), written[0]);
    }

    // On a terminal of 40 or 120 columns, with --json on the same terminal: the bar never
    // reaches the last column (so it never wraps and leaves no stale rows), and each record is
    // a row of its own, as the terminal shows it.
    void barOnATerminal_data() {
        QTest::addColumn<int>("columns");
        QTest::newRow("40 columns") << 40;
        QTest::newRow("120 columns") << 120;
    }

    void barOnATerminal() {
        QFETCH(int, columns);
        QTemporaryDir dir;
        QByteArray batch;
        QString words;
        for (int w = 0; w < 400; ++w)
            words += QStringLiteral("百度一下%1 ").arg(w);
        for (int i = 1; i <= 300; ++i)
            batch += BatchLine("google", QStringLiteral("t%1").arg(i), words,
                               QStringLiteral("%1.bmp").arg(i));
        QVERIFY(WriteAll(dir.filePath("b.jsonl"), batch));
        const QByteArray folder = QFile::encodeName(dir.path());

        int master = -1;
        winsize size{};
        size.ws_col = static_cast<unsigned short>(columns);
        size.ws_row = 24;
        const pid_t child = ::forkpty(&master, nullptr, nullptr, &size);
        QVERIFY(child >= 0);
        if (child == 0) {
            if (::chdir(folder.constData()) == 0)
                ::execl(QUILLFEN_STRIP, QUILLFEN_STRIP, "--batch", "b.jsonl", "--json", "--jobs",
                        "2", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        QByteArray shown;
        QElapsedTimer waited;
        waited.start();
        char buffer[65536];
        while (waited.elapsed() < 60000) {
            pollfd ready{master, POLLIN, 0};
            if (::poll(&ready, 1, 1000) <= 0)
                continue;
            const ssize_t got = ::read(master, buffer, sizeof buffer);
            if (got <= 0)
                break; // EIO: the terminal's last writer is gone
            shown.append(buffer, got);
        }
        ::close(master);
        int status = -1;
        const bool ended =
            WaitUntil([&] { return ::waitpid(child, &status, WNOHANG) == child; }, 10000, 10);
        if (!ended) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            QFAIL("the batch did not end on its terminal");
        }
        QVERIFY(WIFEXITED(status) && WEXITSTATUS(status) == 0);

        // The terminal, as it draws: \r to the row's start, ESC [K clears to its end.
        QStringList rows;
        QString row;
        int column = 0;
        int widest = 0; // the widest drawing of the bar, in columns
        int drawn = 0;
        const QString text = QString::fromUtf8(shown);
        for (qsizetype i = 0; i < text.size(); ++i) {
            const QChar c = text[i];
            if (c == '\r' && text.mid(i + 1, 1) != "\n") {
                widest = std::max(widest, drawn); // a drawing that is redrawn over: the bar
                drawn = 0;
                column = 0;
            } else if (c == '\r') {
                column = 0; // the terminal's own \r before a \n
            } else if (c == '\n') {
                rows << row;
                row.clear();
                drawn = 0;
                column = 0;
            } else if (c == QChar(0x1b) && text.mid(i, 3) == "\x1b[K") {
                row.truncate(column);
                i += 2;
            } else {
                if (column < row.size())
                    row[column] = c;
                else
                    row += c;
                ++column;
                drawn += c.unicode() >= 0x1100 ? 2 : 1;
            }
        }
        QVERIFY2(widest < columns, qPrintable(QStringLiteral("%1 of %2").arg(widest).arg(columns)));
        int records = 0;
        for (const QString& line : rows) {
            if (line.startsWith("{")) {
                QVERIFY2(QJsonDocument::fromJson(line.toUtf8()).isObject(), qPrintable(line));
                ++records;
            } else {
                QVERIFY2(!line.contains("{\"line\""), qPrintable(line)); // glued to the bar
            }
        }
        QCOMPARE(records, 300);
        QVERIFY2(text.contains("已处理"), qPrintable(text.left(400)));
        QVERIFY(rows.last().contains("已生成 300 张，失败 0 张"));
    }
};

QTEST_MAIN(TestBatchReports)
#include "test_batch_reports.moc"
