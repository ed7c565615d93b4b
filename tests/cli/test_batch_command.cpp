// quillfen-strip --batch as a bot feeds it: lines that would write outside the folder, into the
// caller's log, the program or the batch itself, or that would cut a name at a NUL, repeat an
// output, run past 1 MiB or forge a message, each fail alone while the lines around them are
// made; a pipe held open gets each line drawn and reported at once; non-blocking, closed and
// unreadable inputs; a closed stderr; signals and a killed worker that leave no temporary file;
// the --jobs cap; --json. Every run and every wait is bounded.

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "BatchRun.h"
#include "Files.h"
#include "StripRun.h"
#include "WaitUntil.h"

using namespace quillfen;
using namespace quillfen::testing;

namespace {

const QByteArray kSecret("the file outside the folder");
const QByteArray kLog("the caller's log\n");

// Every JSON object of --json's output, one a line.
QList<QJsonObject> JsonLines(const QByteArray& out) {
    QList<QJsonObject> objects;
    for (const QByteArray& line : out.split('\n')) {
        if (line.isEmpty())
            continue;
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(line, &error);
        if (error.error != QJsonParseError::NoError || !document.isObject())
            return {};
        objects << document.object();
    }
    return objects;
}

// A line slow enough to draw that a batch of them is still running when the test acts.
QByteArray SlowLine(int i, const QString& output) {
    QString words;
    for (int w = 0; w < 150; ++w)
        words += QStringLiteral("百度一下%1 ").arg(w);
    return BatchLine(i % 2 ? "google" : "baidu", QStringLiteral("夸克 %1").arg(i), words, output);
}

// Every file of the folder is the whole picture of its line: out/N.bmp from SlowLine(N).
bool EveryFileIsWhole(const QString& folder, QString* which) {
    for (const QString& name : QDir(folder).entryList({"*.bmp"}, QDir::Files)) {
        const int i = QFileInfo(name).baseName().toInt();
        const QJsonObject line = QJsonDocument::fromJson(SlowLine(i, name)).object();
        if (ReadFile(QDir(folder).filePath(name)) != ExpectedFile(line["engine"].toString(),
                                                                  line["term"].toString(),
                                                                  line["words"].toString(), name)) {
            *which = name;
            return false;
        }
    }
    return true;
}

} // namespace

class TestBatchCommand : public QObject {
    Q_OBJECT

private slots:
    // The second of three lines is refused with its reason; the first and third are made; and
    // nothing outside the output folder changes: not the file outside, not the caller's log on
    // standard output, not the batch on standard input, not the program.
    void refusedLine_data() {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QString>("output"); // %dir: the test's folder
        QTest::addColumn<bool>("confined");  // --output-dir out; else outputs are under out/
        QTest::addColumn<int>("wordsBytes"); // the words' length, to make a line too long
        QTest::addColumn<QString>("says");

        const QString outside = QStringLiteral("路径离开了输出文件夹");
        const QString notRegular = QStringLiteral("这不是一个普通文件");
        QTest::newRow("../ out of the folder") << "baidu"
                                               << "../outside/x.png" << true << 0 << outside;
        QTest::newRow("an absolute path, even into the folder")
            << "baidu"
            << "%dir/out/x.png" << true << 0 << outside;
        QTest::newRow("a folder link out of the folder")
            << "baidu"
            << "link-out/x.png" << true << 0 << outside;
        QTest::newRow("a file link out of the folder: the file stays")
            << "baidu"
            << "file-link.png" << true << 0 << outside;
        QTest::newRow("/dev/stdout: the caller's log stays")
            << "baidu"
            << "/dev/stdout" << false << 0 << notRegular;
        QTest::newRow("/dev/stdin: the batch stays") << "baidu"
                                                     << "/dev/stdin" << false << 0 << notRegular;
        QTest::newRow("/proc/self/exe: the program stays")
            << "baidu"
            << "/proc/self/exe" << false << 0 << notRegular;
        QTest::newRow("a FIFO, which would block a write")
            << "baidu"
            << "out/fifo.png" << false << 0 << notRegular;
        QTest::newRow("a NUL that would write x.sh")
            << "baidu" << QStringLiteral("out/x.sh") + QChar(0) + ".png" << false << 0
            << QStringLiteral("NUL");
        QTest::newRow("a NUL that would put a BMP into a .png")
            << "baidu" << QStringLiteral("out/ok3.png") + QChar(0) + ".bmp" << false << 0
            << QStringLiteral("NUL");
        QTest::newRow("last part ..") << "baidu"
                                      << "out/.." << false << 0 << QStringLiteral("不是文件名");
        QTest::newRow("the output of line 1 again")
            << "google"
            << "out/./ok1.png" << false << 0 << QStringLiteral("第 1 行已经写这个文件");
        QTest::newRow("the output of line 1 through a link")
            << "google"
            << "here/ok1.png" << true << 0 << QStringLiteral("第 1 行已经写这个文件");
        QTest::newRow("a line past 1 MiB")
            << "baidu"
            << "out/long.png" << false << int(1 << 20) << QStringLiteral("1 MiB");
    }

