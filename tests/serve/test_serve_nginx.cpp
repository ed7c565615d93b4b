// Two copies behind Debian's nginx, configured by deploy/nginx/quillfen.conf, the file the
// README shows, with only its names changed (nginx-in-front.sh says how): HTTP is sent to
// HTTPS, a repeated URL is answered from nginx's cache, a greedy client is held back, and with
// one copy killed the requests still succeed. curl talks to it as a client on the internet
// would: by the server's name, trusting the test's certificate alone.
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>

#include "ServeSupport.h"
#include "WaitUntil.h"

using namespace quillfen::testing;

namespace {

const QString kName = QStringLiteral("quillfen.example.org");

// A port that was free a moment ago.
quint16 FreePort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

QString FindTool(const QString& name) {
    QString path = QStandardPaths::findExecutable(name);
    if (path.isEmpty())
        path = QStandardPaths::findExecutable(name, {QStringLiteral("/usr/sbin")});
    return path;
}

struct CurlReply {
    int status = 0;
    QMap<QByteArray, QByteArray> headers; // names in lower case
    QByteArray body;
    QByteArray error;
};

// curl, reaching port 80 and 443 of the server's name on the test's own ports.
class Client {
public:
    Client(QString certificate, quint16 http, quint16 https)
        : certificate_(std::move(certificate)), http_(http), https_(https) {}

    QStringList Options() const {
        return {QStringLiteral("--silent"),
                QStringLiteral("--show-error"),
                QStringLiteral("--max-time"),
                QStringLiteral("10"),
                QStringLiteral("--cacert"),
                certificate_,
                QStringLiteral("--connect-to"),
                QStringLiteral("%1:80:127.0.0.1:%2").arg(kName).arg(http_),
                QStringLiteral("--connect-to"),
                QStringLiteral("%1:443:127.0.0.1:%2").arg(kName).arg(https_)};
    }

    // One request; the address is scheme://name + target.
    CurlReply Get(const QByteArray& scheme, const QByteArray& target,
                  const QStringList& extra = {}) const {
        QProcess curl;
        curl.start(
            QStringLiteral("curl"),
            Options() + extra +
                QStringList{QStringLiteral("--include"), QString::fromLatin1(scheme + "://") +
                                                             kName + QString::fromLatin1(target)});
        CurlReply reply;
        if (!curl.waitForFinished(15000) || curl.exitCode() != 0) {
            curl.kill();
            reply.error = curl.readAllStandardError();
            return reply;
        }
        const QByteArray out = curl.readAllStandardOutput();
        const qsizetype end = out.indexOf("\r\n\r\n");
        const QList<QByteArray> lines = out.left(end).split('\n');
        reply.status = lines.value(0).split(' ').value(1).toInt();
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            if (colon > 0)
                reply.headers[lines[i].left(colon).trimmed().toLower()] =
                    lines[i].mid(colon + 1).trimmed();
        }
        reply.body = out.mid(end + 4);
        return reply;
    }

    // Many requests on one connection, as fast as curl sends them: their statuses.
    QList<int> Statuses(const QByteArray& target, int count) const {
        QStringList arguments = Options();
        arguments << QStringLiteral("--write-out") << QStringLiteral("%{http_code}\\n");
        for (int i = 0; i < count; ++i)
            arguments << QStringLiteral("--output") << QStringLiteral("/dev/null")
                      << QStringLiteral("https://") + kName + QString::fromLatin1(target);
        QProcess curl;
        curl.start(QStringLiteral("curl"), arguments);
        QList<int> statuses;
        if (!curl.waitForFinished(30000)) {
            curl.kill();
            return statuses;
        }
        for (const QByteArray& line : curl.readAllStandardOutput().split('\n'))
            if (!line.isEmpty())
                statuses << line.toInt();
        return statuses;
    }

private:
    QString certificate_;
    quint16 http_, https_;
};

} // namespace

class TestServeNginx : public QObject {
    Q_OBJECT
private slots:
    void inFrontAsShipped();
};

