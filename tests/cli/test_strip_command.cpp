// quillfen-strip as a script runs it: its pictures are the window's saved pictures for the same
// texts (the engine named by its key or by the window's name), a batch makes its good lines and
// names its bad ones, a second line writing one file fails by name whatever the timing, and
// usage errors end it with one line and status 2.

#include <QDir>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "../strip/StripTestSupport.h"
#include "Files.h"
#include "PixelDifference.h"
#include "StripRun.h"
#include "WaitUntil.h"
#include "app/Lifecycle.h"
#include "app/StripHandlers.h"
#include "app/WindowGlobals.h"
#include "export/EncoderBackground.h"
#include "export/PictureExport.h"
#include "export/PictureFile.h"

using namespace quillfen;
using quillfen::testing::PixelDifference;
using quillfen::testing::ReadFile;
using quillfen::testing::RunStrip;
using quillfen::testing::WaitUntil;

namespace {

// What the window shows after its texts were typed and the engine chosen: its panel's picture.
QImage WindowStrip(const QString& engine, const QString& term, const QString& words) {
    InitGlobals();
    CurrentEngine = 0;
    testing::FakeStripView view;
    view.term = TextFromUnicode(term);
    view.suggestion = TextFromUnicode(words);
    OnWindowCreated(view);
    OnEngineClicked(view, *FindEngine(engine));
    return view.Panel().OffscreenImage();
}

// The window's saved file of the strip it shows after its texts were typed and the engine chosen,
// in the format the name asks for: its panel's picture, encoded as its save encodes it.
ByteString WindowFile(const QString& engine, const QString& term, const QString& words,
                      const QString& name) {
    InitGlobals();
    CurrentEngine = 0;
    testing::FakeStripView view;
    view.term = TextFromUnicode(term);
    view.suggestion = TextFromUnicode(words);
    OnWindowCreated(view);
    OnEngineClicked(view, *FindEngine(engine));
    return EncodePanel(view.Panel(), FormatForPath(name));
}

QByteArray BatchLine(const QString& engine, const QString& term, const QString& words,
                     const QString& output) {
    const QJsonObject line{
        {"engine", engine}, {"term", term}, {"words", words}, {"output", output}};
    return QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n';
}

// Where "-o -" sends its bytes in a run: a terminal, a pipe or a file.
enum class StandardOutput { Terminal, Pipe, File };

// What a run with its standard output on a terminal, a pipe or a file did: the exit status (-1
// when it did not end by itself within a minute), what reached that output, what it said.
struct OutputRun {
    int status = -1;
    QByteArray out;
    QString err;
};

OutputRun RunWithStandardOutput(StandardOutput kind, const QString& folder) {
    int outWrite = -1, outRead = -1; // the child's end, and where the test reads what came
    if (kind == StandardOutput::Terminal) {
        if (::openpty(&outRead, &outWrite, nullptr, nullptr, nullptr) != 0)
            return {};
    } else if (kind == StandardOutput::Pipe) {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0)
            return {};
        outRead = ends[0], outWrite = ends[1];
    } else {
        const QByteArray path = QFile::encodeName(folder + QStringLiteral("/out"));
        outWrite = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        outRead = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    }
    int errEnds[2];
    if (outWrite < 0 || outRead < 0 || ::pipe2(errEnds, O_CLOEXEC) != 0)
        return {};
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(outWrite, STDOUT_FILENO);
        ::dup2(errEnds[1], STDERR_FILENO);
        ::execl(QUILLFEN_STRIP, QUILLFEN_STRIP, "-e", "baidu", "-t", "夸克", "-o", "-",
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(outWrite);
    ::close(errEnds[1]);
    OutputRun run;
    QByteArray err;
    // Both ends until the child's last writer is gone (EOF, or EIO on a terminal); a file is read
    // once the child has ended.
    bool outOpen = kind != StandardOutput::File, errOpen = true;
    QElapsedTimer waited;
    waited.start();
    char buffer[65536];
    while ((outOpen || errOpen) && waited.elapsed() < 60000) {
        pollfd ready[2] = {{outOpen ? outRead : -1, POLLIN, 0}, {errEnds[0], POLLIN, 0}};
        if (!errOpen)
            ready[1].fd = -1;
        if (::poll(ready, 2, 1000) <= 0)
            continue;
        for (int i = 0; i < 2; ++i) {
            if (ready[i].fd < 0 || !ready[i].revents)
                continue;
            const ssize_t got = ::read(ready[i].fd, buffer, sizeof buffer);
            if (got <= 0)
                (i == 0 ? outOpen : errOpen) = false;
            else
                (i == 0 ? run.out : err).append(buffer, got);
        }
    }
    // Its outputs closed, the child is ending.
    int status = 0;
    const bool ended =
        WaitUntil([&] { return ::waitpid(child, &status, WNOHANG) == child; }, 10000, 5);
    if (!ended) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
    } else if (WIFEXITED(status)) {
        run.status = WEXITSTATUS(status);
    }
    for (ssize_t got;
         kind == StandardOutput::File && (got = ::read(outRead, buffer, sizeof buffer)) > 0;)
        run.out.append(buffer, got);
    ::close(outRead);
    ::close(errEnds[0]);
    run.err = QString::fromUtf8(err);
    return run;
}

} // namespace

