// quillfen-serve against requests framed as an attacker or an old client frames them: a body
// announced by any Transfer-Encoding, a missing or doubled Host, HTTP/1.0 with and without
// keep-alive; every answer has a Date; and an IPv6 socket takes IPv4 clients (dual stack).
#include <QDateTime>
#include <QLocale>
#include <QTimeZone>
#include <QtTest>

#include "ServeSupport.h"

using namespace quillfen::testing;

class TestServeFraming : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void hostileFramingsAre400AndClose_data();
    void hostileFramingsAre400AndClose();
    void http10KeepAlive_data();
    void http10KeepAlive();
    void everyAnswerHasADate_data();
    void everyAnswerHasADate();
    void ipv6SocketTakesIpv4Clients();

private:
    RunningServer server_;
};

void TestServeFraming::initTestCase() {
    QVERIFY2(server_.Start(), qPrintable(server_.Log()));
}

// Each request is followed by a second one on the same connection: when the first is refused,
// the connection must close, and the bytes after the head must never be answered as a request
// (a proxy in front may have framed them as the first one's body).
void TestServeFraming::hostileFramingsAre400AndClose_data() {
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<int>("status");
    const QByteArray get = "GET /healthz HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    QTest::newRow("chunked") << get + "Transfer-Encoding: chunked\r\n\r\n0\r\n\r\n" << 400;
    QTest::newRow("chunked, identity")
        << get + "Transfer-Encoding: chunked, identity\r\n\r\n0\r\n\r\n"
        << 400;
    QTest::newRow("xchunked") << get + "Transfer-Encoding: xchunked\r\n\r\n" << 400;
    QTest::newRow("identity") << get + "Transfer-Encoding: identity\r\n\r\n" << 400;
    QTest::newRow("folded value") << get +
                                         "Transfer-Encoding: identity\r\n chunked\r\n\r\n0\r\n\r\n"
                                  << 400;
    QTest::newRow("two fields")
        << get + "Transfer-Encoding: identity\r\nTransfer-Encoding: chunked\r\n\r\n"
        << 400;
    QTest::newRow("with Content-Length")
        << get + "Content-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n"
        << 400;
    QTest::newRow("HTTP/1.0 with Transfer-Encoding")
        << QByteArray("GET /healthz HTTP/1.0\r\nTransfer-Encoding: chunked\r\n\r\n") << 400;
    QTest::newRow("HTTP/1.1 without Host") << QByteArray("GET /healthz HTTP/1.1\r\n\r\n") << 400;
    QTest::newRow("two Host fields") << get + "Host: example.com\r\n\r\n" << 400;
    QTest::newRow("HTTP/1.0 with two Host fields")
        << QByteArray("GET /healthz HTTP/1.0\r\nHost: a\r\nHost: b\r\n\r\n") << 400;
}

