// Each client's share of quillfen-serve, and its memory under slow readers, against the real
// server on 127.0.0.1, with 127.0.0.2 as a second client: connections per client counted for
// all workers, requests a second per client (429 with the RateLimit fields), X-Forwarded-For
// taken from trusted proxies only, the answer budget and the send deadline under readers that
// do not read, and a failed allocation while answering.
#include <QFile>
#include <QtTest>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "AddressSanitizer.h"
#include "ServeSupport.h"
#include "WaitUntil.h"

using namespace quillfen::testing;

namespace {

// A client's connection from an address of its own, spoken to byte by byte.
class Client {
public:
    // `receiveBuffer` > 0: a small receive buffer, for a reader that does not read.
    Client(quint16 port, const char* from = "127.0.0.1", int receiveBuffer = 0) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (receiveBuffer > 0)
            ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        ::inet_pton(AF_INET, from, &local.sin_addr);
        sockaddr_in server{};
        server.sin_family = AF_INET;
        server.sin_port = htons(port);
        server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
            ::connect(fd_, reinterpret_cast<sockaddr*>(&server), sizeof server) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~Client() { Close(); }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    bool Connected() const { return fd_ >= 0; }
    void Close() {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

    bool Send(const QByteArray& target, const HeaderList& headers = {}) {
        const QByteArray bytes = RequestBytes(target, headers);
        return fd_ >= 0 &&
               ::send(fd_, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL) == bytes.size();
    }

    // Reads an answer's head; what came of its body stays for Read.
    HttpReply ReadHead(int timeoutMs = 10000) {
        HttpReply reply;
        QElapsedTimer timer;
        timer.start();
        qsizetype end = -1;
        while ((end = buffer_.indexOf("\r\n\r\n")) < 0)
            if (!More(timeoutMs - int(timer.elapsed()), &reply))
                return reply;
        const QList<QByteArray> lines = buffer_.left(end).split('\n');
        reply.status = lines.first().split(' ').value(1).toInt();
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            if (colon > 0)
                reply.headers.insert(lines[i].left(colon).trimmed().toLower(),
                                     lines[i].mid(colon + 1).trimmed());
        }
        buffer_.remove(0, end + 4);
        reply.closed = reply.headers.value("connection").toLower() == "close";
        return reply;
    }

    // Reads one whole answer: its head, and a body of its Content-Length.
    HttpReply Read(int timeoutMs = 10000) {
        QElapsedTimer timer;
        timer.start();
        HttpReply reply = ReadHead(timeoutMs);
        if (reply.status == 0)
            return reply;
        const qsizetype length = reply.headers.value("content-length").toLongLong();
        while (buffer_.size() < length)
            if (!More(timeoutMs - int(timer.elapsed()), &reply))
                return reply;
        reply.body = buffer_.left(length);
        buffer_.remove(0, length);
        reply.complete = true;
        return reply;
    }

    HttpReply Get(const QByteArray& target, const HeaderList& headers = {}) {
        if (!Send(target, headers)) {
            HttpReply reply;
            reply.error = QStringLiteral("not sent");
            return reply;
        }
        return Read();
    }

    // Whether the server ended the connection (closed or reset it) within the time, looked at
    // without reading what it sent.
    bool EndedWithin(int timeoutMs) {
        pollfd watched{fd_, POLLRDHUP, 0};
        return ::poll(&watched, 1, timeoutMs) > 0 &&
               (watched.revents & (POLLHUP | POLLERR | POLLRDHUP)) != 0;
    }

private:
    bool More(int timeoutMs, HttpReply* reply) {
        pollfd readable{fd_, POLLIN, 0};
        char chunk[65536];
        if (fd_ < 0 || timeoutMs <= 0 || ::poll(&readable, 1, timeoutMs) <= 0) {
            reply->error = QStringLiteral("timed out");
            return false;
        }
        const ssize_t got = ::recv(fd_, chunk, sizeof chunk, 0);
        if (got <= 0) {
            reply->error = QStringLiteral("closed");
            reply->closed = true;
            return false;
        }
        buffer_.append(chunk, got);
        return true;
    }

    int fd_ = -1;
    QByteArray buffer_;
};

// /metrics, asked from an address of its own, which no limit of a test's client holds back.
QByteArray Metrics(quint16 port) {
    return Client(port, "127.0.0.9").Get("/metrics").body;
}

qint64 ResidentKiB(qint64 pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    return -1;
}

} // namespace

