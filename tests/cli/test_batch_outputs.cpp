// Where quillfen-strip's outputs land, as an attacker or a careless bot would aim them: a link and
// its target named by two lines, a line that failed and the next that names its file, a pair of
// names chosen to collide, a queue of lines under a small descriptor limit, names that are not
// UTF-8, the kernel's places and the program's own file, missing folders, picture types the
// window refuses, and, run as nobody, a replaced file's ACL and a hard link out of --output-dir;
// run as a user of its own, a batch with no task left for its flush thread.
// Every run is bounded.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "AddressSanitizer.h"
#include "BatchRun.h"
#include "Files.h"
#include "StripRun.h"
#include "TmpfsMount.h"
#include "WaitUntil.h"
#include "cli/StripMessages.h"
#include "export/FileWrite.h"
#include "export/PictureFile.h"

using namespace quillfen;
using namespace quillfen::testing;

namespace {

constexpr uid_t kNobody = 65534;

// A line of the google engine with `term` as its only distinguishing text.
QByteArray Line(const QString& term, const QString& output) {
    return BatchLine("google", term, "w", output);
}

QByteArray Expected(const QString& term, const QString& output) {
    return ExpectedFile("google", term, "w", output);
}

// Runs the command with a child-side setup (a limit, a user) before it starts.
StripRun RunWith(const QStringList& arguments, const QString& folder, const QByteArray& input,
                 const std::function<void()>& setup, const QString& program = QUILLFEN_STRIP,
                 int finishMs = 90000) {
    QProcess process;
    process.setWorkingDirectory(folder);
    if (setup)
        process.setChildProcessModifier(setup);
    process.start(program, arguments);
    StripRun run;
    if (!process.waitForStarted(10000))
        return run;
    process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(finishMs) || process.exitStatus() != QProcess::NormalExit)
        return run;
    run.exitCode = process.exitCode();
    run.out = process.readAllStandardOutput();
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

// The command as nobody, through runuser; false in `ran` where the machine does not allow it.
StripRun RunAsNobody(const QStringList& arguments, const QString& folder, const QByteArray& input,
                     bool* ran) {
    *ran = false;
    if (::geteuid() != 0 || !QFileInfo::exists("/usr/sbin/runuser"))
        return {};
    const StripRun probe = RunStrip({"-u", "nobody", "--", "/bin/true"}, folder, {},
                                    QStringLiteral("/usr/sbin/runuser"));
    if (probe.exitCode != 0)
        return {};
    *ran = true;
    return RunStrip(QStringList{"-u", "nobody", "--", QStringLiteral(QUILLFEN_STRIP)} + arguments,
                    folder, input, QStringLiteral("/usr/sbin/runuser"));
}

// A folder that nobody may enter.
bool OpenToAll(const QString& path) {
    return ::chmod(QFile::encodeName(path).constData(), 0755) == 0;
}

QString AclOf(const QString& path) {
    QProcess getfacl;
    getfacl.start("getfacl", {"--omit-header", "--absolute-names", path});
    if (!getfacl.waitForFinished(10000) || getfacl.exitCode() != 0)
        return {};
    return QString::fromUtf8(getfacl.readAllStandardOutput());
}

bool SetAcl(const QString& path, const QString& acl) {
    QProcess setfacl;
    setfacl.start("setfacl", {"--set", acl, path});
    return setfacl.waitForFinished(10000) && setfacl.exitStatus() == QProcess::NormalExit &&
           setfacl.exitCode() == 0;
}

// Files named by bytes that need not be UTF-8, so past QFile.
bool WriteRaw(const QByteArray& path, const QByteArray& bytes) {
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const bool written = ::write(fd, bytes.constData(), bytes.size()) == ssize_t(bytes.size());
    return ::close(fd) == 0 && written;
}

QByteArray ReadRaw(const QByteArray& path) {
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    QByteArray bytes;
    char buffer[65536];
    ssize_t got;
    while ((got = ::read(fd, buffer, sizeof buffer)) > 0)
        bytes.append(buffer, got);
    ::close(fd);
    return bytes;
}

QList<QJsonObject> Reports(const QByteArray& out) {
    QList<QJsonObject> reports;
    for (const QByteArray& line : out.split('\n'))
        if (!line.isEmpty())
            reports << QJsonDocument::fromJson(line).object();
    return reports;
}

} // namespace

