// A save whose last steps fail: the flush to the disk (fsync), the close (where NFS and full
// quotas report a lost write) or the rename that puts the new file in the old one's place. Each
// is told as a failure, the old file keeps its bytes and no temporary file is left: a save that
// only looked whole would lose the picture without a word. The failures come from this test's
// own fsync, close and renameat, which take the C library's place for every caller in this
// executable (the export library is linked in statically); they fail only while a case arms
// them, and only for a file written in the case's folder.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Files.h"
#include "export/FileWrite.h"

using namespace quillfen;
namespace qt = quillfen::testing;

Q_DECLARE_METATYPE(WriteFailure)
Q_DECLARE_METATYPE(Durability)

namespace {

enum class Step { None, Sync, Close, Rename };

// The armed step, its error, and the folder whose files it fails.
std::atomic<Step> gFailing{Step::None};
int gError = 0;
char gFolder[PATH_MAX] = {};

bool InFolder(const char* path) {
    const size_t length = std::strlen(gFolder);
    return length > 0 && std::strncmp(path, gFolder, length) == 0 && path[length] == '/';
}

// Whether the descriptor is a regular file in the folder, open for writing.
bool WrittenInFolder(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY)
        return false;
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char path[PATH_MAX];
    const ssize_t size = ::readlink(link, path, sizeof path - 1);
    if (size <= 0)
        return false;
    path[size] = '\0';
    return InFolder(path);
}

// Arms one step for the life of the object.
class Failing {
public:
    Failing(Step step, int error, const QString& folder) {
        std::snprintf(gFolder, sizeof gFolder, "%s", QFile::encodeName(folder).constData());
        gError = error;
        gFailing = step;
    }
    ~Failing() { gFailing = Step::None; }
    Failing(const Failing&) = delete;
    Failing& operator=(const Failing&) = delete;
};

} // namespace

extern "C" int fsync(int fd) {
    if (gFailing == Step::Sync && WrittenInFolder(fd)) {
        errno = gError;
        return -1;
    }
    return static_cast<int>(::syscall(SYS_fsync, fd));
}

// The descriptor is closed all the same, as Linux does when close reports an error.
extern "C" int close(int fd) {
    const bool fail = gFailing == Step::Close && WrittenInFolder(fd);
    const int closed = static_cast<int>(::syscall(SYS_close, fd));
    if (closed == 0 && fail) {
        errno = gError;
        return -1;
    }
    return closed;
}

extern "C" int renameat(int oldFolder, const char* oldName, int newFolder, const char* newName) {
    if (gFailing == Step::Rename) {
        errno = gError;
        return -1;
    }
    return static_cast<int>(::syscall(SYS_renameat, oldFolder, oldName, newFolder, newName));
}

class TestFileWriteFaults : public QObject {
    Q_OBJECT
private slots:
    void failedLastStepKeepsTheOldFile_data();
    void failedLastStepKeepsTheOldFile();
    void failedLastStepInPlaceIsTold_data();
    void failedLastStepInPlaceIsTold();
    void unarmedWriteSucceeds();
};

void TestFileWriteFaults::failedLastStepKeepsTheOldFile_data() {
    QTest::addColumn<int>("step");
    QTest::addColumn<int>("error");
    QTest::addColumn<Durability>("durability");
    QTest::addColumn<WriteFailure>("failure");
    QTest::newRow("fsync reports an I/O error")
        << int(Step::Sync) << EIO << Durability::Now << WriteFailure::Other;
    QTest::newRow("close reports the quota full (NFS)")
        << int(Step::Close) << EDQUOT << Durability::Now << WriteFailure::DiskFull;
    QTest::newRow("close reports an I/O error, flushed later (a batch)")
        << int(Step::Close) << EIO << Durability::Later << WriteFailure::Other;
    QTest::newRow("rename refused: the name is a mount point")
        << int(Step::Rename) << EBUSY << Durability::Now << WriteFailure::Other;
    QTest::newRow("rename refused, flushed later (a batch)")
        << int(Step::Rename) << EPERM << Durability::Later << WriteFailure::NoPermission;
}