void TestServeFraming::hostileFramingsAre400AndClose() {
    QFETCH(QByteArray, head);
    QFETCH(int, status);
    HttpConnection connection(server_.Port());
    QVERIFY(connection.Connected());
    const HttpReply reply =
        connection.SendBytes(head + "GET /smuggled.png HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    QVERIFY2(reply.complete, qPrintable(reply.error));
    QCOMPARE(reply.status, status);
    QVERIFY(reply.closed); // "Connection: close"
    QVERIFY2(connection.ClosedByServer(5000), "an answer to the bytes after the head");
}

void TestServeFraming::http10KeepAlive_data() {
    QTest::addColumn<QByteArray>("connectionField");
    QTest::addColumn<bool>("kept");
    QTest::newRow("keep-alive asked") << QByteArray("Connection: keep-alive\r\n") << true;
    QTest::newRow("Keep-Alive in capitals") << QByteArray("Connection: Keep-Alive\r\n") << true;
    QTest::newRow("nothing asked") << QByteArray() << false;
    QTest::newRow("close asked") << QByteArray("Connection: close\r\n") << false;
}

// An HTTP/1.0 client keeps a connection only when the answer says "keep-alive"; otherwise it
// waits for the close. So the answer says so and the connection takes the next request, or the
// server closes it at once.
void TestServeFraming::http10KeepAlive() {
    QFETCH(QByteArray, connectionField);
    QFETCH(bool, kept);
    HttpConnection connection(server_.Port());
    const QByteArray request =
        "GET /healthz HTTP/1.0\r\nHost: 127.0.0.1\r\n" + connectionField + "\r\n";
    const HttpReply first = connection.SendBytes(request);
    QVERIFY2(first.complete, qPrintable(first.error));
    QCOMPARE(first.status, 200);
    if (kept) {
        QCOMPARE(first.headers.value("connection").toLower(), QByteArray("keep-alive"));
        const HttpReply second = connection.SendBytes(request);
        QVERIFY2(second.complete, qPrintable(second.error));
        QCOMPARE(second.status, 200);
        QCOMPARE(second.headers.value("connection").toLower(), QByteArray("keep-alive"));
    } else {
        QCOMPARE(first.headers.value("connection").toLower(), QByteArray("close"));
        QVERIFY2(connection.ClosedByServer(3000), "the connection stays open");
    }
}

void TestServeFraming::everyAnswerHasADate_data() {
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<int>("status");
    QTest::newRow("200 picture") << RequestBytes("/baidu.png?term=date") << 200;
    QTest::newRow("HEAD") << RequestBytes("/healthz", {}, "HEAD") << 200;
    QTest::newRow("404") << RequestBytes("/nowhere") << 404;
    QTest::newRow("400 bad encoding") << RequestBytes("/baidu.png?term=%ZZ") << 400;
    QTest::newRow("400 UTF-8 cut at the end") << RequestBytes("/baidu.png?term=a%E5%A4") << 400;
    QTest::newRow("400 unparsable") << QByteArray("NOT HTTP\r\n\r\n") << 400;
    QTest::newRow("405") << RequestBytes("/healthz", {}, "DELETE") << 405;
    QTest::newRow("414") << RequestBytes("/baidu.png?term=" + QByteArray(9000, 'a')) << 414;
}

void TestServeFraming::everyAnswerHasADate() {
    QFETCH(QByteArray, request);
    QFETCH(int, status);
    const HttpReply reply = Exchange(server_.Port(), request, request.startsWith("HEAD"));
    QVERIFY2(reply.complete, qPrintable(reply.error));
    QCOMPARE(reply.status, status);
    const QByteArray date = reply.headers.value("date");
    // IMF-fixdate, in English and GMT, within a minute of now.
    QDateTime when = QLocale::c().toDateTime(QString::fromLatin1(date),
                                             QStringLiteral("ddd, dd MMM yyyy HH:mm:ss 'GMT'"));
    when.setTimeZone(QTimeZone::utc());
    QVERIFY2(date.size() == 29 && when.isValid(), date.constData());
    QVERIFY(qAbs(when.secsTo(QDateTime::currentDateTimeUtc())) < 60);
}

// "[::]:PORT" is dual stack. Servers under test listen on 127.0.0.1 alone, so the IPv6 socket
// here is bound to 127.0.0.1's IPv4-mapped address, which only a socket that takes IPv4 can.
void TestServeFraming::ipv6SocketTakesIpv4Clients() {
    RunningServer server;
    QVERIFY2(server.Start({"--workers", "1", "--listen", "[::ffff:127.0.0.1]:0"}),
             qPrintable(server.Log()));
    QVERIFY2(server.Log().contains(QLatin1String("[::ffff:127.0.0.1]:")), qPrintable(server.Log()));
    QCOMPARE(Get(server.Port(), "/healthz").status, 200);
}

QTEST_MAIN(TestServeFraming)
#include "test_serve_framing.moc"