class TestServeLimits : public QObject {
    Q_OBJECT
private slots:
    void connectionsPerClientAcrossWorkers();
    void trustedProxysConnectionsAreManyClients();
    void requestRatePerClientAcrossWorkers();
    void forwardedForFromTrustedProxiesOnly_data();
    void forwardedForFromTrustedProxiesOnly();
    void pageAddressFromTrustedProxiesOnly_data();
    void pageAddressFromTrustedProxiesOnly();
    void slowReadersStayWithinTheBudget();
    void keptAliveConnectionsKeepNoAnswer();
    void answerInTheKernelsBufferMeetsTheSendDeadline();
    void failedAllocationOfAnAnswerIs500();
};

void TestServeLimits::connectionsPerClientAcrossWorkers() {
    RunningServer server;
    QVERIFY2(server.Start({"--workers", "2", "--max-connections-per-client", "4"}),
             qPrintable(server.Log()));
    // Four kept-alive connections from 127.0.0.1, each answered once, so that each is held by
    // a worker (the workers share them out).
    std::vector<std::unique_ptr<Client>> held;
    for (int i = 0; i < 4; ++i) {
        held.push_back(std::make_unique<Client>(server.Port()));
        QCOMPARE(held.back()->Get("/healthz").status, 200);
    }
    // The fifth is refused, whichever worker takes it, and closed.
    Client fifth(server.Port());
    const HttpReply refused = fifth.Get("/baidu.png?term=fifth");
    QCOMPARE(refused.status, 503);
    QVERIFY(refused.headers.contains("retry-after"));
    QVERIFY(refused.closed);
    QVERIFY(refused.headers.value("content-type").startsWith("text/plain"));
    QVERIFY(QString::fromUtf8(refused.body).contains(QStringLiteral("4 个")));
    // Another address has its own share.
    Client other(server.Port(), "127.0.0.2");
    QCOMPARE(other.Get("/healthz").status, 200);
    // One that goes makes room again.
    held.front()->Close();
    QVERIFY(WaitUntil([&] { return Client(server.Port()).Get("/healthz").status == 200; }, 5000));
    const QByteArray metrics = Metrics(server.Port());
    QVERIFY(MetricValue(metrics, "quillfen_refusals_total{reason=\"client_connections\"}") >= 1);
    QCOMPARE(MetricValue(metrics, "quillfen_refusals_total{reason=\"connections\"}"), 0.0);
    // The access log names each client.
    QVERIFY(WaitUntil(
        [&] { return server.Log().contains(QStringLiteral("127.0.0.2 GET /healthz 200 ")); },
        5000));
    QVERIFY(server.Log().contains(QStringLiteral("127.0.0.1 GET /baidu.png?term=fifth 503 ")));
}

// A trusted proxy carries many clients on its connections: they are not counted as one
// client's, while anyone else's are.
void TestServeLimits::trustedProxysConnectionsAreManyClients() {
    RunningServer server;
    QVERIFY2(server.Start({"--workers", "1", "--max-connections-per-client", "2", "--trust-proxy",
                           "127.0.0.2"}),
             qPrintable(server.Log()));
    std::vector<std::unique_ptr<Client>> proxy, other;
    for (int i = 0; i < 4; ++i) {
        proxy.push_back(std::make_unique<Client>(server.Port(), "127.0.0.2"));
        QCOMPARE(proxy.back()->Get("/healthz", {{"X-Forwarded-For", "198.51.100.7"}}).status, 200);
    }
    for (int i = 0; i < 2; ++i) {
        other.push_back(std::make_unique<Client>(server.Port(), "127.0.0.3"));
        QCOMPARE(other.back()->Get("/healthz").status, 200);
    }
    QCOMPARE(Client(server.Port(), "127.0.0.3").Get("/healthz").status, 503);
}

