// Writing a picture file under hostile conditions: something that is not a regular file at the
// path, a symbolic link, a replaced file's mode and owner, a folder that refuses the temporary
// file (the file is then rewritten in place) and a disk that is too full. The cases that need
// another user or a small file system of their own need root, as on the CI machine.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <optional>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include "ChildProcess.h"
#include "Files.h"
#include "export/FileWrite.h"

using namespace quillfen;
namespace qt = quillfen::testing;
using qt::Entries;
using qt::WriteAll;

// Writes over prepared files with WriteFileBytes or WriteBytesToFile, then checks the result code,
// content, inode, mode, owner and the folder's listing. Where permissions decide the outcome, the
// test prepares the files as root and WriteAsNobody starts this program again as a child; main
// recognises the case name and RunWriteAsNobody gives up root, writes and prints the code for the
// parent to parse. Path and size travel in two environment variables, and both sides build the
// same bytes with NewContent. SmallTmpfs supplies a disk that can be filled up.
Q_DECLARE_METATYPE(WriteFailure)

namespace {

// Serves as both the user ID and the group ID.
constexpr uid_t kNobody = 65534;
// Set by WriteAsNobody in the parent and read by RunWriteAsNobody in the child, which inherits the
// environment.
constexpr char kPathVariable[] = "QUILLFEN_TEST_WRITE_PATH";
constexpr char kSizeVariable[] = "QUILLFEN_TEST_WRITE_SIZE";

// The new content: as long as the strip's BMP file, no byte like its neighbour's.
ByteString NewContent(qsizetype size = 251514) {
    ByteString bytes(size, Qt::Uninitialized);
    // Neighbours differ by 7, or by 8 where i / 251 steps up: byte 250 is 214 and byte 251 is 222.
    // Without that second term the pattern would repeat every 256 bytes; with it byte 0 is 0 and
    // byte 256 is 1, so a block written at the wrong offset is noticed.
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char((i * 7 + i / 251) & 0xFF);
    return bytes;
}

// One repeated letter, so any part of the new content that reached a file meant to be kept shows
// in the comparison.
ByteString OldContent(qsizetype size) {
    return ByteString(size, 'o');
}

// Looks at a link itself and not at its target. A path that does not exist gives inode 0 instead
// of a failure, so it can be called before a new file is written.
struct stat StatOf(const QString& path) {
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        info.st_ino = 0;
    return info;
}

// A folder that another user may enter: QTemporaryDir makes its folder 0700.
bool OpenToOthers(const QTemporaryDir& dir) {
    // 0755 lets others enter but not create files. The in-place test relies on both halves: nobody
    // reaches the file yet cannot make a temporary one beside it.
    return ::chmod(QFile::encodeName(dir.path()).constData(), 0755) == 0;
}

// A tmpfs of its own, mounted over a folder and unmounted when it goes.
class SmallTmpfs {
public:
    // mode=0755 on a mount made by root keeps other users from creating files at its top, which
    // the in-place row of the full disk test needs.
    SmallTmpfs(const QString& folder, const char* size) : folder_(QFile::encodeName(folder)) {
        const QByteArray options = QByteArray("size=") + size + ",mode=0755";
        // Mounting can be refused even to root, for example in a container, so the reason is kept
        // for the test to skip with instead of failing.
        if (::mount("quillfen-test", folder_.constData(), "tmpfs", 0, options.constData()) == 0)
            mounted_ = true;
        else
            error_ = QString::fromLocal8Bit(std::strerror(errno));
    }
    // MNT_DETACH takes the mount out of the tree even if something still uses it. The object has
    // to go before the temporary folder that holds the mount point, so declare it after the
    // QTemporaryDir.
    ~SmallTmpfs() {
        if (mounted_)
            ::umount2(folder_.constData(), MNT_DETACH);
    }
    bool Mounted() const { return mounted_; }
    QString Error() const { return error_; }