void TestFileWriteFaults::failedLastStepKeepsTheOldFile() {
    QFETCH(int, step);
    QFETCH(int, error);
    QFETCH(Durability, durability);
    QFETCH(WriteFailure, failure);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("strip.png"));
    const ByteString old(20000, 'o');
    QVERIFY(qt::WriteAll(path, old));
    const ByteString picture(251514, 'n');

    WriteFailure written = WriteFailure::None;
    {
        const Failing armed(Step(step), error, dir.path());
        written = WriteFileBytes(path, picture, durability);
    }

    QCOMPARE(written, failure);
    QVERIFY2(qt::ReadFile(path) == old, "the old file changed");
    QCOMPARE(qt::Entries(dir.path()), QStringList{QStringLiteral("strip.png")});
    // And the reason the user reads is that failure's.
    QString reason;
    {
        const Failing armed(Step(step), error, dir.path());
        QVERIFY(!WriteBytesToFile(path, picture, &reason, durability));
    }
    QCOMPARE(reason, WriteFailureReason(failure));
}

// Where the folder refuses a temporary file (a user's own file in a folder that is not theirs),
// the file is rewritten in place: its old bytes are gone by the flush, but the failure is told
// all the same. In a child that has become the user nobody, forked so that it keeps the
// stand-ins.
void TestFileWriteFaults::failedLastStepInPlaceIsTold_data() {
    QTest::addColumn<int>("step");
    QTest::addColumn<int>("error");
    QTest::addColumn<WriteFailure>("failure");
    QTest::newRow("fsync reports an I/O error") << int(Step::Sync) << EIO << WriteFailure::Other;
    QTest::newRow("close reports the quota full (NFS)")
        << int(Step::Close) << EDQUOT << WriteFailure::DiskFull;
}

void TestFileWriteFaults::failedLastStepInPlaceIsTold() {
    QFETCH(int, step);
    QFETCH(int, error);
    QFETCH(WriteFailure, failure);
    if (::geteuid() != 0)
        QSKIP("needs root: a folder owned by someone else for the user nobody");
    constexpr uid_t kNobody = 65534;
    QTemporaryDir dir;
    QCOMPARE(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    const QString path = dir.filePath(QStringLiteral("strip.png"));
    QVERIFY(qt::WriteAll(path, ByteString(20000, 'o')));
    QCOMPARE(::chown(QFile::encodeName(path).constData(), kNobody, kNobody), 0);
    const ByteString picture(251514, 'n');

    int ends[2];
    QCOMPARE(::pipe2(ends, O_CLOEXEC), 0);
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        int result = -1;
        // Dumpable again after the change of user, or /proc/self/fd is root's.
        if (::setgroups(0, nullptr) == 0 && ::setgid(kNobody) == 0 && ::setuid(kNobody) == 0 &&
            ::prctl(PR_SET_DUMPABLE, 1) == 0) {
            const Failing armed(Step(step), error, dir.path());
            result = static_cast<int>(WriteFileBytes(path, picture));
        }
        (void)!::write(ends[1], &result, sizeof result);
        ::_exit(0);
    }
    ::close(ends[1]);
    int result = -2;
    const bool read = ::read(ends[0], &result, sizeof result) == sizeof result;
    ::close(ends[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    QVERIFY2(read && result >= 0, "the child could not become nobody or gave no result");
    QCOMPARE(static_cast<WriteFailure>(result), failure);
    QCOMPARE(qt::Entries(dir.path()), QStringList{QStringLiteral("strip.png")});
}

// The same write with nothing armed goes through: the stand-ins pass every call on.
void TestFileWriteFaults::unarmedWriteSucceeds() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("strip.png"));
    QVERIFY(qt::WriteAll(path, ByteString(20000, 'o')));
    const ByteString picture(251514, 'n');
    QCOMPARE(WriteFileBytes(path, picture), WriteFailure::None);
    QVERIFY(qt::ReadFile(path) == picture);
    QCOMPARE(qt::Entries(dir.path()), QStringList{QStringLiteral("strip.png")});
}

QTEST_GUILESS_MAIN(TestFileWriteFaults)
#include "test_file_write_faults.moc"