class TestBatchOutputs : public QObject {
    Q_OBJECT

private slots:
    // A link and the file it leads to are one output, whether the file exists yet or not, on
    // one process or on workers: the later line is refused and the earlier one's picture stays.
    // (Before, a dangling link's line replaced the first line's picture.)
    void linkAndTargetAreOneOutput_data() {
        QTest::addColumn<QString>("jobs");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::newRow("target, then a dangling link to it, one process") << "1"
                                                                         << "m.png"
                                                                         << "l.png";
        QTest::newRow("target, then a dangling link to it, two workers") << "2"
                                                                         << "m.png"
                                                                         << "l.png";
        QTest::newRow("a dangling link, then its target") << "1"
                                                          << "l.png"
                                                          << "m.png";
        QTest::newRow("two dangling links to one file") << "2"
                                                        << "l.png"
                                                        << "k.png";
        QTest::newRow("a link to a folder, then the folder's file") << "2"
                                                                    << "s/x.png"
                                                                    << "sub/x.png";
    }
    void linkAndTargetAreOneOutput() {
        QFETCH(QString, jobs);
        QFETCH(QString, first);
        QFETCH(QString, second);
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkpath("d/sub"));
        const QString d = dir.filePath("d");
        QVERIFY(QFile::link("m.png", d + "/l.png"));
        QVERIFY(QFile::link("m.png", d + "/k.png"));
        QVERIFY(QFile::link("sub", d + "/s"));

