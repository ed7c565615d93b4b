// What a replaced file keeps and where the writer refuses, as the window's save and the command
// both meet it: the ACL and the user's extended attributes of the old file, a reason of its own
// when the process has no descriptor left, the program's own file, and /dev, whatever its file
// system.

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <cerrno>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

#include "Files.h"
#include "export/FileWrite.h"

using namespace quillfen;
using namespace quillfen::testing;

namespace {

QByteArray Attribute(const QString& path, const char* name) {
    char value[256];
    const ssize_t size = ::getxattr(QFile::encodeName(path).constData(), name, value, sizeof value);
    return size < 0 ? QByteArray() : QByteArray(value, size);
}

QString AclOf(const QString& path) {
    QProcess getfacl;
    getfacl.start("getfacl", {"--omit-header", "--absolute-names", path});
    if (!getfacl.waitForFinished(10000) || getfacl.exitCode() != 0)
        return {};
    return QString::fromUtf8(getfacl.readAllStandardOutput());
}

} // namespace

class TestFileReplace : public QObject {
    Q_OBJECT

private slots:
    // The old file's ACL (its mask and named entries) and user.* attributes are on the new one.
    void replacedFileKeepsItsProtection_data() {
        QTest::addColumn<QString>("acl");          // empty: none set
        QTest::addColumn<QByteArray>("attribute"); // empty: none set
        QTest::newRow("an ACL whose mask is wider than the group")
            << "u::rw-,u:daemon:rw-,g::---,m::rw-,o::---" << QByteArray();
        QTest::newRow("a user attribute") << "" << QByteArray("a bot's note");
        QTest::newRow("both") << "u::rw-,g:daemon:r--,g::---,m::r--,o::---"
                              << QByteArray("another note");
    }
    void replacedFileKeepsItsProtection() {
        QFETCH(QString, acl);
        QFETCH(QByteArray, attribute);
        QTemporaryDir dir;
        const QString file = dir.filePath("f.png");
        QVERIFY(WriteAll(file, "old"));
        if (!acl.isEmpty()) {
            if (QStandardPaths::findExecutable("setfacl").isEmpty())
                QSKIP("no setfacl (Debian package acl)");
            if (QProcess::execute("setfacl", {"--set", acl, file}) != 0)
                QSKIP("this file system takes no ACL");
        }
        if (!attribute.isEmpty() &&
            ::setxattr(QFile::encodeName(file).constData(), "user.quillfen-test",
                       attribute.constData(), attribute.size(), 0) != 0)
            QSKIP("this file system takes no user attributes");
        const QString before = AclOf(file);

        QCOMPARE(WriteFileBytes(file, "new"), WriteFailure::None);
        QCOMPARE(ReadFile(file), QByteArray("new"));
        QCOMPARE(Attribute(file, "user.quillfen-test"), attribute);
        if (!before.isEmpty())
            QCOMPARE(AclOf(file), before);
    }

    // A file without an ACL of its own is replaced by one without: the folder's default ACL, which
    // a new file takes, does not widen it.
    void folderDefaultAclDoesNotReachAReplacedFile() {
        if (QStandardPaths::findExecutable("setfacl").isEmpty())
            QSKIP("no setfacl (Debian package acl)");
        QTemporaryDir dir;
        const QString file = dir.filePath("f.png");
        QVERIFY(WriteAll(file, "old"));
        QVERIFY(QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner));
        if (QProcess::execute("setfacl", {"-d", "-m", "u:daemon:rw-", dir.path()}) != 0)
            QSKIP("this file system takes no ACL");
        const QString before = AclOf(file);
        QVERIFY(!before.contains("daemon"));

        QCOMPARE(WriteFileBytes(file, "new"), WriteFailure::None);
        QCOMPARE(AclOf(file), before);
        // A new name in the folder still takes the default, as the system gives it.
        QCOMPARE(WriteFileBytes(dir.filePath("new.png"), "new"), WriteFailure::None);
        QVERIFY(AclOf(dir.filePath("new.png")).contains("user:daemon:rw-"));
    }

    // With no descriptor left the reason says so, not "写入文件时出错".
    void noDescriptorLeftHasItsOwnReason() {
        QTemporaryDir dir;
        rlimit old{};
        QCOMPARE(::getrlimit(RLIMIT_NOFILE, &old), 0);
        rlimit low = old;
        low.rlim_cur = 64;
        QCOMPARE(::setrlimit(RLIMIT_NOFILE, &low), 0);
        std::vector<int> taken;
        for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
            taken.push_back(fd);
        const int error = errno;
        const WriteFailure failure = WriteFileBytes(dir.filePath("x.png"), "new");
        for (const int fd : taken)
            ::close(fd);
        QCOMPARE(::setrlimit(RLIMIT_NOFILE, &old), 0);
        QCOMPARE(error, EMFILE);
        QCOMPARE(failure, WriteFailure::TooManyFiles);
        QVERIFY(WriteFailureReason(failure) != WriteFailureReason(WriteFailure::Other));
        QVERIFY(!QFile::exists(dir.filePath("x.png")));
    }

    // The running program's own file and anything below /dev are no place for a picture.
    void programAndDevAreRefused_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<WriteFailure>("failure");
        QTest::newRow("the program's own file")
            << QCoreApplication::applicationFilePath() << WriteFailure::ProgramFile;
        QTest::newRow("a tmpfs below /dev")
            << QStringLiteral("/dev/shm/quillfen-replace-%1.png").arg(::getpid())
            << WriteFailure::NotRegularFile;
    }
    void programAndDevAreRefused() {
        QFETCH(QString, path);
        QFETCH(WriteFailure, failure);
        const QByteArray before = ReadFile(path);
        const bool existed = QFile::exists(path);
        QCOMPARE(WriteFileBytes(path, "new"), failure);
        QCOMPARE(QFile::exists(path), existed);
        QCOMPARE(ReadFile(path), before);
    }
};

QTEST_GUILESS_MAIN(TestFileReplace)
#include "test_file_replace.moc"