    // Fills the file system to the last byte, then frees about free bytes of it again.
    bool FillLeaving(qsizetype free) {
        const QByteArray path = folder_ + "/filler";
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd < 0)
            return false;
        const QByteArray block(4096, 'f');
        off_t written = 0;
        // A write near the end may be short, so the bytes really written are added up, not the
        // blocks. The loop ends when nothing more goes in.
        for (;;) {
            const ssize_t count = ::write(fd, block.constData(), block.size());
            if (count <= 0)
                break;
            written += count;
        }
        // errno still belongs to the failed write here and must be checked before ftruncate can
        // change it. If 1,028,096 bytes went in and 65,536 are to be freed, the filler is cut to
        // 962,560; the maximum with 0 avoids a negative length when more is asked for than was
        // written.
        const bool ok = errno == ENOSPC && ::ftruncate(fd, std::max<off_t>(written - free, 0)) == 0;
        ::close(fd);
        return ok;
    }

private:
    QByteArray folder_;
    // Keeps the destructor from unmounting anything this object did not mount.
    bool mounted_ = false;
    QString error_;
};

// Runs the write in a child that has become the user nobody; its result, or nullopt when the
// child did not report one.
std::optional<WriteFailure> WriteAsNobody(const QString& path, qsizetype size) {
    // These must be set before the child starts, since it gets a copy of the environment at that
    // moment.
    qputenv(kPathVariable, QFile::encodeName(path));
    qputenv(kSizeVariable, QByteArray::number(size));
    const qt::ChildResult result = qt::RunSelfAsChild(QStringLiteral("write-as-nobody"));
    const QByteArray out = result.out.trimmed();
    // A crash, a non-zero exit or output without the marker means that the write was never
    // reported. That is kept apart from any WriteFailure, so a broken setup cannot pass for an
    // expected refusal.
    if (result.status != QProcess::NormalExit || result.exitCode != 0 || !out.startsWith("RESULT "))
        return std::nullopt;
    // "RESULT " is 7 characters long, so "RESULT 3" leaves "3". Both processes run the same
    // program and agree on the numbers of the enum.
    return static_cast<WriteFailure>(out.mid(7).toInt());
}

// Runs outside Qt Test, so it reports by printing. Exit code 0 means that the write was tried,
// whatever came of it; 1 means that it never ran as nobody.
int RunWriteAsNobody() {
    // Groups go first and the user last: once setuid has given up root, the process may no longer
    // change its groups, and it would keep root's access through them.
    if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) {
        std::printf("cannot become nobody: %s\n", std::strerror(errno));
        return 1;
    }
    const QString path = QFile::decodeName(qgetenv(kPathVariable));
    const WriteFailure failure =
        WriteFileBytes(path, NewContent(qgetenv(kSizeVariable).toLongLong()));
    std::printf("RESULT %d\n", static_cast<int>(failure));
    return 0;
}

// QSKIP returns from the function it stands in, so use this directly in a test function. The
// reason must be a string literal, as it is joined to the prefix at compile time.
#define SKIP_UNLESS_ROOT(why)                                                                      \
    if (::geteuid() != 0)                                                                          \
    QSKIP("needs root: " why)

} // namespace

class TestFileWrite : public QObject {
    Q_OBJECT
private slots:
    void notRegularFileIsLeftAlone_data();
    void notRegularFileIsLeftAlone();
    void symlinkToRegularFileReplacesTarget();
    void replacedFileKeepsModeAndOwner_data();
    void replacedFileKeepsModeAndOwner();
    void readOnlyToTheUserIsNotReplaced_data();
    void readOnlyToTheUserIsNotReplaced();
    void newFileFollowsUmask();
    void folderRefusingTemporaryFileRewritesInPlace_data();
    void folderRefusingTemporaryFileRewritesInPlace();
    void fullDiskKeepsOldFile_data();
    void fullDiskKeepsOldFile();
    void everyFailureHasItsOwnReason();
    void flushedLaterStillReplacesWhole_data();
    void flushedLaterStillReplacesWhole();
};

void TestFileWrite::notRegularFileIsLeftAlone_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("throughLink");
    QTest::newRow("FIFO (opening it would wait for a reader)") << "fifo" << false;
    QTest::newRow("socket") << "socket" << false;
    QTest::newRow("device node, as /dev/null") << "device" << false;
    QTest::newRow("symbolic link to a FIFO") << "fifo" << true;
}