void TestServeNginx::inFrontAsShipped() {
    const QString nginx = FindTool(QStringLiteral("nginx"));
    QVERIFY2(!nginx.isEmpty(), "nginx is not installed (tools/install-deps.sh test)");
    QVERIFY2(!FindTool(QStringLiteral("curl")).isEmpty(),
             "curl is not installed (tools/install-deps.sh test)");

    RunningServer first, second;
    // As the README runs them: trusting nginx for the client and the page's own address.
    const QStringList copy{"--workers", "1", "--trust-proxy", "127.0.0.1"};
    QVERIFY2(first.Start(copy), qPrintable(first.Log()));
    QVERIFY2(second.Start(copy), qPrintable(second.Log()));

    QTemporaryDir prefix;
    const quint16 http = FreePort(), https = FreePort();
    QProcess setup;
    setup.setProcessChannelMode(QProcess::MergedChannels);
    setup.start(QStringLiteral("bash"),
                {QStringLiteral(QUILLFEN_SOURCE_DIR "/tests/serve/nginx-in-front.sh"),
                 prefix.path(), QString::number(http), QString::number(https),
                 QString::number(first.Port()), QString::number(second.Port())});
    QVERIFY(setup.waitForFinished(20000));
    QVERIFY2(setup.exitCode() == 0, setup.readAll().constData());

    QProcess proxy;
    proxy.setProcessChannelMode(QProcess::MergedChannels);
    proxy.start(nginx, {QStringLiteral("-p"), prefix.path(), QStringLiteral("-c"),
                        prefix.filePath(QStringLiteral("nginx.conf")), QStringLiteral("-e"),
                        prefix.filePath(QStringLiteral("error.log"))});
    QVERIFY(proxy.waitForStarted(5000));
    const Client client(prefix.filePath(QStringLiteral("fullchain.pem")), http, https);
    const bool up = WaitUntil([&] { return client.Get("https", "/healthz").status == 200; }, 10000);
    if (!up) {
        QFile log(prefix.filePath(QStringLiteral("error.log")));
        log.open(QIODevice::ReadOnly);
        QFAIL(qPrintable(QString::fromUtf8(proxy.readAll() + log.readAll() +
                                           client.Get("https", "/healthz").error)));
    }

    // Plain HTTP is sent to the same address over HTTPS.
    const QByteArray target = "/baidu.png?term=" + QueryValue(QString::fromUtf8("缓存")) +
                              "&words=" + QueryValue(QStringLiteral("nginx proxy_cache"));
    const CurlReply plain = client.Get("http", target);
    QCOMPARE(plain.status, 301);
    QCOMPARE(plain.headers.value("location"), "https://" + kName.toLatin1() + target);

    // A repeated URL: the first from a copy, the second from nginx's cache, the same bytes as
    // a copy's own answer.
    const CurlReply miss = client.Get("https", target);
    const CurlReply hit = client.Get("https", target);
    qInfo("first  GET %s -> %d, X-Cache-Status %s, %lld bytes", target.constData(), miss.status,
          miss.headers.value("x-cache-status").constData(), qint64(miss.body.size()));
    qInfo("second GET %s -> %d, X-Cache-Status %s, %lld bytes", target.constData(), hit.status,
          hit.headers.value("x-cache-status").constData(), qint64(hit.body.size()));
    QCOMPARE(miss.status, 200);
    QCOMPARE(miss.headers.value("x-cache-status"), QByteArray("MISS"));
    QCOMPARE(hit.status, 200);
    QCOMPARE(hit.headers.value("x-cache-status"), QByteArray("HIT"));
    QVERIFY(hit.headers.value("strict-transport-security").startsWith("max-age="));
    QCOMPARE(hit.body, miss.body);
    QCOMPARE(hit.headers.value("etag"), miss.headers.value("etag"));
    QCOMPARE(Get(first.Port(), target).body, miss.body);
    QCOMPARE(Get(second.Port(), target).body, miss.body);
    // nginx revalidates against its cache too.
    const CurlReply revalidated = client.Get(
        "https", target,
        {QStringLiteral("--header"),
         QStringLiteral("If-None-Match: ") + QString::fromLatin1(miss.headers.value("etag"))});
    QCOMPARE(revalidated.status, 304);

    // The page's link previews name the address its readers used, which only nginx knows.
    const CurlReply page = client.Get("https", "/?engine=baidu&term=x&words=y");
    QCOMPARE(page.status, 200);
    QVERIFY2(page.body.contains("<meta property=\"og:image\" content=\"https://" +
                                kName.toLatin1() + "/"),
             page.body.left(1500).constData());

    // Both copies took requests.
    for (int i = 0; i < 10; ++i)
        QCOMPARE(client.Get("https", "/google.png?term=spread-" + QByteArray::number(i)).status,
                 200);
    QVERIFY(first.Log().count(QStringLiteral("GET /google.png?term=spread-")) > 0);
    QVERIFY(second.Log().count(QStringLiteral("GET /google.png?term=spread-")) > 0);

    // One copy killed: every new picture still comes, from the other.
    QCOMPARE(first.Stop(SIGKILL, 5000), -1);
    QVERIFY(WaitUntil([&] { return Get(first.Port(), "/healthz").status == 0; }, 5000));
    int made = 0;
    for (int i = 0; i < 20; ++i) {
        const CurlReply reply =
            client.Get("https", "/google.png?term=after-kill-" + QByteArray::number(i));
        made += reply.status == 200 && reply.headers.value("x-cache-status") == "MISS";
    }
    qInfo("one copy killed: %d of 20 new pictures made through nginx", made);
    QCOMPARE(made, 20);

    // A client that asks far faster than 20 a second, past its burst of 40, is told to wait,
    // even for cached pictures.
    const QList<int> burst = client.Statuses(target, 120);
    qInfo("120 requests at once: %lld answered 200, %lld answered 429", qint64(burst.count(200)),
          qint64(burst.count(429)));
    QCOMPARE(burst.size(), 120);
    QCOMPARE(burst.count(200) + burst.count(429), 120);
    QVERIFY(burst.count(200) > 0);
    QVERIFY(burst.count(429) > 0);
    // The limit fills again at 20 a second.
    QVERIFY(WaitUntil([&] { return client.Get("https", target).status == 200; }, 5000));

    proxy.terminate();
    QVERIFY(proxy.waitForFinished(5000));
}

QTEST_MAIN(TestServeNginx)
#include "test_serve_nginx.moc"