class TestStripCommand : public QObject {
    Q_OBJECT

private slots:
    void pictureIsTheWindowsSavedPicture_data() {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QString>("term");
        QTest::addColumn<QString>("words");
        QTest::addColumn<QString>("name");
        QTest::newRow("baidu, Chinese and Latin, BMP") << "baidu"
                                                       << "夸克 lorvane"
                                                       << "Tamsel Ravik 百度一下"
                                                       << "a.bmp";
        QTest::newRow("google, PNG") << "google"
                                     << "lorvane 夸克"
                                     << "你就知道  two"
                                     << "a.png";
        QTest::newRow("baidu, JPEG") << "baidu"
                                     << "x"
                                     << "y z"
                                     << "a.JPG";
        QTest::newRow("google, empty texts, any other name is BMP") << "google"
                                                                    << ""
                                                                    << ""
                                                                    << "a.jpg.txt";
        QTest::newRow("google by the window's name 谷歌") << "谷歌"
                                                          << "lorvane"
                                                          << "Tamsel Ravik"
                                                          << "a.png";
        QTest::newRow("baidu by the window's name 百度") << "百度"
                                                         << "夸克"
                                                         << "百度一下"
                                                         << "a.bmp";
        QTest::newRow("emoji and a four-byte character, PNG") << "baidu"
                                                              << "😀 𠀀"
                                                              << "a\tb"
                                                              << "a.png";
    }

    void pictureIsTheWindowsSavedPicture() {
        QFETCH(QString, engine);
        QFETCH(QString, term);
        QFETCH(QString, words);
        QFETCH(QString, name);
        QTemporaryDir dir;
        const testing::StripRun run = RunStrip(
            {"--engine", engine, "--term", term, "--words", words, "-o", dir.filePath(name)});
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        QVERIFY2(run.out.isEmpty(), run.out.constData());
        const ByteString file = ReadFile(dir.filePath(name));
        QVERIFY(!file.isEmpty());
        QVERIFY(file == WindowFile(engine, term, words, name));
    }

    void dashWritesPngToStandardOutput() {
        const testing::StripRun run =
            RunStrip({"-e", "google", "-t", "夸克", "-w", "Tamsel 百度", "-o", "-"});
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        QVERIFY(run.out.startsWith("\x89PNG\r\n\x1a\n"));
        const QImage picture = QImage::fromData(run.out, "PNG");
        const QImage expected = WindowStrip("google", "夸克", "Tamsel 百度");
        const QString difference =
            PixelDifference(picture, expected, QStringLiteral("strip-command"));
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
    }

    // "-o -" writes only where the bytes are wanted: a terminal is refused with a usage error
    // before anything is drawn, a pipe or a file that standard output was sent to takes the PNG.
    void dashRefusesATerminal_data() {
        QTest::addColumn<StandardOutput>("output");
        QTest::addColumn<int>("status");
        QTest::newRow("a terminal: refused, nothing written") << StandardOutput::Terminal << 2;
        QTest::newRow("a pipe: the PNG") << StandardOutput::Pipe << 0;
        QTest::newRow("a file: the PNG") << StandardOutput::File << 0;
    }

    void dashRefusesATerminal() {
        QFETCH(StandardOutput, output);
        QFETCH(int, status);
        if (output == StandardOutput::Terminal) {
            int master = -1, slave = -1; // a package build's chroot may have no /dev/pts
            if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
                QSKIP("no pseudo-terminal here");
            ::close(master), ::close(slave);
        }
        QTemporaryDir dir;
        const OutputRun run = RunWithStandardOutput(output, dir.path());
        QCOMPARE(run.status, status);
        if (status == 0) {
            QVERIFY2(run.err.isEmpty(), qPrintable(run.err));
            const QImage picture = QImage::fromData(run.out, "PNG");
            const QString difference = PixelDifference(picture, WindowStrip("baidu", "夸克", ""),
                                                       QStringLiteral("strip-dash"));
            QVERIFY2(difference.isEmpty(), qPrintable(difference));
        } else {
            QVERIFY2(run.out.isEmpty(), run.out.toHex().left(64).constData());
            QCOMPARE(run.err.count('\n'), 1);
            QVERIFY2(run.err.startsWith("quillfen-strip: 标准输出是终端"), qPrintable(run.err));
        }
    }