void TestFileWrite::notRegularFileIsLeftAlone() {
    QFETCH(QString, kind);
    QFETCH(bool, throughLink);
    QTemporaryDir dir;
    const QString node = dir.filePath(QStringLiteral("node.jpg"));
    const QByteArray name = QFile::encodeName(node);
    // Stays -1 except for the socket kind, and is closed at the end of the test.
    int listener = -1;
    if (kind == QLatin1String("fifo")) {
        QCOMPARE(::mkfifo(name.constData(), 0644), 0);
    } else if (kind == QLatin1String("socket")) {
        listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // sun_path is a small fixed array. Requiring the name to be strictly shorter also leaves a
        // zero byte behind it, because address starts out zeroed.
        QVERIFY(name.size() < qsizetype(sizeof address.sun_path));
        std::memcpy(address.sun_path, name.constData(), name.size());
        // bind() is what creates the socket's file in the folder; no one has to listen on it.
        QCOMPARE(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    } else {
        SKIP_UNLESS_ROOT("making a device node");
        // The same device as /dev/null, so that the real one is never at risk.
        QCOMPARE(::mknod(name.constData(), S_IFCHR | 0666, makedev(1, 3)), 0);
    }
    const struct stat before = StatOf(node);
    QString path = node;
    if (throughLink) {
        path = dir.filePath(QStringLiteral("link.jpg"));
        QVERIFY(QFile::link(node, path));
    }
    // Taken after the link is made, so the same list after the write means that no temporary file
    // stayed behind and nothing was removed.
    const QStringList entries = Entries(dir.path());

    QCOMPARE(WriteFileBytes(path, NewContent()), WriteFailure::NotRegularFile);

    // The same inode shows that no new file took the name, and st_mode includes the type bits, so
    // the node is still a FIFO, socket or device.
    const struct stat after = StatOf(node);
    QCOMPARE(after.st_ino, before.st_ino);
    QCOMPARE(after.st_mode, before.st_mode);
    QCOMPARE(Entries(dir.path()), entries);
    if (throughLink)
        QVERIFY(QFileInfo(path).isSymLink());
    if (listener >= 0)
        ::close(listener);
}

void TestFileWrite::symlinkToRegularFileReplacesTarget() {
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("target.bmp"));
    const QString link = dir.filePath(QStringLiteral("link.bmp"));
    // Longer than the new content, so a tail of the old bytes left in the target would fail the
    // comparison.
    QVERIFY(WriteAll(target, OldContent(300000)));
    // 0640 differs from the 0644 that a new file gets under the common umask 022, so the mode
    // check below cannot pass by chance.
    QVERIFY(QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
    QVERIFY(QFile::link(target, link));

    QCOMPARE(WriteFileBytes(link, NewContent()), WriteFailure::None);

    QVERIFY(QFileInfo(link).isSymLink());
    QCOMPARE(QFileInfo(link).symLinkTarget(), target);
    QVERIFY(qt::ReadFile(target) == NewContent());
    QCOMPARE(StatOf(target).st_mode & 07777, mode_t(0640));
    QCOMPARE(Entries(dir.path()),
             (QStringList{QStringLiteral("link.bmp"), QStringLiteral("target.bmp")}));
}

void TestFileWrite::replacedFileKeepsModeAndOwner_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("ownedByNobody");
    QTest::addColumn<int>("kept");
    QTest::newRow("0640 stays 0640") << 0640 << false << 0640;
    QTest::newRow("read-only 0444 stays 0444") << 0444 << false << 0444;
    QTest::newRow("0600 stays 0600") << 0600 << false << 0600;
    QTest::newRow("as root: another user's 0444 file stays theirs") << 0444 << true << 0444;
    // A picture is no program: a set-user-ID one would run as the file's owner.
    QTest::newRow("setuid 4755 loses it: 0755") << 04755 << false << 0755;
    QTest::newRow("setgid 2750 loses it: 0750") << 02750 << false << 0750;
    QTest::newRow("as root: another user's setuid 6755 file: 0755, still theirs")
        << 06755 << true << 0755;
}