    void refusedLine() {
        QFETCH(QString, engine);
        QFETCH(QString, output);
        QFETCH(bool, confined);
        QFETCH(int, wordsBytes);
        QFETCH(QString, says);
        QTemporaryDir dir;
        QDir(dir.path()).mkpath("out");
        QDir(dir.path()).mkpath("outside");
        QVERIFY(WriteAll(dir.filePath("outside/secret.png"), kSecret));
        QVERIFY(WriteAll(dir.filePath("log.txt"), kLog));
        QVERIFY(QFile::link("../outside", dir.filePath("out/link-out")));
        QVERIFY(QFile::link("../outside/secret.png", dir.filePath("out/file-link.png")));
        QVERIFY(QFile::link(".", dir.filePath("out/here")));
        QCOMPARE(::mkfifo(QFile::encodeName(dir.filePath("out/fifo.png")).constData(), 0644), 0);
        // A copy of the program runs, so that a failure would spoil the copy, not the build.
        const QString program = dir.filePath("quillfen-strip");
        QVERIFY(QFile::copy(QUILLFEN_STRIP, program));
        const QByteArray programBytes = ReadFile(program);

        const QString prefix = confined ? QString() : QStringLiteral("out/");
        QByteArray batch = BatchLine("baidu", "第一", "a b", prefix + "ok1.png");
        batch += BatchLine(engine, "第二", QString(wordsBytes, QLatin1Char('w')),
                           QString(output).replace("%dir", dir.path()));
        batch += BatchLine("google", "第三", "c d", prefix + "ok3.png");
        QVERIFY(WriteAll(dir.filePath("b.jsonl"), batch));
        const QStringList before[] = {Entries(dir.path()), Entries(dir.filePath("out")),
                                      Entries(dir.filePath("outside"))};

        QStringList arguments{
            "-c", "exec \"$0\" \"$@\" <b.jsonl >>log.txt", program, "--batch", "-", "--jobs", "2"};
        if (confined)
            arguments << "--output-dir"
                      << "out";
        const StripRun run = RunStrip(arguments, dir.path(), {}, "sh");

        QCOMPARE(run.exitCode, 1);
        const QStringList lines = run.err.split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 2);
        QVERIFY2(lines[0].startsWith("quillfen-strip: -:2: ") && lines[0].contains(says),
                 qPrintable(run.err));
        QVERIFY2(lines[1].contains("已生成 2 张，失败 1 张"), qPrintable(run.err));
        QCOMPARE(ReadFile(dir.filePath("out/ok1.png")),
                 ExpectedFile("baidu", "第一", "a b", "ok1.png"));
        QCOMPARE(ReadFile(dir.filePath("out/ok3.png")),
                 ExpectedFile("google", "第三", "c d", "ok3.png"));
        QCOMPARE(ReadFile(dir.filePath("outside/secret.png")), kSecret);
        QCOMPARE(ReadFile(dir.filePath("log.txt")), kLog);
        QCOMPARE(ReadFile(dir.filePath("b.jsonl")), batch);
        QVERIFY(ReadFile(program) == programBytes);
        QCOMPARE(Entries(dir.path()), before[0]);
        QStringList out = Entries(dir.filePath("out")), expectedOut = before[1];
        expectedOut << "ok1.png"
                    << "ok3.png";
        out.sort();
        expectedOut.sort();
        QCOMPARE(out, expectedOut);
        QCOMPARE(Entries(dir.filePath("outside")), before[2]);
    }

    // A newline in an echoed engine would start a line of its own, one that reads as the
    // summary; an escape code would reach the terminal. Both are shown escaped.
    void echoedInputCannotForgeAMessage_data() {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QString>("shown");
        QTest::newRow("a forged summary")
            << "x\nquillfen-strip: 已生成 99 张，失败 0 张，用时 0.01 秒"
            << "'x\\nquillfen-strip: 已生成 99 张，失败 0 张，用时 0.01 秒'";
        QTest::newRow("a terminal escape that clears the screen") << "\x1b[2J\x1b[H"
                                                                  << "'\\x1b[2J\\x1b[H'";
    }

    void echoedInputCannotForgeAMessage() {
        QFETCH(QString, engine);
        QFETCH(QString, shown);
        QTemporaryDir dir;
        const QByteArray batch = BatchLine("baidu", "a", "b", "1.png") +
                                 BatchLine(engine, "a", "b", "2.png") +
                                 BatchLine("google", "a", "b", "3.png");
        const StripRun run = RunStrip({"--batch", "-"}, dir.path(), batch);
        QCOMPARE(run.exitCode, 1);
        const QStringList lines = run.err.split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 2);
        QVERIFY2(lines[0].contains(shown), qPrintable(lines[0]));
        QVERIFY(!run.err.contains(QChar(0x1b)));
        QVERIFY(lines[1].startsWith("quillfen-strip: 已生成 2 张，失败 1 张"));
    }

    // LF, CR and CR LF all end a line: a file saved on any system gives all its pictures.
    void everyLineEndEndsALine_data() {
        QTest::addColumn<QByteArray>("end");
        QTest::newRow("LF") << QByteArray("\n");
        QTest::newRow("bare CR") << QByteArray("\r");
        QTest::newRow("CR LF") << QByteArray("\r\n");
    }

    void everyLineEndEndsALine() {
        QFETCH(QByteArray, end);
        QTemporaryDir dir;
        QByteArray batch;
        for (int i = 1; i <= 3; ++i)
            batch += BatchLine("baidu", "t", "w", QStringLiteral("%1.png").arg(i)).trimmed() + end;
        const StripRun run = RunStrip({"--batch", "-"}, dir.path(), batch);
        QCOMPARE(run.exitCode, 0);
        QVERIFY2(run.err.contains("已生成 3 张，失败 0 张"), qPrintable(run.err));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 3);
    }

    // --json: one object per finished line on standard output, each a valid line of its own;
    // the messages and the summary stay on standard error.
    void jsonReportsEveryLine() {
        QTemporaryDir dir;
        QDir(dir.path()).mkpath("out");
        QByteArray batch = BatchLine("baidu", "a", "b", "1.png");
        batch += BatchLine("bing", "a", "b", "2.png");
        batch += "not json\n";
        batch += BatchLine("谷歌", "a\"quoted\"", "b", "4 \"quoted\".jpg");
        batch += BatchLine("baidu", "a", "b", "../5.png");
        const StripRun run =
            RunStrip({"--batch", "-", "--json", "--output-dir", "out"}, dir.path(), batch);
        QCOMPARE(run.exitCode, 1);
        const QList<QJsonObject> objects = JsonLines(run.out);
        QCOMPARE(objects.size(), 5);
        QMap<int, QJsonObject> byLine;
        for (const QJsonObject& object : objects)
            byLine[object["line"].toInt()] = object;
        QCOMPARE(byLine.keys(), (QList<int>{1, 2, 3, 4, 5}));
        QCOMPARE(byLine[1], (QJsonObject{{"line", 1}, {"output", "1.png"}, {"ok", true}}));
        QCOMPARE(byLine[4],
                 (QJsonObject{{"line", 4}, {"output", "4 \"quoted\".jpg"}, {"ok", true}}));
        QCOMPARE(byLine[2],
                 (QJsonObject{{"line", 2},
                              {"ok", false},
                              {"error", "未知的搜索引擎 'bing'（可用：baidu、google）"}}));
        QCOMPARE(byLine[3]["ok"], QJsonValue(false));
        QVERIFY(byLine[5]["error"].toString().contains("路径离开了输出文件夹"));
        QVERIFY(run.out.startsWith("{\"line\": "));
        QVERIFY2(run.err.contains("-:2: 未知的搜索引擎"), qPrintable(run.err));
        QVERIFY2(run.err.contains("已生成 2 张，失败 3 张"), qPrintable(run.err));
        QCOMPARE(ReadFile(dir.filePath("out/4 \"quoted\".jpg")),
                 ExpectedFile("google", "a\"quoted\"", "b", "4.jpg"));
    }

    // A bot keeps the pipe open: each line is drawn, and reported, while it stays open.
    void linesOnAnOpenPipeAreDrawnAtOnce() {
        QTemporaryDir dir;
        RunningBatch batch({"--batch", "-", "--json"}, dir.path());
        QVERIFY(batch.Started());
        const QString lines[] = {"1.png", "2.png", "3.png"};
        for (int i = 0; i < 3; ++i) {
            batch.Write(BatchLine("baidu", "a", QString::number(i), lines[i]));
            QVERIFY2(WaitUntil([&] { return JsonLines(batch.Out()).size() == i + 1; }, 20000),
                     qPrintable(batch.Err()));
            QCOMPARE(JsonLines(batch.Out()).last()["output"].toString(), lines[i]);
            QCOMPARE(ReadFile(dir.filePath(lines[i])),
                     ExpectedFile("baidu", "a", QString::number(i), lines[i]));
            QVERIFY(batch.Running());
        }
        batch.CloseInput();
        QCOMPARE(batch.Finish(), 0);
        QVERIFY2(batch.Err().contains("已生成 3 张，失败 0 张"), qPrintable(batch.Err()));
    }

    // A non-blocking standard input says "nothing yet" between lines; that is not the end.
    void nonBlockingInputIsReadToItsEnd() {
        QTemporaryDir dir;
        int ends[2];
        QCOMPARE(::pipe2(ends, O_CLOEXEC | O_NONBLOCK), 0);
        const int readEnd = ends[0];
        RunningBatch batch({"--batch", "-"}, dir.path(), [readEnd] {
            ::dup2(readEnd, STDIN_FILENO); // dup2 leaves O_NONBLOCK on, clears FD_CLOEXEC
        });
        ::close(ends[0]);
        QVERIFY(batch.Started());
        for (int i = 1; i <= 6; ++i) {
            const QByteArray line = BatchLine("google", "a", "b", QStringLiteral("%1.png").arg(i));
            QCOMPARE(::write(ends[1], line.constData(), line.size()), line.size());
            // Each line is drawn before the next is written: the input is empty in between.
            QVERIFY(WaitUntil(
                [&] { return QFile::exists(dir.filePath(QStringLiteral("%1.png").arg(i))); },
                20000));
        }
        ::close(ends[1]);
        QCOMPARE(batch.Finish(), 0);
        QVERIFY2(batch.Err().contains("已生成 6 张，失败 0 张"), qPrintable(batch.Err()));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 6);
    }

    // An input that cannot be read is a failed batch, never a quiet success.
    void unreadableInputFails_data() {
        QTest::addColumn<QString>("shell");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("says");
        QTest::newRow("standard input closed")
            << "exec \"$0\" --batch - <&-" << 2 << QStringLiteral("标准输入");
        QTest::newRow("a folder") << "exec \"$0\" --batch ." << 2
                                  << QStringLiteral("这是一个文件夹");
        QTest::newRow("a read that fails with EIO")
            << "exec \"$0\" --batch /proc/self/mem" << 2
            << QStringLiteral("读取 '/proc/self/mem' 时出错");
    }

    void unreadableInputFails() {
        QFETCH(QString, shell);
        QFETCH(int, status);
        QFETCH(QString, says);
        QTemporaryDir dir;
        const StripRun run = RunStrip({"-c", shell, QUILLFEN_STRIP}, dir.path(), {}, "sh");
        QCOMPARE(run.exitCode, status);
        QVERIFY2(run.err.contains(says), qPrintable(run.err));
        QVERIFY(QDir(dir.path()).isEmpty());
    }

    // Standard error goes to a pipe that nobody reads any more: the messages are lost, the
    // pictures are not.
    void closedStderrDoesNotStopTheBatch() {
        QTemporaryDir dir;
        int ends[2];
        QCOMPARE(::pipe2(ends, O_CLOEXEC), 0);
        ::close(ends[0]);
        const int writeEnd = ends[1];
        RunningBatch batch({"--batch", "-"}, dir.path(),
                           [writeEnd] { ::dup2(writeEnd, STDERR_FILENO); });
        ::close(ends[1]);
        QVERIFY(batch.Started());
        QByteArray lines;
        for (int i = 0; i < 300; ++i)
            lines += "bad line\n";
        for (int i = 1; i <= 3; ++i)
            lines += BatchLine("baidu", "a", "b", QStringLiteral("%1.png").arg(i));
        batch.Write(lines);
        batch.CloseInput();
        QCOMPARE(batch.Finish(), 1);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 3);
    }

    // --jobs 100000 is capped, with a note, and a batch of three lines forks three workers at
    // most.
    void jobsAreCapped() {
        QTemporaryDir dir;
        RunningBatch batch({"--batch", "-", "--jobs", "100000"}, dir.path());
        QVERIFY(batch.Started());
        QByteArray lines;
        for (int i = 1; i <= 3; ++i)
            lines += SlowLine(i, QStringLiteral("%1.bmp").arg(i));
        batch.Write(lines);
        QVERIFY(
            WaitUntil([&] { return QDir(dir.path()).entryList(QDir::Files).size() == 3; }, 30000));
        const size_t workers = ChildrenOf(batch.Pid()).size();
        QVERIFY2(workers >= 1 && workers <= 3, qPrintable(QString::number(workers)));
        batch.CloseInput();
        QCOMPARE(batch.Finish(), 0);
        const int cap = 4 * int(std::max(1u, std::thread::hardware_concurrency()));
        QVERIFY2(
            batch.Err().contains(QStringLiteral("--jobs 100000 太多：最多同时画 %1 张").arg(cap)),
            qPrintable(batch.Err()));
    }

    // SIGINT, SIGTERM or SIGHUP in the middle of a batch whose pipe is still open: the workers go,
    // no temporary file is left, every picture there is whole, the summary so far is printed, and
    // the status says which signal it was.
    void stopSignalEndsTheBatchCleanly_data() {
        QTest::addColumn<int>("signal");
        QTest::addColumn<QString>("name");
        QTest::newRow("SIGINT, as Ctrl-C") << int(SIGINT) << "SIGINT";
        QTest::newRow("SIGTERM, as a service stop") << int(SIGTERM) << "SIGTERM";
        QTest::newRow("SIGHUP, as a closed terminal") << int(SIGHUP) << "SIGHUP";
    }

    void stopSignalEndsTheBatchCleanly() {
        QFETCH(int, signal);
        QFETCH(QString, name);
        QTemporaryDir dir;
        RunningBatch batch({"--batch", "-", "--jobs", "4"}, dir.path());
        QVERIFY(batch.Started());
        QByteArray lines;
        for (int i = 1; i <= 1000; ++i)
            lines += SlowLine(i, QStringLiteral("%1.bmp").arg(i));
        batch.Write(lines);
        QVERIFY(
            WaitUntil([&] { return QDir(dir.path()).entryList(QDir::Files).size() >= 8; }, 30000));
        const std::vector<pid_t> workers = ChildrenOf(batch.Pid());
        QVERIFY(!workers.empty());

        ::kill(batch.Pid(), signal);

        QCOMPARE(batch.Finish(20000), 128 + signal);
        const QStringList err = batch.Err().split('\n', Qt::SkipEmptyParts);
        QVERIFY2(err.size() >= 2 && err[err.size() - 2].contains("收到 " + name),
                 qPrintable(batch.Err()));
        QVERIFY2(err.last().contains("已生成 ") && err.last().contains("失败 0 张"),
                 qPrintable(batch.Err()));
        for (const pid_t worker : workers)
            QVERIFY(!ProcessExists(worker));
        QCOMPARE(TemporaryFiles(dir.path()), QStringList());
        QString broken;
        QVERIFY2(EveryFileIsWhole(dir.path(), &broken), qPrintable(broken));
        QVERIFY(QDir(dir.path()).entryList(QDir::Files).size() < 1000);
    }

    // Workers killed at random moments of a running batch: their lines fail, the batch goes on
    // with the others, and no temporary file is left of a write that was cut short.
    void killedWorkersLeaveNoTemporaryFile() {
        QTemporaryDir dir;
        RunningBatch batch({"--batch", "-", "--jobs", "3"}, dir.path());
        QVERIFY(batch.Started());
        int line = 0;
        qsizetype made = 0;
        for (int round = 0; round < 8; ++round) {
            QByteArray lines;
            for (int i = 0; i < 12; ++i, ++line)
                lines += SlowLine(line + 1, QStringLiteral("%1.bmp").arg(line + 1));
            batch.Write(lines);
            // A kill while the batch is at work: once it has a picture half written, or has made
            // one more since the last kill.
            QVERIFY(WaitUntil(
                [&] {
                    return !TemporaryFiles(dir.path()).isEmpty() ||
                           QDir(dir.path()).entryList(QDir::Files).size() > made;
                },
                20000, 1));
            made = QDir(dir.path()).entryList(QDir::Files).size();
            const std::vector<pid_t> workers = ChildrenOf(batch.Pid());
            if (!workers.empty())
                ::kill(workers[round % workers.size()], SIGKILL);
        }
        batch.CloseInput();
        const int status = batch.Finish();
        QVERIFY2(status == 0 || status == 1, qPrintable(batch.Err()));
        for (const QString& message : batch.Err().split('\n', Qt::SkipEmptyParts))
            QVERIFY2(message.contains("绘制这张图片的进程意外结束") || message.contains("已生成"),
                     qPrintable(message));
        QCOMPARE(TemporaryFiles(dir.path()), QStringList());
        QString broken;
        QVERIFY2(EveryFileIsWhole(dir.path(), &broken), qPrintable(broken));
    }
};

QTEST_MAIN(TestBatchCommand)
#include "test_batch_command.moc"