    void batchMakesGoodLinesAndNamesBadOnes() {
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir("out"));
        QByteArray batch;
        batch += BatchLine("baidu", "第一", "a b", "out/1.png");  // 1
        batch += "{\"engine\": \"baidu\", \"term\": \"x\"\n";     // 2 not JSON
        batch += BatchLine("bing", "t", "w", "out/3.png");        // 3 unknown engine
        batch += BatchLine("google", "第四", "c d", "out/4.bmp"); // 4
        batch += "{\"engine\": \"google\", \"term\": \"t\", \"output\": \"out/5.png\"}\n"; // 5
        batch += BatchLine("google", "t", "w", "b.jsonl/6.png"); // 6 unwritable
        batch += BatchLine("baidu", "第七", "e", "out/7.jpg");   // 7
        QFile file(dir.filePath("b.jsonl"));
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(batch) == batch.size());
        file.close();

        const testing::StripRun run = RunStrip({"--batch", "b.jsonl", "--jobs", "3"}, dir.path());
        QCOMPARE(run.exitCode, 1);
        const QStringList lines = run.err.split('\n', Qt::SkipEmptyParts);
        // One message per bad line, naming it, then the summary; no progress bar off a terminal.
        QCOMPARE(lines.size(), 5);
        for (const char* bad : {"b.jsonl:2: ", "b.jsonl:3: ", "b.jsonl:5: ", "b.jsonl:6: "})
            QCOMPARE(lines.filter(bad).size(), 1);
        QVERIFY2(lines.filter("b.jsonl:6: ").first().contains("b.jsonl/6.png"),
                 qPrintable(run.err));
        QVERIFY2(lines.last().contains("已生成 3 张，失败 4 张"), qPrintable(lines.last()));
        QVERIFY(!run.err.contains('\r'));

        QCOMPARE(ReadFile(dir.filePath("out/1.png")), WindowFile("baidu", "第一", "a b", "1.png"));
        QCOMPARE(ReadFile(dir.filePath("out/4.bmp")), WindowFile("google", "第四", "c d", "4.bmp"));
        QCOMPARE(ReadFile(dir.filePath("out/7.jpg")), WindowFile("baidu", "第七", "e", "7.jpg"));
        QCOMPARE(QDir(dir.filePath("out")).entryList(QDir::Files).size(), 3);
    }

    // A line's scale, or the command's --scale where the line has none, reaches the worker that
    // draws it: each picture is the one-picture command's at that scale, that many times 659 x 127.
    void scaledPicturesThroughWorkersAreTheCommands() {
        QTemporaryDir dir;
        const QByteArray withScale = [](const char* output, int scale) {
            QByteArray line = BatchLine("google", "夸克", "Tamsel 百度一下", output);
            line.chop(2); // the closing brace and the line feed
            return line + ", \"scale\": " + QByteArray::number(scale) + "}\n";
        }("3.png", 3);
        const QByteArray batch = BatchLine("google", "夸克", "Tamsel 百度一下", "default.png") +
                                 withScale +
                                 BatchLine("google", "夸克", "Tamsel 百度一下", "2.jpg");
        const testing::StripRun run =
            RunStrip({"--batch", "-", "--jobs", "3", "--scale", "2"}, dir.path(), batch);
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        const QList<QPair<QString, int>> outputs{{"default.png", 2}, {"3.png", 3}, {"2.jpg", 2}};
        for (const auto& [name, scale] : outputs) {
            const QString single = dir.filePath(QStringLiteral("single-") + name);
            QCOMPARE(RunStrip({"-e", "google", "-t", "夸克", "-w", "Tamsel 百度一下", "-s",
                               QString::number(scale), "-o", single})
                         .exitCode,
                     0);
            const QByteArray made = ReadFile(dir.filePath(name));
            QVERIFY2(made == ReadFile(single), qPrintable(name));
            QCOMPARE(QImage::fromData(made).size(), QSize(659, 127) * scale);
        }
    }

    void batchFromStandardInputAllGood() {
        QTemporaryDir dir;
        const QByteArray batch =
            BatchLine("baidu", "a", "b", "1.bmp") + BatchLine("google", "c", "d", "2.bmp");
        const testing::StripRun run = RunStrip({"--batch", "-"}, dir.path(), batch);
        QCOMPARE(run.exitCode, 0);
        QVERIFY2(run.err.contains("已生成 2 张，失败 0 张"), qPrintable(run.err));
        QCOMPARE(ReadFile(dir.filePath("2.bmp")), WindowFile("google", "c", "d", "2.bmp"));
    }

    // Sixty lines on eight workers name one file: the first line's picture is the file, every
    // later line fails naming the first, and no temporary file is left beside it. Once the
    // picture that stayed depended on which worker was last.
    void linesWritingOneFileLeaveTheFirstLinesPicture() {
        QTemporaryDir dir;
        const QString words[2] = {"短", QString(200, QChar(u'长')) + " end"};
        QByteArray batch;
        for (int i = 0; i < 60; ++i)
            batch += BatchLine(i % 2 ? "google" : "baidu", "same", words[i % 2],
                               i % 3 ? "same.png" : "./same.png");
        const testing::StripRun run = RunStrip({"--batch", "-", "--jobs", "8"}, dir.path(), batch);
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(ReadFile(dir.filePath("same.png")),
                 WindowFile("baidu", "same", words[0], "same.png"));
        const QStringList lines = run.err.split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 60);
        QCOMPARE(lines.filter("第 1 行已经写这个文件").size(), 59);
        QVERIFY2(lines.last().contains("已生成 1 张，失败 59 张"), qPrintable(lines.last()));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"same.png"});
    }

    // Past a file size limit the system sends SIGXFSZ, which would end the process half way;
    // the command ignores it, so the write fails and is reported, and the old file stays.
    void fileSizeLimitIsAFailedWrite() {
        QTemporaryDir dir;
        const QByteArray old("the old file");
        QFile file(dir.filePath("big.bmp"));
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(old) == old.size());
        file.close();
        // 100 blocks of 512 bytes: less than the 251,514 bytes of a BMP strip.
        const testing::StripRun run = RunStrip(
            {"-c", QStringLiteral("ulimit -f 100 && exec '%1' -e baidu -t a -w b -o big.bmp")
                       .arg(QUILLFEN_STRIP)},
            dir.path(), {}, "sh");
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains("big.bmp"), qPrintable(run.err));
        QCOMPARE(ReadFile(dir.filePath("big.bmp")), old);
    }

    void usageErrorsAreOneLineAndStatusTwo_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("unknown option") << QStringList{"--colour"};
        QTest::newRow("missing value") << QStringList{"-o", "a.png", "--engine"};
        QTest::newRow("unknown engine") << QStringList{"-e", "bing", "-o", "a.png"};
        QTest::newRow("unreadable batch") << QStringList{"--batch", "/nonexistent/b.jsonl"};
    }

    void usageErrorsAreOneLineAndStatusTwo() {
        QFETCH(QStringList, arguments);
        QTemporaryDir dir;
        const testing::StripRun run = RunStrip(arguments, dir.path());
        QCOMPARE(run.exitCode, 2);
        QVERIFY(run.out.isEmpty());
        QCOMPARE(run.err.count('\n'), 1);
        QVERIFY2(run.err.startsWith("quillfen-strip: "), qPrintable(run.err));
        QVERIFY(QDir(dir.path()).isEmpty());
    }

    // The messages that list the engines: an unknown one names the keys a script types; the
    // help names the window's names too.
    void messagesListTheEngines() {
        const testing::StripRun unknown = RunStrip({"-e", "bing", "-o", "a.png"});
        QCOMPARE(unknown.exitCode, 2);
        QCOMPARE(unknown.err,
                 QStringLiteral("quillfen-strip: 未知的搜索引擎 'bing'（可用：baidu、google）\n"));
        const testing::StripRun help = RunStrip({"--help"});
        QVERIFY2(help.out.contains("搜索引擎：baidu（百度）、google（谷歌）"),
                 help.out.constData());
    }

    void helpAndVersionGoToStandardOutput_data() {
        QTest::addColumn<QString>("option");
        QTest::addColumn<QByteArray>("begins");
        QTest::newRow("help") << "--help" << QByteArray("用法：quillfen-strip");
        QTest::newRow("version") << "--version" << QByteArray("quillfen-strip (Quillfen) ");
    }

    void helpAndVersionGoToStandardOutput() {
        QFETCH(QString, option);
        QFETCH(QByteArray, begins);
        const testing::StripRun run = RunStrip({option});
        QCOMPARE(run.exitCode, 0);
        QVERIFY2(run.out.startsWith(begins), run.out.constData());
        QVERIFY(run.err.isEmpty());
    }
};

QTEST_MAIN(TestStripCommand)
#include "test_strip_command.moc"