void TestFileWrite::replacedFileKeepsModeAndOwner() {
    QFETCH(int, mode);
    QFETCH(bool, ownedByNobody);
    QFETCH(int, kept);
    if (ownedByNobody)
        SKIP_UNLESS_ROOT("giving a file to another user");
    // Tests the owner's write bit: 0444 & 0200 is 0, 0640 & 0200 is not. An ordinary user is
    // refused on such a file, as readOnlyToTheUserIsNotReplaced shows, so the success expected
    // here holds for root.
    if (!(mode & 0200))
        SKIP_UNLESS_ROOT("replacing a file read-only to its user");
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("strip.png"));
    const QByteArray name = QFile::encodeName(path);
    QVERIFY(WriteAll(path, OldContent(1000)));
    if (ownedByNobody)
        QCOMPARE(::chown(name.constData(), kNobody, kNobody), 0);
    // Comes after chown on purpose: changing the owner of an executable file clears its
    // set-user-ID and set-group-ID bits, and the 6755 row would then start as 0755 and prove
    // nothing.
    QCOMPARE(::chmod(name.constData(), mode_t(mode)), 0);
    const struct stat before = StatOf(path);

    QCOMPARE(WriteFileBytes(path, NewContent()), WriteFailure::None);

    const struct stat after = StatOf(path);
    QVERIFY(qt::ReadFile(path) == NewContent());
    // The mask drops the file type and keeps the permission bits with the set-ID and sticky bits,
    // so a surviving 04000 would be seen.
    QCOMPARE(after.st_mode & 07777, mode_t(kept));
    QCOMPARE(after.st_uid, before.st_uid);
    QCOMPARE(after.st_gid, before.st_gid);
    QCOMPARE(Entries(dir.path()), QStringList{QStringLiteral("strip.png")});
}

void TestFileWrite::readOnlyToTheUserIsNotReplaced_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("theirs"); // the file is the user's own, else root's
    QTest::addColumn<bool>("throughLink");
    QTest::newRow("their own file, made read-only (0444)") << 0444 << true << false;
    QTest::newRow("their own file, 0400") << 0400 << true << false;
    QTest::newRow("another user's 0644 file in their folder") << 0644 << false << false;
    QTest::newRow("their read-only file through a symbolic link") << 0444 << true << true;
}

// The user nobody saves over a file in a folder of their own, which would let a new file take
// the name: a file they may not write is kept, and the failure says it is read-only.
void TestFileWrite::readOnlyToTheUserIsNotReplaced() {
    QFETCH(int, mode);
    QFETCH(bool, theirs);
    QFETCH(bool, throughLink);
    SKIP_UNLESS_ROOT("a folder and files of the user nobody");
    QTemporaryDir dir;
    QVERIFY(OpenToOthers(dir));
    const QString folder = dir.filePath(QStringLiteral("theirs"));
    QVERIFY(QDir().mkdir(folder));
    // Owning the folder gives nobody the right to create and rename files in it. The system would
    // therefore allow a replacement, and the refusal has to come from the writer.
    QCOMPARE(::chown(QFile::encodeName(folder).constData(), kNobody, kNobody), 0);
    const QString file = folder + QStringLiteral("/strip.png");
    QVERIFY(WriteAll(file, OldContent(1000)));
    if (theirs)
        QCOMPARE(::chown(QFile::encodeName(file).constData(), kNobody, kNobody), 0);
    QCOMPARE(::chmod(QFile::encodeName(file).constData(), mode_t(mode)), 0);
    QString path = file;
    if (throughLink) {
        path = folder + QStringLiteral("/link.png");
        QVERIFY(QFile::link(file, path));
    }
    // Taken from the file itself, also in the row that writes through the link.
    const struct stat before = StatOf(file);

    const std::optional<WriteFailure> failure = WriteAsNobody(path, 251514);

    QVERIFY2(failure.has_value(), "the child gave no result");
    QCOMPARE(*failure, WriteFailure::ReadOnlyFile);
    QVERIFY(qt::ReadFile(file) == OldContent(1000));
    // With unchanged content, inode and mode, the file was neither replaced nor made writable for
    // a moment and left that way.
    QCOMPARE(StatOf(file).st_ino, before.st_ino);
    QCOMPARE(StatOf(file).st_mode, before.st_mode);
    // In name order, as Entries is expected to list them: "link.png" goes before "strip.png".
    QStringList expected{QStringLiteral("strip.png")};
    if (throughLink)
        expected.prepend(QStringLiteral("link.png"));
    QCOMPARE(Entries(folder), expected);
}

void TestFileWrite::newFileFollowsUmask() {
    QTemporaryDir dir;
    // The umask belongs to the whole process, so it is put back before any check can return early;
    // that is why the result is first kept in a bool. A new file asks for 0666, and 0666 without
    // 027 is 0640.
    const mode_t old = ::umask(027);
    const bool written =
        WriteFileBytes(dir.filePath(QStringLiteral("new.jpg")), NewContent()) == WriteFailure::None;
    ::umask(old);
    QVERIFY(written);
    QCOMPARE(StatOf(dir.filePath(QStringLiteral("new.jpg"))).st_mode & 07777, mode_t(0640));
}

