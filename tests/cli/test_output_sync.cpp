// The end of a batch: each file system that holds a made picture is flushed once, and when that
// fails every made line on it is a failed line, named with its line number and output.

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>
#include <atomic>
#include <cerrno>
#include <set>
#include <sys/stat.h>

#include "TmpfsMount.h"
#include "cli/OutputSync.h"
#include "export/FileTarget.h"
#include "export/FileWrite.h"

using namespace quillfen;

namespace {

// What the stand-in for syncfs saw, and which file system it fails.
std::multiset<dev_t> synced;
dev_t failing = 0;
bool failAll = false;

// Held by the test until it lets go: a disk that takes its time.
std::atomic<bool> held{false};

int RecordingSync(int fd) {
    while (held.load())
        ::usleep(1000);
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        return -1;
    synced.insert(info.st_dev);
    if (failAll || info.st_dev == failing) {
        errno = EIO;
        return -1;
    }
    return 0;
}

dev_t DeviceOf(const QString& path) {
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_dev : 0;
}

// A picture to write and what the batch knows of it.
struct Output {
    int64_t line;
    QString path;
    FileTarget target;
    bool resolved;
};

Output Resolve(int64_t line, const QString& path) {
    Output output{line, path, {}, false};
    output.resolved = ResolveFileTarget(path, &output.target) == WriteFailure::None;
    return output;
}

// Watched before it is written, as the batch does; the made picture, once written.
OutputSync::Made Write(OutputSync& sync, Output& output) {
    sync.Watch(output.target);
    (void)WriteFileBytesAt(output.target, "picture", Durability::Later);
    return {output.line, output.path, output.target.Device()};
}

} // namespace

class TestOutputSync : public QObject {
    Q_OBJECT

private slots:
    void init() {
        synced.clear();
        failing = 0;
        failAll = false;
        held = false;
    }

    // On the flush thread: a flush that has begun covers the pictures added before it, and
    // those added while it runs wait for the next; each comes out once, made or failed.
    void flushOnItsThreadCoversWhatCameBefore_data() {
        QTest::addColumn<bool>("fails");
        QTest::newRow("the flushes succeed") << false;
        QTest::newRow("the flushes fail") << true;
    }

    void flushOnItsThreadCoversWhatCameBefore() {
        QFETCH(bool, fails);
        QTemporaryDir dir;
        Output outputs[] = {Resolve(1, dir.filePath("1.png")), Resolve(2, dir.filePath("2.png"))};
        OutputSync sync(RecordingSync);
        failAll = fails;
        held = true;
        sync.Add(Write(sync, outputs[0]));
        QVERIFY(sync.Begin());
        sync.Add(Write(sync, outputs[1]));
        QVERIFY(!sync.Begin()); // one at a time
        std::vector<OutputSync::Made> made;
        std::vector<BatchError> failed;
        QVERIFY(!sync.WaitForEnd(50));
        QVERIFY(!sync.End(&made, &failed));
        QCOMPARE(sync.Waiting(), size_t(1));

        held = false;
        for (const int64_t line : {1, 2}) {
            QVERIFY(sync.WaitForEnd(5000));
            QVERIFY(sync.End(&made, &failed));
            QCOMPARE(made.size() + failed.size(), size_t(1));
            QCOMPARE(fails ? failed[0].line : made[0].line, line);
            QVERIFY(line == 2 || sync.Begin());
        }
        QVERIFY(!sync.Flushing());
        QCOMPARE(sync.Waiting(), size_t(0));
    }

    // Two folders of one file system: one flush for both; a line that failed before is not
    // flushed for and never reported twice.
    void oneFlushPerFileSystem() {
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkpath("a") && QDir(dir.path()).mkpath("b"));
        Output outputs[] = {Resolve(1, dir.filePath("a/1.png")),
                            Resolve(2, dir.filePath("b/2.png")),
                            Resolve(3, dir.filePath("missing/3.png"))};
        QVERIFY(outputs[0].resolved && outputs[1].resolved && !outputs[2].resolved);
        OutputSync sync(RecordingSync);
        const OutputSync::Made first = Write(sync, outputs[0]);
        const OutputSync::Made second = Write(sync, outputs[1]);

        const std::vector<BatchError> failed = sync.Sync({first, second});

        QVERIFY(failed.empty());
        QCOMPARE(synced, std::multiset<dev_t>{DeviceOf(dir.path())});
    }

    // The flush fails: the pictures may not be on the disk, so their lines count as failed.
    void failedFlushFailsEveryLineOnThatFileSystem() {
        QTemporaryDir dir;
        Output outputs[] = {Resolve(4, dir.filePath("1.png")), Resolve(9, dir.filePath("2.png"))};
        OutputSync sync(RecordingSync);
        const OutputSync::Made first = Write(sync, outputs[0]);
        const OutputSync::Made second = Write(sync, outputs[1]);
        failAll = true;

        const std::vector<BatchError> failed = sync.Sync({second, first});

        QCOMPARE(failed.size(), size_t(2));
        QCOMPARE(failed[0].line, 9);
        QCOMPARE(failed[1].line, 4);
        QVERIFY2(failed[0].reason.contains(outputs[1].path), qPrintable(failed[0].reason));
        QVERIFY2(failed[0].reason.contains(WriteFailureReason(WriteFailure::Other)),
                 qPrintable(failed[0].reason));
        QCOMPARE(synced.size(), size_t(1)); // one try, not one per line
    }

    // Outputs on two file systems (a temporary folder and a tmpfs, reached through a symbolic
    // link in the folder): only the lines of the one that fails are failed.
    void onlyTheFailingFileSystemsLinesFail() {
        QTemporaryDir disk;
        // Not /dev/shm: nothing below /dev is a place for a picture.
        const testing::TmpfsMount memory("1m");
        if (!memory.Mounted() || DeviceOf(memory.Path()) == DeviceOf(disk.path()))
            QSKIP(
                "no second file system beside the temporary folder (mounting a tmpfs needs root)");
        QVERIFY(WriteBytesToFile(memory.FilePath("2.png"), "old"));
        QVERIFY(QFile::link(memory.FilePath("2.png"), disk.filePath("2.png")));
        Output outputs[] = {Resolve(1, disk.filePath("1.png")), Resolve(2, disk.filePath("2.png")),
                            Resolve(3, disk.filePath("3.png"))};
        OutputSync sync(RecordingSync);
        std::vector<OutputSync::Made> made;
        for (Output& output : outputs)
            made.push_back(Write(sync, output));
        failing = DeviceOf(disk.path());

        const std::vector<BatchError> failed = sync.Sync(made);

        QCOMPARE(failed.size(), size_t(2));
        QCOMPARE(failed[0].line, 1);
        QCOMPARE(failed[1].line, 3);
        QCOMPARE(synced, (std::multiset<dev_t>{DeviceOf(disk.path()), DeviceOf(memory.Path())}));
    }
};

QTEST_GUILESS_MAIN(TestOutputSync)
#include "test_output_sync.moc"
