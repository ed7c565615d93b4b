// quillfen-serve as an operator runs it, under the faults of operation, each bounded in count
// and time: a log reader that stops reading, a worker that stops (SIGSTOP) or keeps dying at
// its start, a start that cannot work (port taken, bad flag, root), and the privileges it keeps.
#include <QFile>
#include <QRegularExpression>
#include <QtTest>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "ServeSupport.h"
#include "WaitUntil.h"
#include "serve/Metrics.h"
#include "serve/Supervisor.h"

extern char** environ;

using namespace quillfen::testing;
using Clock = std::chrono::steady_clock;

namespace {

qint64 MsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// quillfen-serve whose standard error is a pipe of one page that this test reads only when it
// says so: a log reader that stops reading.
class PipedServer {
public:
    ~PipedServer() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (readFd_ >= 0)
            ::close(readFd_);
    }

    bool Start(const QStringList& options) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            return false;
        readFd_ = fds[0];
        ::fcntl(readFd_, F_SETPIPE_SZ, 4096);
        ::fcntl(readFd_, F_SETFL, O_NONBLOCK);
        QList<QByteArray> arguments{QUILLFEN_SERVE, "--listen", "127.0.0.1:0"};
        for (const QString& option : UnprivilegedOptions() + options)
            arguments << option.toLocal8Bit();
        std::vector<char*> argv;
        for (QByteArray& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
        const int spawned =
            ::posix_spawn(&pid_, QUILLFEN_SERVE, &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        if (spawned != 0) {
            pid_ = -1;
            return false;
        }
        // Read only as far as the address, then not at all.
        static const QRegularExpression listening(QStringLiteral("127\\.0\\.0\\.1:(\\d+)"));
        WaitUntil(
            [&] {
                ReadAvailable();
                const QRegularExpressionMatch match = listening.match(QString::fromUtf8(read_));
                if (match.hasMatch())
                    port_ = quint16(match.captured(1).toUInt());
                return port_ != 0;
            },
            20000, 20);
        return port_ != 0 &&
               WaitUntil([this] { return Get(port_, "/healthz").status == 200; }, 10000, 20);
    }

    quint16 Port() const { return port_; }
    pid_t Pid() const { return pid_; }

    // Reads what the pipe holds now; all that was read so far.
    const QByteArray& ReadAvailable() {
        char chunk[4096];
        for (;;) {
            const ssize_t got = ::read(readFd_, chunk, sizeof chunk);
            if (got <= 0)
                break;
            read_.append(chunk, got);
        }
        return read_;
    }

    // Sends the signal and waits for the end without reading the log: the exit code, or -1
    // when it did not end in time (it is killed then) or ended by a signal.
    int Stop(int signal, int timeoutMs, qint64* tookMs) {
        const Clock::time_point start = Clock::now();
        ::kill(pid_, signal);
        int status = 0;
        pid_t ended = 0;
        while ((ended = ::waitpid(pid_, &status, WNOHANG)) == 0 && MsSince(start) < timeoutMs)
            ::poll(nullptr, 0, 10);
        *tookMs = MsSince(start);
        if (ended != pid_)
            return -1;
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t pid_ = -1;
    int readFd_ = -1;
    quint16 port_ = 0;
    QByteArray read_;
};

// `count` requests for /healthz, each on a new connection, from `clients` threads at once;
// how long they took, and how many were not answered 200.
qint64 ConnectsTake(quint16 port, int count, int clients, int* failed) {
    std::atomic<int> next{0}, bad{0};
    const Clock::time_point start = Clock::now();
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c)
        threads.emplace_back([&] {
            while (next++ < count)
                if (Exchange(port, RequestBytes("/healthz", {{"Connection", "close"}}), false, 5000)
                        .status != 200)
                    ++bad;
        });
    for (std::thread& thread : threads)
        thread.join();
    *failed = bad;
    return MsSince(start);
}

// The state letter of a process in /proc (R, S, T...), or 0 when it is gone.
char ProcessState(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = stat.readAll();
    const qsizetype close = text.lastIndexOf(')');
    return close > 0 && close + 2 < text.size() ? text[close + 2] : 0;
}

// The value of a "Name:\tvalue" line of /proc/PID/status.
QByteArray StatusField(qint64 pid, const QByteArray& name) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return {};
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(name + ':'))
            return line.mid(name.size() + 1).simplified();
    return {};
}

} // namespace

