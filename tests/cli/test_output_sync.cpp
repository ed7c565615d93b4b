// The end of a batch: each file system that holds a made picture is flushed once, and when that
// fails every made line on it is a failed line, named with its line number and output.

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>
#include <cerrno>
#include <set>
#include <sys/stat.h>

#include "cli/OutputSync.h"
#include "export/FileWrite.h"

using namespace quillfen;

namespace {

// What the stand-in for syncfs saw, and which file system it fails.
std::multiset<dev_t> synced;
dev_t failing = 0;
bool failAll = false;

int RecordingSync(int fd) {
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

StripJob Job(int64_t line, const QString& output) {
    return {line, &EngineRow(EngineGoogle), {}, {}, output};
}

} // namespace

class TestOutputSync : public QObject {
    Q_OBJECT

private slots:
    void init() {
        synced.clear();
        failing = 0;
        failAll = false;
    }

    // Two folders of one file system: one flush for both; a line that failed before is not
    // flushed for and never reported twice.
    void oneFlushPerFileSystem() {
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkpath("a") && QDir(dir.path()).mkpath("b"));
        const std::vector<StripJob> jobs{Job(1, dir.filePath("a/1.png")),
                                         Job(2, dir.filePath("b/2.png")),
                                         Job(3, dir.filePath("missing/3.png"))};
        OutputSync sync(jobs, RecordingSync);
        for (const StripJob& job : jobs)
            (void)WriteFileBytes(job.output, "picture", Durability::Later);

        const std::vector<BatchError> failed = sync.Sync({&jobs[0], &jobs[1]});

        QVERIFY(failed.empty());
        QCOMPARE(synced, std::multiset<dev_t>{DeviceOf(dir.path())});
    }

    // The flush fails: the pictures may not be on the disk, so their lines count as failed.
    void failedFlushFailsEveryLineOnThatFileSystem() {
        QTemporaryDir dir;
        const std::vector<StripJob> jobs{Job(4, dir.filePath("1.png")),
                                         Job(9, dir.filePath("2.png"))};
        OutputSync sync(jobs, RecordingSync);
        for (const StripJob& job : jobs)
            QVERIFY(WriteBytesToFile(job.output, "picture", nullptr, Durability::Later));
        failAll = true;

        const std::vector<BatchError> failed = sync.Sync({&jobs[1], &jobs[0]});

        QCOMPARE(failed.size(), size_t(2));
        QCOMPARE(failed[0].line, 9);
        QCOMPARE(failed[1].line, 4);
        QVERIFY2(failed[0].reason.contains(jobs[1].output), qPrintable(failed[0].reason));
        QVERIFY2(failed[0].reason.contains(WriteFailureReason(WriteFailure::Other)),
                 qPrintable(failed[0].reason));
        QCOMPARE(synced.size(), size_t(1)); // one try, not one per line
    }

    // Outputs on two file systems (a temporary folder and a tmpfs, reached through a symbolic
    // link in the folder): only the lines of the one that fails are failed.
    void onlyTheFailingFileSystemsLinesFail() {
        QTemporaryDir disk;
        QTemporaryDir memory(QStringLiteral("/dev/shm/quillfen-sync-XXXXXX"));
        if (!memory.isValid() || DeviceOf(memory.path()) == DeviceOf(disk.path()))
            QSKIP("no second file system beside the temporary folder");
        QVERIFY(WriteBytesToFile(memory.filePath("2.png"), "old"));
        QVERIFY(QFile::link(memory.filePath("2.png"), disk.filePath("2.png")));
        const std::vector<StripJob> jobs{Job(1, disk.filePath("1.png")),
                                         Job(2, disk.filePath("2.png")),
                                         Job(3, disk.filePath("3.png"))};
        OutputSync sync(jobs, RecordingSync);
        for (const StripJob& job : jobs)
            QVERIFY(WriteBytesToFile(job.output, "picture", nullptr, Durability::Later));
        failing = DeviceOf(disk.path());

        const std::vector<BatchError> failed = sync.Sync({&jobs[0], &jobs[1], &jobs[2]});

        QCOMPARE(failed.size(), size_t(2));
        QCOMPARE(failed[0].line, 1);
        QCOMPARE(failed[1].line, 3);
        QCOMPARE(synced, (std::multiset<dev_t>{DeviceOf(disk.path()), DeviceOf(memory.path())}));
    }
};

QTEST_GUILESS_MAIN(TestOutputSync)
#include "test_output_sync.moc"