// The three rows cover what an in-place write has to handle with the length: cutting off 48,486
// old bytes, growing, and ending at 0.
void TestFileWrite::folderRefusingTemporaryFileRewritesInPlace_data() {
    QTest::addColumn<qsizetype>("oldSize");
    QTest::addColumn<qsizetype>("newSize");
    QTest::newRow("old file longer: cut to the new length")
        << qsizetype(300000) << qsizetype(251514);
    QTest::newRow("old file shorter: grows") << qsizetype(100) << qsizetype(251514);
    QTest::newRow("empty picture: the file becomes empty") << qsizetype(5000) << qsizetype(0);
}

// A user's own file in a folder that is not theirs: no temporary file can be made beside it.
void TestFileWrite::folderRefusingTemporaryFileRewritesInPlace() {
    QFETCH(qsizetype, oldSize);
    QFETCH(qsizetype, newSize);
    SKIP_UNLESS_ROOT("a folder owned by someone else for the user nobody");
    QTemporaryDir dir;
    QVERIFY(OpenToOthers(dir));
    // The folder belongs to root with 0755 and the file to nobody with 0644, so nobody may write
    // the file but not create one beside it.
    const QString path = dir.filePath(QStringLiteral("x.jpg"));
    QVERIFY(WriteAll(path, OldContent(oldSize)));
    QCOMPARE(::chown(QFile::encodeName(path).constData(), kNobody, kNobody), 0);
    QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0644), 0);
    const struct stat before = StatOf(path);

    const std::optional<WriteFailure> failure = WriteAsNobody(path, newSize);

    QVERIFY2(failure.has_value(), "the child gave no result");
    QCOMPARE(*failure, WriteFailure::None);
    QVERIFY(qt::ReadFile(path) == NewContent(newSize));
    const struct stat after = StatOf(path);
    QCOMPARE(after.st_ino, before.st_ino); // the same file, rewritten
    // Still nobody's file: the rewrite went into the existing inode, so neither owner nor mode had
    // to be carried over.
    QCOMPARE(after.st_uid, kNobody);
    QCOMPARE(after.st_mode & 07777, mode_t(0644));
    QCOMPARE(Entries(dir.path()), QStringList{QStringLiteral("x.jpg")});
}

void TestFileWrite::fullDiskKeepsOldFile_data() {
    QTest::addColumn<bool>("folderRefusesTemporaryFile");
    QTest::newRow("temporary file beside it runs out of space") << false;
    QTest::newRow("in place: the reservation fails before anything is written") << true;
}

void TestFileWrite::fullDiskKeepsOldFile() {
    QFETCH(bool, folderRefusesTemporaryFile);
    SKIP_UNLESS_ROOT("mounting a small tmpfs");
    QTemporaryDir dir;
    QVERIFY(OpenToOthers(dir));
    const QString mountPoint = dir.filePath(QStringLiteral("small"));
    QVERIFY(QDir().mkdir(mountPoint));
    // 1 MiB in all, shared by the old file and the filler. It is declared after dir and thus
    // unmounted before dir removes its folder.
    SmallTmpfs disk(mountPoint, "1m");
    if (!disk.Mounted())
        QSKIP(qPrintable(QStringLiteral("no tmpfs could be mounted: ") + disk.Error()));

    const QString path = mountPoint + QStringLiteral("/x.jpg");
    const ByteString old = OldContent(20000);
    QVERIFY(WriteAll(path, old));
    // Needed for the in-place row, where the child must be allowed to write the file although it
    // cannot create one beside it.
    QCOMPARE(::chown(QFile::encodeName(path).constData(), kNobody, kNobody), 0);
    // 64 KiB left: a quarter of the new content.
    QVERIFY(disk.FillLeaving(64 * 1024));
    // Lists the filler as well, so it has to be taken after FillLeaving.
    const QStringList entries = Entries(mountPoint);

    // Root writes from this process and can make a temporary file, which then runs out of space.
    // The child cannot make one and has to go in place, where growing from 20,000 to 251,514 bytes
    // does not fit into 64 KiB.
    const std::optional<WriteFailure> failure =
        folderRefusesTemporaryFile ? WriteAsNobody(path, 251514)
                                   : std::optional(WriteFileBytes(path, NewContent()));

    QVERIFY2(failure.has_value(), "the child gave no result");
    QCOMPARE(*failure, WriteFailure::DiskFull);
    // The harder promise is the in-place one: had any byte been written before the space was known
    // to suffice, the old picture would be damaged with no copy to go back to.
    QVERIFY2(qt::ReadFile(path) == old, "the old file changed");
    QCOMPARE(QFileInfo(path).size(), old.size());
    QCOMPARE(Entries(mountPoint), entries);
}

