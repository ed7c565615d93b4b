// The one write-all helper and the one owned descriptor that the command, the server and the file
// writer share: every byte or a reason, never SIGPIPE, never a descriptor closed twice or leaked.
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <thread>
#include <unistd.h>

#include "core/FileDescriptor.h"
#include "core/WriteAll.h"

using quillfen::FileDescriptor;
using quillfen::WriteAll;

namespace {

// Distinct bytes at every position, so that a piece written twice or skipped shows.
QByteArray Pattern(qsizetype size) {
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char((i * 7 + i / 251) & 0xFF);
    return bytes;
}

bool IsOpen(int fd) {
    return ::fcntl(fd, F_GETFD) != -1;
}

void Interrupted(int) {}

// A timer's signal, without SA_RESTART, that cuts blocked writes short many times a second: a
// blocking write then returns what it wrote so far, or EINTR when it wrote nothing.
class Interruptions {
public:
    Interruptions() {
        struct sigaction action {};
        action.sa_handler = Interrupted;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGALRM, &action, &old_);
        const itimerval every{{0, 200}, {0, 200}};
        ::setitimer(ITIMER_REAL, &every, nullptr);
    }
    ~Interruptions() {
        const itimerval off{};
        ::setitimer(ITIMER_REAL, &off, nullptr);
        ::sigaction(SIGALRM, &old_, nullptr);
    }

private:
    struct sigaction old_ {};
};

// Reads to the end in small pieces, so that the writer blocks on a full buffer again and again.
QByteArray ReadAll(int fd) {
    QByteArray all;
    char chunk[1024];
    for (;;) {
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return all;
        all.append(chunk, got);
    }
}

} // namespace

class TestWriteAll : public QObject {
    Q_OBJECT
private slots:
    void everyByteArrivesInOrder_data();
    void everyByteArrivesInOrder();
    void goneReaderIsAnErrorNotASignal();
    void fullNonBlockingPipeIsEagain();
    void fileSizeLimitIsEfbigAfterWhatFits();
    void descriptorIsClosedOnceByItsLastOwner();
    void closeReportsItsError();
};

void TestWriteAll::everyByteArrivesInOrder_data() {
    QTest::addColumn<bool>("socket");
    QTest::addColumn<int>("size");
    // Far more than a pipe's or a socket's buffer, written while a timer's signal cuts the writes
    // short: each rest must go on where the last piece ended, and EINTR is tried again.
    QTest::newRow("pipe, writes cut short") << false << (1 << 20);
    QTest::newRow("socket, sends cut short") << true << (1 << 20);
    QTest::newRow("nothing to write") << false << 0;
}

void TestWriteAll::everyByteArrivesInOrder() {
    QFETCH(bool, socket);
    QFETCH(int, size);
    int ends[2];
    QVERIFY(socket ? ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) == 0
                   : ::pipe2(ends, O_CLOEXEC) == 0);
    FileDescriptor reader(ends[0]);
    FileDescriptor writer(ends[1]);
    // The smallest buffers, so that the writer waits for the reader most of the time.
    if (socket) {
        const int smallest = 1;
        ::setsockopt(writer.get(), SOL_SOCKET, SO_SNDBUF, &smallest, sizeof smallest);
    } else {
        ::fcntl(writer.get(), F_SETPIPE_SZ, 4096);
    }
    // The reader's thread takes no timer signal: only the writer is cut short.
    sigset_t alarm;
    sigemptyset(&alarm);
    sigaddset(&alarm, SIGALRM);
    sigset_t before;
    ::pthread_sigmask(SIG_BLOCK, &alarm, &before);
    QByteArray received;
    std::thread drain([&] { received = ReadAll(reader.get()); });
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    const QByteArray bytes = Pattern(size);
    int error = -1;
    {
        const Interruptions interruptions;
        error = WriteAll(writer.get(), bytes);
    }
    writer.Reset(); // the reader's end of input
    drain.join();
    QCOMPARE(error, 0);
    QCOMPARE(received.size(), bytes.size());
    QVERIFY(received == bytes);
}