void TestServeLimits::requestRatePerClientAcrossWorkers() {
    RunningServer server;
    QVERIFY2(server.Start({"--workers", "2", "--rate-limit", "5"}), qPrintable(server.Log()));
    // Two connections held at once, so that both workers answer: the bucket is the client's.
    // From 127.0.0.2, whose bucket the start's /healthz did not touch.
    Client first(server.Port(), "127.0.0.2");
    Client second(server.Port(), "127.0.0.2");
    QVERIFY(first.Connected() && second.Connected());
    QElapsedTimer timer;
    timer.start();
    int made = 0;
    HttpReply tooMany;
    for (int i = 0; i < 30 && tooMany.status == 0; ++i) {
        Client& client = i % 2 ? second : first;
        const HttpReply reply = client.Get("/google.png?term=rate-" + QByteArray::number(i));
        if (reply.status == 200)
            ++made;
        else if (reply.status == 429)
            tooMany = reply;
        else
            QFAIL(qPrintable(QStringLiteral("status %1 %2").arg(reply.status).arg(reply.error)));
    }
    const double seconds = timer.elapsed() / 1000.0;
    qInfo("rate 5/s, burst 10: %d answered in %.2f s before a 429", made, seconds);
    // The burst, and what the rate added meanwhile: not twice the burst, as two buckets give.
    QVERIFY(made >= 10);
    QVERIFY(made <= 10 + int(5 * seconds) + 1);
    QCOMPARE(tooMany.status, 429);
    const int retryAfter = tooMany.headers.value("retry-after").toInt();
    QVERIFY(retryAfter >= 1 && retryAfter <= 2);
    QCOMPARE(tooMany.headers.value("ratelimit-policy"), QByteArray("\"per-client\";q=10;w=2"));
    QCOMPARE(tooMany.headers.value("ratelimit"),
             "\"per-client\";r=0;t=" + QByteArray::number(retryAfter));
    QVERIFY(!tooMany.closed);
    // Another address has its own bucket.
    Client other(server.Port(), "127.0.0.3");
    QCOMPARE(other.Get("/healthz").status, 200);
    // The bucket fills again: the same client, on the connection it was refused on.
    Client& refusedOn = made % 2 ? second : first;
    QVERIFY(WaitUntil([&] { return refusedOn.Get("/healthz").status == 200; }, 5000, 300));
    const QByteArray metrics = Metrics(server.Port());
    QVERIFY(MetricValue(metrics, "quillfen_refusals_total{reason=\"rate_limit\"}") >= 1);
    QVERIFY(MetricValue(metrics, "quillfen_requests_total{status=\"429\"}") >= 1);
}

void TestServeLimits::forwardedForFromTrustedProxiesOnly_data() {
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QList<int>>("statuses"); // for .7, .7, .7, .8 as X-Forwarded-For
    QTest::addColumn<QString>("loggedClient");
    // The proxy is 127.0.0.2 (the start's /healthz came from 127.0.0.1).
    QTest::newRow("trusted: each forwarded client has its bucket")
        << QStringList{"--trust-proxy", "127.0.0.2"} << QList<int>{200, 200, 429, 200}
        << "198.51.100.8";
    QTest::newRow("trusted as a network") << QStringList{"--trust-proxy", "127.0.0.2/31"}
                                          << QList<int>{200, 200, 429, 200} << "198.51.100.8";
    QTest::newRow("not trusted: the header is ignored, one bucket")
        << QStringList() << QList<int>{200, 200, 429, 429} << "127.0.0.2";
    QTest::newRow("another proxy trusted: the header is ignored")
        << QStringList{"--trust-proxy", "127.0.0.1"} << QList<int>{200, 200, 429, 429}
        << "127.0.0.2";
}

void TestServeLimits::forwardedForFromTrustedProxiesOnly() {
    QFETCH(QStringList, options);
    QFETCH(QList<int>, statuses);
    QFETCH(QString, loggedClient);
    RunningServer server;
    QVERIFY2(server.Start(QStringList{"--workers", "1", "--rate-limit", "1"} + options),
             qPrintable(server.Log()));
    Client proxy(server.Port(), "127.0.0.2");
    const QList<QByteArray> clients{"198.51.100.7", "198.51.100.7", "198.51.100.7",
                                    "10.0.0.1, 198.51.100.8"};
    for (int i = 0; i < clients.size(); ++i)
        QCOMPARE(proxy.Get("/healthz?n=" + QByteArray::number(i), {{"X-Forwarded-For", clients[i]}})
                     .status,
                 statuses[i]);
    QVERIFY(WaitUntil([&] { return server.Log().contains(loggedClient + " GET /healthz?n=3 "); },
                      5000));
}