class TestServeOperation : public QObject {
    Q_OBJECT
private slots:
    void logReaderThatStopsDoesNotStopTheService();
    void stoppedWorkerIsNotWaitedFor();
    void stoppedWorkerIsKilledAndReplaced();
    void quickDeathsBackOffUpToTheLongestDelay();
    void cannotStartEndsWithItsStatus_data();
    void cannotStartEndsWithItsStatus();
    void rootDropsEveryPrivilegeBeforeTheWorkers();
};

void TestServeOperation::logReaderThatStopsDoesNotStopTheService() {
    PipedServer server;
    QVERIFY(server.Start({"--workers", "2"}));
    // A page of pipe holds about 130 of these lines; 400 answers on one kept-alive connection
    // (one worker) fill it three times over, and each is still answered at once.
    HttpConnection connection(server.Port());
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < 400; ++i) {
        const HttpReply reply = connection.Send("/healthz?n=" + QByteArray::number(i));
        QVERIFY2(reply.status == 200,
                 qPrintable(QStringLiteral("request %1: %2").arg(i).arg(reply.error)));
    }
    const qint64 took = MsSince(start);
    const double dropped =
        MetricValue(connection.Send("/metrics").body, "quillfen_log_lines_dropped_total");
    qInfo("400 answers with nobody reading the log: %lld ms, %.0f lines dropped", took, dropped);
    QVERIFY(dropped >= 200);

    // The reader catches up: a line that follows says how many went missing before it (the
    // line of /metrics may come first: it is written after its answer is sent).
    const qsizetype drained = server.ReadAvailable().size();
    QCOMPARE(connection.Send("/healthz?caught-up").status, 200);
    QVERIFY2(WaitUntil(
                 [&] {
                     return server.ReadAvailable().mid(drained).contains(
                         "GET /healthz?caught-up 200");
                 },
                 5000),
             server.ReadAvailable().right(600).constData());
    static const QRegularExpression told(
        QStringLiteral("^quillfen-serve: 日志读取方跟不上，已丢弃 (\\d+) 行日志\\n([^ \\n]+ GET "
                       "[^\\n]*\\n)?[^ \\n]+ "
                       "GET /healthz\\?caught-up 200"));
    const QRegularExpressionMatch match =
        told.match(QString::fromUtf8(server.ReadAvailable().mid(drained)));
    QVERIFY2(match.hasMatch(), server.ReadAvailable().mid(drained).constData());
    const int toldCount = match.captured(1).toInt();
    QVERIFY2(toldCount >= 200 && toldCount <= dropped + 2, qPrintable(match.captured(0)));

    // Full again, and SIGTERM: the parent's own "stopping" line cannot hold it either.
    for (int i = 0; i < 200; ++i)
        QCOMPARE(connection.Send("/healthz?again").status, 200);
    qint64 stopTook = 0;
    const int exitCode = server.Stop(SIGTERM, 12000, &stopTook);
    qInfo("SIGTERM with a full log pipe: exit %d in %lld ms", exitCode, stopTook);
    QCOMPARE(exitCode, 0);
    QVERIFY(stopTook < 10000); // the drain time
}

// A stopped worker takes no connection; the others must not wait for it before they accept.
// They did whenever they held more connections than it: here the live one holds eight idle
// kept-alive connections, and each accept waited 20 ms.
void TestServeOperation::stoppedWorkerIsNotWaitedFor() {
    RunningServer server;
    QVERIFY2(server.Start({"--workers", "2", "--worker-timeout", "60"}), qPrintable(server.Log()));
    // Both forked: the first may answer before the second is there.
    QVERIFY(WaitUntil([&] { return server.Workers().size() == 2; }, 10000));
    const QList<qint64> workers = server.Workers();
    ::kill(pid_t(workers.first()), SIGSTOP);
    QVERIFY(WaitUntil([&] { return ProcessState(workers.first()) == 'T'; }, 5000, 5));
    std::vector<std::unique_ptr<HttpConnection>> idle;
    for (int i = 0; i < 8; ++i) {
        idle.push_back(std::make_unique<HttpConnection>(server.Port()));
        QCOMPARE(idle.back()->Send("/healthz").status, 200);
    }
    int failed = 0;
    const qint64 took = ConnectsTake(server.Port(), 300, 4, &failed);
    ::kill(pid_t(workers.first()), SIGCONT);
    qInfo("300 connects, 4 at a time, with one of two workers stopped: %lld ms", took);
    QCOMPARE(failed, 0);
    QVERIFY(took < 3000); // 20 ms before each accept made it 6 s and more
}