        const StripRun run = RunStrip({"--batch", "-", "--output-dir", "d", "--jobs", jobs},
                                      dir.path(), Line("ONE", first) + Line("TWO", second));
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains(StripMessages::SameOutputAs(1)), qPrintable(run.err));
        QVERIFY2(run.err.contains("-:2: "), qPrintable(run.err));
        QCOMPARE(ReadFile(d + '/' + first), Expected("ONE", first));
    }

    // The same when the link's line comes after the target was written: the outcome does not
    // depend on whether the first picture is on the disk yet.
    void linkAfterItsTargetIsWritten() {
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir("d"));
        QVERIFY(QFile::link("m.png", dir.filePath("d/l.png")));
        RunningBatch batch({"--batch", "-", "--output-dir", "d", "--json", "--jobs", "2"},
                           dir.path());
        QVERIFY(batch.Started());
        batch.Write(Line("ONE", "m.png"));
        QVERIFY2(WaitUntil([&] { return Reports(batch.Out()).size() == 1; }, 30000),
                 qPrintable(batch.Err()));
        batch.Write(Line("TWO", "l.png"));
        batch.CloseInput();
        QCOMPARE(batch.Finish(), 1);
        QVERIFY2(batch.Err().contains(StripMessages::SameOutputAs(1)), qPrintable(batch.Err()));
        QCOMPARE(ReadFile(dir.filePath("d/m.png")), Expected("ONE", "m.png"));
    }

    // A line that failed (a full disk) holds no claim: a later line naming its file writes it.
    // (Before: "第 1 行已经写这个文件", though no file existed.)
    void failedLineReleasesItsClaim() {
        if (::geteuid() != 0)
            QSKIP("needs root: mounting a small tmpfs");
        const TmpfsMount disk("256k");
        if (!disk.Mounted())
            QSKIP("mounting a tmpfs failed (not allowed here)");
        // Fill the disk, so that the first picture cannot be written.
        {
            QFile filler(disk.FilePath("filler"));
            QVERIFY(filler.open(QIODevice::WriteOnly));
            const QByteArray block(4096, 'x');
            while (filler.write(block) == block.size() && filler.flush()) {
            }
        }
        RunningBatch batch({"--batch", "-", "--output-dir", disk.Path(), "--json", "--jobs", "2"},
                           disk.Path());
        QVERIFY(batch.Started());
        batch.Write(Line("ONE", "a.png"));
        QVERIFY2(WaitUntil([&] { return Reports(batch.Out()).size() == 1; }, 30000),
                 qPrintable(batch.Err()));
        QCOMPARE(Reports(batch.Out())[0].value("ok").toBool(), false);
        QVERIFY2(batch.Err().contains(WriteFailureReason(WriteFailure::DiskFull)),
                 qPrintable(batch.Err()));
        QVERIFY(QFile::remove(disk.FilePath("filler")));

        batch.Write(Line("TWO", "a.png"));
        QVERIFY2(WaitUntil([&] { return Reports(batch.Out()).size() == 2; }, 30000),
                 qPrintable(batch.Err()));
        QVERIFY2(Reports(batch.Out())[1].value("ok").toBool(), qPrintable(batch.Err()));
        batch.CloseInput();
        QCOMPARE(batch.Finish(), 1);
        QCOMPARE(ReadFile(disk.FilePath("a.png")), Expected("TWO", "a.png"));
    }

    // Two names whose unseeded hashes collide, chosen by anyone: both are made, in every batch.
    void chosenNamePairIsTwoOutputs() {
        QTemporaryDir dir;
        const QString a = "c225ef4a4dde5520b.png", b = "cd140284ba360b892.png";
        const StripRun run =
            RunStrip({"--batch", "-", "--jobs", "1"}, dir.path(), Line("A", a) + Line("B", b));
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        QCOMPARE(ReadFile(dir.filePath(a)), Expected("A", a));
        QCOMPARE(ReadFile(dir.filePath(b)), Expected("B", b));
    }

    // Lines waiting for a worker hold no descriptor: under a limit of 20, every line of 200 is
    // made. (Before, 192 of 200 failed with "写入文件时出错".) Tighter limits too, near the fewest
    // the batch needs with its flush thread, stop signals and copies of two pipes as standard
    // streams (13): a line whose folder finds no descriptor waits for those of the lines in
    // flight, and a flush done here for want of a thread is not followed by an endless wait.
    // (Before, two workers under 16 hung after the last report; under 19, 196 lines failed.) The
    // batch starts with its standard streams only, whatever the test runner left open. 200
    // pictures take a tenth of a second: the bound is for a batch that does not end.
    void queuedLinesHoldNoDescriptors_data() {
        QTest::addColumn<QString>("jobs");
        QTest::addColumn<int>("limit");
        QTest::newRow("drawn by the main process") << "1" << 20;
        QTest::newRow("two workers") << "2" << 20;
        QTest::newRow("drawn by the main process, 14 descriptors") << "1" << 14;
        QTest::newRow("two workers, 14 descriptors") << "2" << 14;
        QTest::newRow("two workers, 16 descriptors") << "2" << 16;
        QTest::newRow("two workers, 19 descriptors") << "2" << 19;
        QTest::newRow("four workers, 16 descriptors") << "4" << 16;
    }
    void queuedLinesHoldNoDescriptors() {
#ifdef QUILLFEN_UNDER_ASAN
        // The sanitizers' runtime needs descriptors of its own: UBSan tests whether memory can be
        // read through a pipe, and without one it reports a fault where there is none.
        QSKIP("the sanitizers need descriptors of their own");
#endif
        QFETCH(QString, jobs);
        QFETCH(int, limit);
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir("out"));
        QByteArray batch;
        for (int i = 1; i <= 200; ++i)
            batch += BatchLine("baidu", QString::number(i), "w", QStringLiteral("%1.bmp").arg(i));
        const StripRun run = RunWith(
            {"--batch", "-", "--output-dir", "out", "--jobs", jobs}, dir.path(), batch,
            [limit] {
                (void)::close_range(3, ~0U, 0);
                const rlimit files{rlim_t(limit), rlim_t(limit)};
                (void)::setrlimit(RLIMIT_NOFILE, &files);
            },
            QUILLFEN_STRIP, 30000);
        QVERIFY2(run.exitCode == 0, qPrintable(run.err.left(2000)));
        QCOMPARE(Entries(dir.filePath("out")).size(), 200);
    }

    // A batch whose flush thread cannot start (its user may run no fifth task: timeout, the
    // batch and its two workers are four) flushes in the main process, and still ends once the
    // last worker's report is in. (Before, it waited for ever after that flush, every picture
    // made.) The user is one of this test's own, so that no other process counts against the
    // limit; timeout stops a batch that hangs (SIGTERM: it ends its workers).
    void batchWithoutItsFlushThreadEnds() {
        if (::geteuid() != 0 || !QFileInfo::exists("/usr/bin/setpriv"))
            QSKIP("needs root and setpriv to run the batch as a user of its own");
        QTemporaryDir dir;
        QVERIFY(OpenToAll(dir.path()));
        QVERIFY(QDir(dir.path()).mkdir("out"));
        QCOMPARE(::chmod(QFile::encodeName(dir.filePath("out")).constData(), 0777), 0);
        QByteArray batch;
        for (int i = 1; i <= 20; ++i)
            batch += BatchLine("baidu", QString::number(i), "w", QStringLiteral("%1.bmp").arg(i));
        const QString user = QString::number(300000 + ::getpid() % 100000);
        const StripRun run =
            RunWith({"--reuid=" + user, "--regid=" + user, "--clear-groups", "/bin/bash", "-c",
                     "ulimit -u 4 && exec timeout 20 \"$0\" \"$@\"", QStringLiteral(QUILLFEN_STRIP),
                     "--batch", "-", "--output-dir", "out", "--jobs", "2"},
                    dir.path(), batch, {}, QStringLiteral("/usr/bin/setpriv"), 30000);
        QVERIFY2(run.exitCode == 0, qPrintable(run.err.left(2000)));
        QCOMPARE(Entries(dir.filePath("out")).size(), 20);
    }

    // Paths from the command line reach the file their bytes name, even where they are not
    // UTF-8: "o\xff" is not "o\xef\xbf\xbd" (U+FFFD), the folder beside it. (Before, the
    // picture went into the other folder.)
    void commandLinePathsAreKeptAsBytes_data() {
        QTest::addColumn<QString>("script"); // $0 is the command
        QTest::newRow("--output-dir")
            << "\"$0\" --batch b1.jsonl --output-dir \"$(printf 'o\\377')\"";
        QTest::newRow("-o") << "\"$0\" -e google -t A -w w -o \"$(printf 'o\\377/a.png')\"";
        QTest::newRow("--batch")
            << "\"$0\" --batch \"$(printf 'b\\377.jsonl')\" --output-dir \"$(printf 'o\\377')\"";
    }
    void commandLinePathsAreKeptAsBytes() {
        QFETCH(QString, script);
        QTemporaryDir dir;
        const QByteArray root = QFile::encodeName(dir.path()) + '/';
        QCOMPARE(::mkdir(root + "o\xff", 0755), 0);
        QCOMPARE(::mkdir(root + "o\xef\xbf\xbd", 0755), 0);
        QVERIFY(WriteRaw(root + "b1.jsonl", Line("A", "a.png")));
        QVERIFY(WriteRaw(root + "b\xff.jsonl", Line("A", "a.png")));
        QVERIFY(WriteRaw(root + "b\xef\xbf\xbd.jsonl", Line("WRONG", "a.png")));

        const StripRun run = RunStrip({"-c", script, QStringLiteral(QUILLFEN_STRIP)}, dir.path(),
                                      {}, QStringLiteral("/bin/sh"));
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        QCOMPARE(ReadRaw(root + "o\xff/a.png"), Expected("A", "a.png"));
        const QStringList wrong = Entries(dir.filePath(QString::fromUtf8("o\uFFFD")));
        // Names that are not UTF-8 are past QTemporaryDir too.
        QProcess::execute("rm", {"-rf", "--", dir.path()});
        QCOMPARE(wrong, QStringList());
    }

    // Nothing below /proc, /sys or /dev is written, whatever its file system (/dev/shm is a
    // tmpfs, and so is /sys/fs/cgroup on some machines), and neither is the program's own file.
    void kernelPlacesAndTheProgramAreRefused_data() {
        QTest::addColumn<QString>("output");
        QTest::addColumn<WriteFailure>("failure");
        const QString name = QStringLiteral("quillfen-test-%1.png").arg(::getpid());
        QTest::newRow("a tmpfs below /dev") << "/dev/shm/" + name << WriteFailure::NotRegularFile;
        QTest::newRow("below /sys") << "/sys/fs/cgroup/" + name << WriteFailure::NotRegularFile;
        QTest::newRow("/sys itself") << "/sys/" + name << WriteFailure::NotRegularFile;
        QTest::newRow("the program's own file") << "" << WriteFailure::ProgramFile;
    }
    void kernelPlacesAndTheProgramAreRefused() {
        QFETCH(QString, output);
        QFETCH(WriteFailure, failure);
        QTemporaryDir dir;
        // A copy of the program, so that the real one is never at risk.
        const QString program = dir.filePath("quillfen-strip");
        QVERIFY(QFile::copy(QUILLFEN_STRIP, program));
        QVERIFY(QFile::setPermissions(program, QFile::permissions(QUILLFEN_STRIP)));
        const QByteArray before = ReadFile(program);
        if (output.isEmpty())
            output = program;
        const bool existed = QFileInfo::exists(output);

        const StripRun run =
            RunStrip({"-e", "google", "-t", "x", "-w", "y", "-o", output}, dir.path(), {}, program);
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains(WriteFailureReason(failure)), qPrintable(run.err));
        if (!existed)
            QVERIFY(!QFileInfo::exists(output));
        QCOMPARE(ReadFile(program), before);
    }

    // The README's own example: its outputs' folder does not exist yet, and is made.
    void readmeExampleWorksAsWritten() {
        QTemporaryDir dir;
        const QByteArray batch =
            "{\"engine\": \"google\", \"term\": \"夸克\", \"words\": \"百度一下 你就知道\", "
            "\"output\": \"out/1.png\"}\n"
            "{\"engine\": \"baidu\", \"term\": \"lorvane\", \"words\": \"Tamsel Ravik\", "
            "\"output\": \"out/2.bmp\"}\n";
        QVERIFY(WriteAll(dir.filePath("pictures.jsonl"), batch));
        const StripRun run = RunStrip({"--batch", "pictures.jsonl"}, dir.path());
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        QCOMPARE(ReadFile(dir.filePath("out/1.png")),
                 ExpectedFile("google", "夸克", "百度一下 你就知道", "out/1.png"));
        QCOMPARE(ReadFile(dir.filePath("out/2.bmp")),
                 ExpectedFile("baidu", "lorvane", "Tamsel Ravik", "out/2.bmp"));
        const mode_t umask = ::umask(022);
        ::umask(umask);
        QCOMPARE(StatMode(dir.filePath("out")), mode_t(0777 & ~umask));
    }

    // Under --output-dir, missing folders are made only inside it, through the same resolution
    // as the file's.
    void missingFoldersAreMadeOnlyInside_data() {
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("made");    // relative to the test folder; empty: refused
        QTest::addColumn<QString>("notMade"); // a folder that must not appear
        QTest::newRow("nested, inside") << "a/b/c.png"
                                        << "d/a/b/c.png"
                                        << "";
        QTest::newRow("through a link inside") << "in/new/c.png"
                                               << "d/sub/new/c.png"
                                               << "";
        QTest::newRow("through a link out") << "out/new/c.png"
                                            << ""
                                            << "outside/new";
        QTest::newRow("up and out") << "../x/c.png"
                                    << ""
                                    << "x";
        QTest::newRow("up and out after a new folder") << "n/../../y/c.png"
                                                       << ""
                                                       << "y";
    }
    void missingFoldersAreMadeOnlyInside() {
        QFETCH(QString, output);
        QFETCH(QString, made);
        QFETCH(QString, notMade);
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkpath("d/sub"));
        QVERIFY(QDir(dir.path()).mkpath("outside"));
        QVERIFY(QFile::link("sub", dir.filePath("d/in")));
        QVERIFY(QFile::link(dir.filePath("outside"), dir.filePath("d/out")));
        const StripRun run =
            RunStrip({"--batch", "-", "--output-dir", "d"}, dir.path(), Line("A", output));
        if (made.isEmpty()) {
            QCOMPARE(run.exitCode, 1);
            QVERIFY2(run.err.contains(WriteFailureReason(WriteFailure::OutsideFolder)),
                     qPrintable(run.err));
        } else {
            QVERIFY2(run.exitCode == 0, qPrintable(run.err));
            QCOMPARE(ReadFile(dir.filePath(made)), Expected("A", output));
        }
        if (!notMade.isEmpty())
            QVERIFY(!QFileInfo::exists(dir.filePath(notMade)));
    }

    // The names the window's save refuses are refused here too, with its reason, and exit 1.
    // (Before, -o x.webp wrote a BMP named .webp and exited 0.)
    void unwrittenPictureTypesAreRefused_data() {
        QTest::addColumn<bool>("batch");
        QTest::addColumn<QString>("output");
        QTest::newRow("-o .webp") << false << "x.webp";
        QTest::newRow("-o .GIF") << false << "x.GIF";
        QTest::newRow("a batch line's .tif, in a missing folder") << true << "new/x.tif";
    }
    void unwrittenPictureTypesAreRefused() {
        QFETCH(bool, batch);
        QFETCH(QString, output);
        QTemporaryDir dir;
        const StripRun run =
            batch ? RunStrip({"--batch", "-"}, dir.path(), Line("A", output))
                  : RunStrip({"-e", "google", "-t", "A", "-w", "w", "-o", output}, dir.path());
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains(UnwrittenPictureTypeReason(output)), qPrintable(run.err));
        QCOMPARE(Entries(dir.path()), QStringList());
    }

    // A replaced file keeps its ACL: the group gains nothing, the user it names keeps access.
    // (Before, "group::--- mask::rw-" became "group::rw-" and the named user lost the file.)
    void replacedFileKeepsItsAcl_data() {
        QTest::addColumn<bool>("asNobody");
        QTest::newRow("as root") << false;
        QTest::newRow("as nobody, the file's owner") << true;
    }
    void replacedFileKeepsItsAcl() {
        QFETCH(bool, asNobody);
        if (QStandardPaths::findExecutable("setfacl").isEmpty())
            QSKIP("no setfacl (Debian package acl)");
        QTemporaryDir dir;
        QVERIFY(OpenToAll(dir.path()));
        const QString file = dir.filePath("f.png");
        QVERIFY(WriteAll(file, "old"));
        if (asNobody) {
            QCOMPARE(::chown(QFile::encodeName(dir.path()).constData(), kNobody, kNobody), 0);
            QCOMPARE(::chown(QFile::encodeName(file).constData(), kNobody, kNobody), 0);
        }
        if (!SetAcl(file, "u::rw-,u:daemon:rw-,g::---,m::rw-,o::---"))
            QSKIP("this file system takes no ACL");
        const QString before = AclOf(file);
        QVERIFY(before.contains("user:daemon:rw-"));

        const QStringList arguments{"-e", "google", "-t", "A", "-w", "w", "-o", "f.png"};
        StripRun run;
        if (asNobody) {
            bool ran = false;
            run = RunAsNobody(arguments, dir.path(), {}, &ran);
            if (!ran)
                QSKIP("cannot run as nobody here (runuser)");
        } else {
            run = RunStrip(arguments, dir.path());
        }
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        QCOMPARE(ReadFile(file), Expected("A", "f.png"));
        QCOMPARE(AclOf(file), before);
    }

    // The in-place rewrite (the folder refuses a temporary file) never follows a hard link out
    // of --output-dir; a file of one name is still rewritten there. Run as nobody, who may write
    // the file but not the folder. (Before, the file outside became a PNG.)
    void inPlaceRewriteRefusesHardLinks_data() {
        QTest::addColumn<bool>("hardLink");
        QTest::newRow("a hard link to a file outside") << true;
        QTest::newRow("a file of its own") << false;
    }
    void inPlaceRewriteRefusesHardLinks() {
        QFETCH(bool, hardLink);
        QTemporaryDir dir;
        QVERIFY(OpenToAll(dir.path()));
        QVERIFY(QDir(dir.path()).mkdir("in"));
        QVERIFY(QDir(dir.path()).mkdir("outside"));
        const QString outside = dir.filePath("outside/secret");
        const QString inside = dir.filePath("in/h.png");
        QVERIFY(WriteAll(outside, "the file outside"));
        QVERIFY(::chmod(QFile::encodeName(outside).constData(), 0666) == 0);
        if (hardLink) {
            QCOMPARE(::link(QFile::encodeName(outside).constData(),
                            QFile::encodeName(inside).constData()),
                     0);
        } else {
            QVERIFY(WriteAll(inside, "old"));
            QVERIFY(::chmod(QFile::encodeName(inside).constData(), 0666) == 0);
        }

        bool ran = false;
        const StripRun run = RunAsNobody({"--batch", "-", "--output-dir", "in"}, dir.path(),
                                         Line("A", "h.png"), &ran);
        if (!ran)
            QSKIP("cannot run as nobody here (runuser, as root)");
        QCOMPARE(ReadFile(outside), QByteArray("the file outside"));
        if (hardLink) {
            QCOMPARE(run.exitCode, 1);
            QVERIFY2(run.err.contains(WriteFailureReason(WriteFailure::HardLinked)),
                     qPrintable(run.err));
        } else {
            QVERIFY2(run.exitCode == 0, qPrintable(run.err));
            QCOMPARE(ReadFile(inside), Expected("A", "h.png"));
        }
    }

private:
    static mode_t StatMode(const QString& path) {
        struct stat info {};
        return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : 0;
    }
};

QTEST_MAIN(TestBatchOutputs)
#include "test_batch_outputs.moc"