// The web page's absolute URLs (its link previews) take X-Forwarded-Proto and -Host from a
// trusted proxy only; anyone else would put their own host into the page that others share.
void TestServeLimits::pageAddressFromTrustedProxiesOnly_data() {
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QByteArray>("base");
    QTest::newRow("trusted proxy: its forwarded address")
        << QStringList{"--trust-proxy", "127.0.0.2"} << QByteArray("https://quillfen.example/");
    QTest::newRow("not trusted: the Host field")
        << QStringList() << QByteArray("http://127.0.0.1/");
    QTest::newRow("another proxy trusted: the Host field")
        << QStringList{"--trust-proxy", "127.0.0.1"} << QByteArray("http://127.0.0.1/");
}

void TestServeLimits::pageAddressFromTrustedProxiesOnly() {
    QFETCH(QStringList, options);
    QFETCH(QByteArray, base);
    RunningServer server;
    QVERIFY2(server.Start(QStringList{"--workers", "1"} + options), qPrintable(server.Log()));
    Client proxy(server.Port(), "127.0.0.2");
    const HttpReply page =
        proxy.Get("/?engine=baidu&term=x&words=y",
                  {{"X-Forwarded-Proto", "https"}, {"X-Forwarded-Host", "quillfen.example"}});
    QCOMPARE(page.status, 200);
    QVERIFY2(page.body.contains("<meta property=\"og:image\" content=\"" + base),
             page.body.left(2000).constData());
    if (!base.contains("quillfen.example"))
        QVERIFY(!page.body.contains("quillfen.example"));
}

// Readers that ask for the 3x BMP (2.26 MB) and do not read: the worker holds no more than its
// budget of them (64 MiB by default), refuses the rest 503, still answers a normal request, and
// gives the memory back once they go.
void TestServeLimits::slowReadersStayWithinTheBudget() {
    RunningServer server;
    QVERIFY2(server.Start({"--workers", "1", "--send-timeout", "30"}), qPrintable(server.Log()));
    const qint64 worker = server.Workers().value(0);
    {
        Client warm(server.Port());
        QCOMPARE(warm.Get("/baidu.bmp?scale=3").status, 200);
    }
    const qint64 before = ResidentKiB(worker);
    // 180 MB of answers, from two addresses, each within its connections.
    constexpr int kReaders = 80;
    std::vector<std::unique_ptr<Client>> readers;
    for (int i = 0; i < kReaders; ++i) {
        readers.push_back(
            std::make_unique<Client>(server.Port(), i % 2 ? "127.0.0.2" : "127.0.0.3", 4096));
        QVERIFY(readers.back()->Send("/baidu.bmp?scale=3"));
    }
    // Every reader has its answer's head: 200 for those in the budget, 503 for the rest.
    int answered = 0, refused = 0;
    for (auto& reader : readers) {
        const HttpReply head = reader->ReadHead(20000);
        if (head.status == 200) {
            ++answered;
        } else {
            QCOMPARE(head.status, 503);
            QVERIFY(head.headers.contains("retry-after"));
            ++refused;
        }
    }
    const qint64 during = ResidentKiB(worker);
    // A normal request is answered beside them.
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(Get(server.Port(), "/baidu.png?term=meanwhile").status, 200);
    const qint64 normalMs = timer.elapsed();
    qInfo("%d readers of 2.26 MB, budget 64 MiB: %d answered, %d refused; worker %lld -> %lld "
          "KiB; a normal picture in %lld ms",
          kReaders, answered, refused, before, during, normalMs);
    QVERIFY(answered >= 1);
    QVERIFY(answered <= 30); // 64 MiB of 2.26 MB answers
    QVERIFY(normalMs < 2000);
    QCOMPARE(
        MetricValue(Metrics(server.Port()), "quillfen_refusals_total{reason=\"answer_budget\"}"),
        double(refused));
#ifndef QUILLFEN_UNDER_ASAN // its quarantine keeps what was freed, and its shadow grows
    QVERIFY(during - before < 100 * 1024);
    // They go; the memory goes back.
    readers.clear();
    QVERIFY2(WaitUntil([&] { return ResidentKiB(worker) - before < 24 * 1024; }, 20000, 200),
             qPrintable(QStringLiteral("%1 KiB").arg(ResidentKiB(worker))));
#endif
}