void TestServeOperation::stoppedWorkerIsKilledAndReplaced() {
    RunningServer server;
    QVERIFY2(server.Start({"--workers", "2", "--worker-timeout", "1"}), qPrintable(server.Log()));
    // Both forked: the first may answer before the second is there.
    QVERIFY(WaitUntil([&] { return server.Workers().size() == 2; }, 10000));
    const QList<qint64> workers = server.Workers();
    // A connection that may be the stopped worker's: it is closed once that worker is killed.
    ::kill(pid_t(workers.first()), SIGSTOP);
    const Clock::time_point start = Clock::now();
    QVERIFY(WaitUntil(
        [&] {
            const QList<qint64> now = server.Workers();
            return now.size() == 2 && !now.contains(workers.first()) &&
                   Get(server.Port(), "/healthz").status == 200;
        },
        10000));
    qInfo("a stopped worker was replaced %lld ms after SIGSTOP (limit 1 s)", MsSince(start));
    const QByteArray metrics = Get(server.Port(), "/metrics").body;
    QCOMPARE(MetricValue(metrics, "quillfen_worker_hangs_total"), 1.0);
    QCOMPARE(MetricValue(metrics, "quillfen_worker_restarts_total"), 1.0);
    QVERIFY2(
        server.Log().contains(
            QStringLiteral("工作进程 %1 已超过 1 秒没有心跳，已将其终止").arg(workers.first())),
        qPrintable(server.Log()));
    // The other worker was never touched.
    QVERIFY(server.Workers().contains(workers.last()));
}

// Through the library: a worker that dies at once, again and again, is started after a delay
// that doubles each time, up to the longest.
void TestServeOperation::quickDeathsBackOffUpToTheLongestDelay() {
    int starts[2];
    QVERIFY(::pipe2(starts, O_CLOEXEC) == 0);
    const pid_t supervisor = ::fork();
    QVERIFY(supervisor >= 0);
    if (supervisor == 0) {
        ::close(starts[0]);
        static quillfen::Metrics metrics;
        quillfen::Supervision plan;
        plan.workers = 1;
        plan.hangLimit = std::chrono::milliseconds(0);
        plan.firstDelay = std::chrono::milliseconds(100);
        plan.longestDelay = std::chrono::milliseconds(400);
        const int code = quillfen::SuperviseWorkers(
            plan,
            [&](int) {
                const char started = 's';
                (void)::write(starts[1], &started, 1);
                return 1;
            },
            metrics);
        ::_exit(code);
    }
    ::close(starts[1]);
    std::vector<qint64> at;
    const Clock::time_point start = Clock::now();
    while (at.size() < 7 && MsSince(start) < 15000) {
        pollfd ready{starts[0], POLLIN, 0};
        char started;
        if (::poll(&ready, 1, 100) == 1 && ::read(starts[0], &started, 1) == 1)
            at.push_back(MsSince(start));
    }
    ::kill(supervisor, SIGTERM);
    int status = 0;
    ::waitpid(supervisor, &status, 0);
    ::close(starts[0]);
    QCOMPARE(at.size(), size_t(7));
    QVERIFY(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const qint64 expected[] = {100, 200, 400, 400, 400, 400};
    QString gaps;
    for (size_t i = 1; i < at.size(); ++i)
        gaps += QString::number(at[i] - at[i - 1]) + QLatin1Char(' ');
    qInfo("restart gaps (ms): %s", qPrintable(gaps));
    for (size_t i = 1; i < at.size(); ++i) {
        const qint64 gap = at[i] - at[i - 1];
        QVERIFY2(gap >= expected[i - 1] - 20, qPrintable(gaps));
        QVERIFY2(gap < expected[i - 1] + 1000, qPrintable(gaps)); // bounded by the longest
    }
}

void TestServeOperation::cannotStartEndsWithItsStatus_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("asRootOnly");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("says");
    const QStringList listen{"--listen", "127.0.0.1:0", "--workers", "1"};
    QTest::newRow("port taken") << QStringList{"--workers", "1"} << false << 1
                                << QString::fromUtf8("无法在");
    QTest::newRow("bad flag") << listen + QStringList{"--workers", "many"} << false << 2
                              << QString::fromUtf8("取值");
    QTest::newRow("unknown user") << listen + QStringList{"--user", "no-such-user-quillfen"}
                                  << false << 1 << QString::fromUtf8("没有名为");
    QTest::newRow("as root without --user")
        << listen << true << 1 << QString::fromUtf8("不以 root 身份提供服务");
    QTest::newRow("--user root") << listen + QStringList{"--user", "root"} << true << 1
                                 << QString::fromUtf8("root 用户");
}