void TestWriteAll::goneReaderIsAnErrorNotASignal() {
    // With SIGPIPE at its default, a plain write to a socket whose reader went away would end
    // this process; the worker channel and the report sockets need EPIPE instead.
    struct sigaction old {};
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    ::sigaction(SIGPIPE, &fallback, &old);
    int ends[2];
    QVERIFY(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) == 0);
    FileDescriptor writer(ends[1]);
    ::close(ends[0]);
    const int error = WriteAll(writer.get(), Pattern(1000));
    ::sigaction(SIGPIPE, &old, nullptr);
    QCOMPARE(error, EPIPE);
}

void TestWriteAll::fullNonBlockingPipeIsEagain() {
    // Nobody reads: the bytes past the pipe's buffer cannot go, and that is no success.
    int ends[2];
    QVERIFY(::pipe2(ends, O_CLOEXEC | O_NONBLOCK) == 0);
    FileDescriptor reader(ends[0]);
    FileDescriptor writer(ends[1]);
    const int capacity = ::fcntl(writer.get(), F_GETPIPE_SZ);
    QVERIFY(capacity > 0);
    QCOMPARE(WriteAll(writer.get(), Pattern(capacity * 2)), EAGAIN);
}

void TestWriteAll::fileSizeLimitIsEfbigAfterWhatFits() {
    // The command ignores SIGXFSZ so that a size limit fails a picture instead of the process.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray path = QFile::encodeName(dir.filePath(QStringLiteral("limited")));
    FileDescriptor file(::open(path.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
    QVERIFY(file.get() >= 0);
    constexpr rlim_t kLimit = 10000;
    rlimit old{};
    QVERIFY(::getrlimit(RLIMIT_FSIZE, &old) == 0);
    if (old.rlim_max != RLIM_INFINITY && old.rlim_max < kLimit)
        QSKIP("the hard file size limit is below the test's");
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = old;
    limit.rlim_cur = kLimit;
    QVERIFY(::setrlimit(RLIMIT_FSIZE, &limit) == 0);
    const QByteArray bytes = Pattern(3 * kLimit);
    const int error = WriteAll(file.get(), bytes);
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    QCOMPARE(error, EFBIG);
    QFile written(dir.filePath(QStringLiteral("limited")));
    QVERIFY(written.open(QIODevice::ReadOnly));
    QCOMPARE(written.readAll(), bytes.first(kLimit)); // what fitted, once, in its place
}

void TestWriteAll::descriptorIsClosedOnceByItsLastOwner() {
    int ends[2];
    QVERIFY(::pipe2(ends, O_CLOEXEC) == 0);
    ::close(ends[1]);
    {
        FileDescriptor first(ends[0]);
        FileDescriptor second(std::move(first));
        QCOMPARE(first.get(), -1);
        FileDescriptor third;
        third = std::move(second);
        QCOMPARE(third.get(), ends[0]);
        QVERIFY(IsOpen(ends[0])); // no owner on the way closed it
    }
    QVERIFY(!IsOpen(ends[0])); // the last one did

    QVERIFY(::pipe2(ends, O_CLOEXEC) == 0);
    {
        FileDescriptor kept(ends[0]);
        FileDescriptor replaced(ends[1]);
        QCOMPARE(kept.release(), ends[0]);
        replaced = FileDescriptor(); // assigning over an owner closes what it held
        QVERIFY(!IsOpen(ends[1]));
    }
    QVERIFY(IsOpen(ends[0])); // given away: the caller's to close
    ::close(ends[0]);
}

void TestWriteAll::closeReportsItsError() {
    int ends[2];
    QVERIFY(::pipe2(ends, O_CLOEXEC) == 0);
    ::close(ends[1]);
    FileDescriptor reader(ends[0]);
    QCOMPARE(reader.Close(), 0);
    QCOMPARE(reader.get(), -1);
    QCOMPARE(reader.Close(), 0);   // nothing held: no close of a number someone else may have now
    FileDescriptor stale(ends[0]); // already closed: the system's refusal is what Close gives
    QCOMPARE(stale.Close(), EBADF);
}

QTEST_GUILESS_MAIN(TestWriteAll)
#include "test_write_all.moc"