// Connections kept alive after a large answer, read whole: the worker keeps none of their
// answers' memory while they wait for their next request.
void TestServeLimits::keptAliveConnectionsKeepNoAnswer() {
#ifdef QUILLFEN_UNDER_ASAN
    QSKIP("AddressSanitizer's quarantine keeps what was freed");
#endif
    RunningServer server;
    QVERIFY2(server.Start({"--workers", "1"}), qPrintable(server.Log()));
    const qint64 worker = server.Workers().value(0);
    {
        Client warm(server.Port());
        QCOMPARE(warm.Get("/baidu.bmp?scale=3").status, 200);
    }
    const qint64 before = ResidentKiB(worker);
    // 40 answers of 2.26 MB: 90 MB, were each connection to keep its own.
    std::vector<std::unique_ptr<Client>> waiting;
    for (int i = 0; i < 40; ++i) {
        waiting.push_back(std::make_unique<Client>(server.Port()));
        const HttpReply reply = waiting.back()->Get("/baidu.bmp?scale=3");
        QCOMPARE(reply.status, 200);
        QVERIFY(!reply.closed);
    }
    const qint64 after = ResidentKiB(worker);
    qInfo("40 kept-alive connections after a 2.26 MB answer each: worker %lld -> %lld KiB", before,
          after);
    QVERIFY(after - before < 24 * 1024);
}

// An answer the kernel takes whole (the 1x BMP) for a reader that does not read: cut at the
// send deadline, not kept till the idle deadline. One that was read stays kept alive.
void TestServeLimits::answerInTheKernelsBufferMeetsTheSendDeadline() {
    RunningServer server;
    QVERIFY2(server.Start({"--workers", "1", "--send-timeout", "1", "--idle-timeout", "30"}),
             qPrintable(server.Log()));
    // One that reads its answer whole first: its deadline is over before the other's.
    Client normal(server.Port());
    QCOMPARE(normal.Get("/baidu.bmp").status, 200);
    Client reader(server.Port(), "127.0.0.1", 4096);
    QVERIFY(reader.Send("/baidu.bmp"));
    QElapsedTimer timer;
    timer.start();
    QVERIFY(reader.EndedWithin(8000));
    qInfo("a reader that does not read is cut after %lld ms", timer.elapsed());
    QVERIFY(timer.elapsed() >= 900);
    // The one that read its answer is still kept alive, past its send deadline.
    QCOMPARE(normal.Get("/healthz").status, 200);
}

// malloc fails for the 3x BMP's bytes (a preloaded library makes it fail for that size): that
// request is a 500, and the same worker answers the next.
void TestServeLimits::failedAllocationOfAnAnswerIs500() {
#ifdef QUILLFEN_UNDER_ASAN
    QSKIP("AddressSanitizer's allocator takes malloc's place");
#endif
    qint64 size = 0;
    {
        RunningServer probe;
        QVERIFY2(probe.Start({"--workers", "1"}), qPrintable(probe.Log()));
        size = Get(probe.Port(), "/baidu.bmp?scale=3").body.size();
    }
    QVERIFY(size > 2000000);
    qputenv("LD_PRELOAD", QUILLFEN_FAIL_ALLOCATION);
    // The answer's bytes themselves cannot be had (it is sent from them, not from a copy).
    qputenv("QUILLFEN_FAIL_MALLOC_SIZE", QByteArray::number(size));
    RunningServer server;
    const bool started = server.Start({"--workers", "1"});
    qunsetenv("LD_PRELOAD");
    qunsetenv("QUILLFEN_FAIL_MALLOC_SIZE");
    QVERIFY2(started, qPrintable(server.Log()));
    const QList<qint64> workers = server.Workers();
    const HttpReply failed = Get(server.Port(), "/baidu.bmp?scale=3");
    QVERIFY2(failed.complete, qPrintable(failed.error + server.Log()));
    QCOMPARE(failed.status, 500);
    // The error picture of the format asked for, which says so (it is far smaller).
    QCOMPARE(failed.headers.value("content-type"), QByteArray("image/bmp"));
    QVERIFY(failed.body.size() < size);
    // Nothing of the picture's headers: no cache is to keep the failure for a year.
    QVERIFY(!failed.headers.contains("etag"));
    QCOMPARE(failed.headers.value("cache-control"), QByteArray("no-store"));
    QCOMPARE(Get(server.Port(), "/baidu.png?term=after").status, 200);
    QCOMPARE(server.Workers(), workers);
    QCOMPARE(MetricValue(Metrics(server.Port()), "quillfen_worker_restarts_total"), 0.0);
}

QTEST_MAIN(TestServeLimits)
#include "test_serve_limits.moc"