// A start that cannot work ends at once with its own status, so that systemd does not start it
// again and again (the unit does not restart on 1 or 2); it never listens, nor forks a worker.
void TestServeOperation::cannotStartEndsWithItsStatus() {
    QFETCH(QStringList, arguments);
    QFETCH(bool, asRootOnly);
    QFETCH(int, exitCode);
    QFETCH(QString, says);
    if (asRootOnly && ::geteuid() != 0)
        QSKIP("needs root");
    RunningServer taken;
    if (QTest::currentDataTag() == QLatin1String("port taken")) {
        QVERIFY2(taken.Start({"--workers", "1"}), qPrintable(taken.Log()));
        arguments = UnprivilegedOptions() + arguments +
                    QStringList{"--listen", QStringLiteral("127.0.0.1:%1").arg(taken.Port())};
    }
    QProcess process;
    process.start(QStringLiteral(QUILLFEN_SERVE), arguments);
    if (!process.waitForFinished(10000)) {
        ::kill(pid_t(process.processId()), SIGTERM); // its workers stop with it
        process.waitForFinished(12000);
        QFAIL("it went on running");
    }
    const QString log = QString::fromUtf8(process.readAllStandardError());
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), exitCode);
    QVERIFY2(log.contains(says), qPrintable(log));
    QVERIFY2(!log.contains(QStringLiteral("个工作进程")), qPrintable(log));
}

// Started as root with --user nobody: the parent and its workers are nobody, with nobody's
// groups, no capability in any set, and no way to gain one; they still serve.
void TestServeOperation::rootDropsEveryPrivilegeBeforeTheWorkers() {
    if (::geteuid() != 0)
        QSKIP("needs root");
    const passwd* nobody = ::getpwnam("nobody");
    QVERIFY(nobody);
    const QByteArray uid = QByteArray::number(nobody->pw_uid);
    const QByteArray gid = QByteArray::number(nobody->pw_gid);
    RunningServer server;
    QVERIFY2(server.Start({"--workers", "2"}), qPrintable(server.Log()));
    QCOMPARE(Get(server.Port(), "/baidu.png?term=nobody").status, 200);
    QVERIFY(WaitUntil([&] { return server.Workers().size() == 2; }, 10000));
    QList<qint64> processes = server.Workers();
    processes.prepend(server.Pid());
    for (const qint64 pid : processes) {
        QCOMPARE(StatusField(pid, "Uid"), uid + ' ' + uid + ' ' + uid + ' ' + uid);
        QCOMPARE(StatusField(pid, "Gid"), gid + ' ' + gid + ' ' + gid + ' ' + gid);
        QVERIFY2(!StatusField(pid, "Groups").split(' ').contains("0"),
                 StatusField(pid, "Groups").constData());
        for (const QByteArray set : {"CapInh", "CapPrm", "CapEff", "CapBnd", "CapAmb"})
            QCOMPARE(StatusField(pid, set), QByteArray("0000000000000000"));
        QCOMPARE(StatusField(pid, "NoNewPrivs"), QByteArray("1"));
    }
}

QTEST_MAIN(TestServeOperation)
#include "test_serve_operation.moc"