// The failure box tells each case in the program's own words, never twice the same.
void TestFileWrite::everyFailureHasItsOwnReason() {
    // Written out by hand: a failure code takes part in this check once it is listed here.
    const QList<WriteFailure> failures{
        WriteFailure::NoName,        WriteFailure::NotRegularFile, WriteFailure::IsFolder,
        WriteFailure::FolderMissing, WriteFailure::NoPermission,   WriteFailure::ReadOnlyPlace,
        WriteFailure::DiskFull,      WriteFailure::TooLarge,       WriteFailure::NameTooLong,
        WriteFailure::Other,         WriteFailure::ReadOnlyFile};
    QStringList reasons;
    for (const WriteFailure failure : failures) {
        const QString reason = WriteFailureReason(failure);
        QVERIFY(!reason.isEmpty());
        // Each text is compared with those before it, so the message of a failed check shows the
        // text that came up twice.
        QVERIFY2(!reasons.contains(reason), qPrintable(reason));
        reasons << reason;
    }
    QString reason;
    // Also checks that the text reaches the caller through the out parameter together with false.
    // The wording is compared literally, so changing that message means changing it here.
    QVERIFY(!WriteBytesToFile(QStringLiteral("/nonexistent-folder/x.jpg"), NewContent(), &reason));
    QCOMPARE(reason, QStringLiteral("文件夹不存在。"));
}

void TestFileWrite::flushedLaterStillReplacesWhole_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("a new file") << "new";
    QTest::newRow("a replaced 0640 file keeps its mode") << "replace";
    QTest::newRow("through a symbolic link the target is replaced") << "link";
    QTest::newRow("a FIFO is left alone") << "fifo";
}

// A batch's writes leave the flush to the end, and lose none of the other guarantees.
void TestFileWrite::flushedLaterStillReplacesWhole() {
    QFETCH(QString, kind);
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("strip.png"));
    QString path = target;
    // Handled on its own and finished early, since the steps below expect the write to succeed.
    if (kind == QLatin1String("fifo")) {
        QCOMPARE(::mkfifo(QFile::encodeName(target).constData(), 0644), 0);
        QCOMPARE(WriteFileBytes(target, NewContent(), Durability::Later),
                 WriteFailure::NotRegularFile);
        QCOMPARE(Entries(dir.path()), QStringList{QStringLiteral("strip.png")});
        return;
    }
    if (kind != QLatin1String("new")) {
        QVERIFY(WriteAll(target, OldContent(300000)));
        QVERIFY(
            QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
    }
    if (kind == QLatin1String("link")) {
        path = dir.filePath(QStringLiteral("link.png"));
        QVERIFY(QFile::link(target, path));
    }
    // For a new file nothing is there yet and this holds inode 0; the checks that use it are
    // skipped for that kind.
    const struct stat before = StatOf(target);

    QString reason;
    QVERIFY2(WriteBytesToFile(path, NewContent(), &reason, Durability::Later), qPrintable(reason));

    QVERIFY(qt::ReadFile(target) == NewContent());
    if (kind != QLatin1String("new")) {
        // Two files that exist at the same time on one file system cannot share an inode number,
        // so a different one means that a second file was made and took the name.
        QVERIFY(StatOf(target).st_ino != before.st_ino); // a new file took the name
        QCOMPARE(StatOf(target).st_mode & 07777, mode_t(0640));
    }
    if (kind == QLatin1String("link"))
        QVERIFY(QFileInfo(path).isSymLink());
    QStringList expected{QStringLiteral("strip.png")};
    if (kind == QLatin1String("link"))
        expected.prepend(QStringLiteral("link.png"));
    QCOMPARE(Entries(dir.path()), expected); // no temporary file left
}

int main(int argc, char** argv) {
    // Has to come before the test object is run: the child does its one write and exits with that
    // function's code, without running any tests. This branch is why the program has a main of its
    // own instead of the Qt Test macro.
    if (qt::ChildCaseName(argc, argv) == QLatin1String("write-as-nobody"))
        return RunWriteAsNobody();
    QCoreApplication app(argc, argv);
    TestFileWrite test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_file_write.moc"
