// quillfen-serve under the faults a public service meets, each bounded in count and time:
// clients that send half a head and stall, a worker killed under load, and SIGTERM under load.
#include <QtTest>
#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <csignal>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "ServeSupport.h"
#include "WaitUntil.h"

using namespace quillfen::testing;

namespace {

// A connection that sends the bytes and then says nothing more; -1 when it could not connect.
int Stalled(quint16 port, const QByteArray& bytes) {
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (s < 0 || ::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::send(s, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL) != bytes.size()) {
        if (s >= 0)
            ::close(s);
        return -1;
    }
    return s;
}

// What clients on kept-alive connections saw while something happened to the server.
struct LoadResult {
    std::atomic<int> made{0};      // whole 200 answers
    std::atomic<int> refused{0};   // no answer at all: the connection was gone or refused
    std::atomic<int> truncated{0}; // an answer cut off half way, or a wrong one
    std::atomic<int> madeLate{0};  // whole answers after the event
};

// `clients` threads, each asking for distinct pictures one after another on a kept-alive
// connection (a new one after a failure) until `stop`; `after` is set once the event happened.
void Load(quint16 port, int clients, std::atomic<bool>& stop, std::atomic<bool>& after,
          bool stopOnRefusal, LoadResult& result) {
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c)
        threads.emplace_back([&, c] {
            auto connection = std::make_unique<HttpConnection>(port);
            for (int i = 0; !stop; ++i) {
                const QByteArray target =
                    "/baidu.png?term=load-" + QByteArray::number(c) + '-' + QByteArray::number(i);
                const HttpReply reply = connection->Send(target);
                if (reply.complete && reply.status == 200) {
                    ++result.made;
                    if (after)
                        ++result.madeLate;
                } else if (reply.complete || reply.error.contains(QLatin1String("partial"))) {
                    ++result.truncated;
                } else {
                    ++result.refused;
                    if (stopOnRefusal && after)
                        return;
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                }
                if (!connection->Connected())
                    connection = std::make_unique<HttpConnection>(port);
            }
        });
    for (std::thread& thread : threads)
        thread.join();
}

} // namespace

class TestServeFaults : public QObject {
    Q_OBJECT
private slots:
    void stalledHeadsDoNotDelayOthers();
    void killedWorkerIsRestartedAndCounted();
    void sigtermFinishesWhatIsInFlight();
};

void TestServeFaults::stalledHeadsDoNotDelayOthers() {
    RunningServer server;
    // Every connection is from 127.0.0.1 here: no limit per client.
    QVERIFY2(server.Start({"--workers", "2", "--max-connections-per-client", "0"}),
             qPrintable(server.Log()));
    std::vector<int> stalled;
    for (int i = 0; i < 500; ++i) {
        const int s =
            Stalled(server.Port(), "GET /baidu.png?term=slow HTTP/1.1\r\nHost: 127.0.0.1\r\nAcc");
        if (s >= 0)
            stalled.push_back(s);
    }
    QCOMPARE(stalled.size(), size_t(500));
    // Ten normal requests, each on its own connection, beside them: each gets its picture, and
    // is not held till the stalled heads' deadline (10 s). The bound is one a busy machine keeps
    // (the median is about 1 ms); the figure against its goal, 100 ms, is bench/limits.sh's.
    std::vector<qint64> took;
    for (int i = 0; i < 10; ++i) {
        QElapsedTimer timer;
        timer.start();
        const HttpReply reply =
            Get(server.Port(), "/google.png?term=fast-" + QByteArray::number(i));
        took.push_back(timer.elapsed());
        QCOMPARE(reply.status, 200);
    }
    std::sort(took.begin(), took.end());
    qInfo("with 500 stalled heads: a picture in %lld ms (median), %lld ms (slowest)", took[5],
          took.back());
    QVERIFY(took[5] < 2000);
    for (const int s : stalled)
        ::close(s);
}

void TestServeFaults::killedWorkerIsRestartedAndCounted() {
    RunningServer server;
    QVERIFY2(server.Start({"--workers", "2"}), qPrintable(server.Log()));
    // The first worker may answer the start's health check before the second is forked.
    QVERIFY(WaitUntil([&] { return server.Workers().size() == 2; }, 10000));
    const QList<qint64> workers = server.Workers();
    QCOMPARE(workers.size(), 2);

    std::atomic<bool> stop{false}, after{false};
    LoadResult result;
    std::thread load([&] { Load(server.Port(), 4, stop, after, false, result); });
    QVERIFY(WaitUntil([&] { return result.made >= 20; }, 10000)); // under load
    ::kill(pid_t(workers.first()), SIGKILL);
    after = true;
    // A new worker takes its place.
    const bool replaced = WaitUntil(
        [&] {
            const QList<qint64> now = server.Workers();
            return now.size() == 2 && !now.contains(workers.first());
        },
        5000);
    // Pictures keep coming after the kill.
    WaitUntil([&] { return result.madeLate > 20; }, 10000);
    stop = true;
    load.join();
    qInfo("worker killed under load: %d pictures, %d after the kill, %d requests lost with it",
          result.made.load(), result.madeLate.load(), result.refused.load());
    QVERIFY(replaced);
    QVERIFY(result.madeLate > 20);
    QCOMPARE(result.truncated.load(), 0);
    // At most the requests on the killed worker's connections, one each.
    QVERIFY(result.refused <= 4);
    const QByteArray metrics = Get(server.Port(), "/metrics").body;
    QCOMPARE(MetricValue(metrics, "quillfen_worker_restarts_total"), 1.0);
    QVERIFY(server.Log().contains(
        QStringLiteral("工作进程 %1 意外结束（信号 9）").arg(workers.first())));
}

void TestServeFaults::sigtermFinishesWhatIsInFlight() {
    RunningServer server;
    QVERIFY2(server.Start({"--workers", "2"}), qPrintable(server.Log()));

    std::atomic<bool> stop{false}, after{false};
    LoadResult result;
    std::thread load([&] { Load(server.Port(), 6, stop, after, true, result); });
    QVERIFY(WaitUntil([&] { return result.made >= 20; }, 10000)); // under load
    // A request sent just before the signal goes out is still answered whole.
    HttpConnection last(server.Port());
    QCOMPARE(last.Send("/healthz").status, 200);
    const QByteArray lastRequest = "/google.png?term=" + QueryValue(QString::fromUtf8("最后一个"));
    HttpReply lastReply;
    std::atomic<bool> sent{false};
    std::thread lastOne([&] { lastReply = last.Send(lastRequest, {}, [&] { sent = true; }); });
    QVERIFY(WaitUntil([&] { return sent.load(); }, 5000));
    qint64 took = 0;
    after = true;
    const int exitCode = server.Stop(SIGTERM, 10000, &took);
    lastOne.join();
    QVERIFY2(lastReply.complete, qPrintable(lastReply.error));
    QCOMPARE(lastReply.status, 200);
    stop = true;
    load.join();
    qInfo("SIGTERM under load: %d pictures, %d of them after the signal; exit %d in %lld ms",
          result.made.load(), result.madeLate.load(), exitCode, took);
    QCOMPARE(exitCode, 0);
    QVERIFY(took < 10000);
    QCOMPARE(result.truncated.load(), 0);
    QVERIFY(server.Log().contains(QStringLiteral("已停止")));
}

QTEST_MAIN(TestServeFaults)
#include "test_serve_faults.moc"
