// Several copies behind Debian's nginx with proxy_cache, as the README shows: a repeated URL is
// answered from nginx's cache, and with one copy killed the requests still succeed. nginx runs
// as the test's own user, with its own configuration and prefix in a temporary folder, on
// 127.0.0.1.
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

// A port that was free a moment ago.
quint16 FreePort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

QByteArray NginxConfig(const QString& prefix, quint16 listen, quint16 first, quint16 second) {
    QByteArray config = R"(
daemon off;
master_process off;
worker_processes 1;
pid @PREFIX@/nginx.pid;
error_log @PREFIX@/error.log warn;
events { worker_connections 256; }
http {
    access_log @PREFIX@/access.log;
    client_body_temp_path @PREFIX@/body;
    proxy_temp_path @PREFIX@/proxy;
    fastcgi_temp_path @PREFIX@/fastcgi;
    uwsgi_temp_path @PREFIX@/uwsgi;
    scgi_temp_path @PREFIX@/scgi;
    proxy_cache_path @PREFIX@/cache levels=1:2 keys_zone=strips:10m max_size=256m inactive=7d
                     use_temp_path=off;
    upstream quillfen {
        server 127.0.0.1:@FIRST@ max_fails=1 fail_timeout=10s;
        server 127.0.0.1:@SECOND@ max_fails=1 fail_timeout=10s;
        keepalive 16;
    }
    server {
        listen 127.0.0.1:@LISTEN@;
        location / {
            proxy_pass http://quillfen;
            proxy_http_version 1.1;
            proxy_set_header Connection "";
            proxy_cache strips;
            proxy_cache_lock on;
            proxy_next_upstream error timeout http_502 http_503;
            add_header X-Cache-Status $upstream_cache_status always;
        }
    }
}
)";
    config.replace("@PREFIX@", prefix.toUtf8());
    config.replace("@LISTEN@", QByteArray::number(listen));
    config.replace("@FIRST@", QByteArray::number(first));
    config.replace("@SECOND@", QByteArray::number(second));
    return config;
}

} // namespace

class TestServeNginx : public QObject {
    Q_OBJECT
private slots:
    void cachedAndBalanced();
};

void TestServeNginx::cachedAndBalanced() {
    QString nginx = QStandardPaths::findExecutable(QStringLiteral("nginx"));
    if (nginx.isEmpty())
        nginx =
            QStandardPaths::findExecutable(QStringLiteral("nginx"), {QStringLiteral("/usr/sbin")});
    QVERIFY2(!nginx.isEmpty(), "nginx is not installed (tools/install-deps.sh test)");

    RunningServer first, second;
    QVERIFY2(first.Start({"--workers", "1"}), qPrintable(first.Log()));
    QVERIFY2(second.Start({"--workers", "1"}), qPrintable(second.Log()));

    QTemporaryDir prefix;
    const quint16 port = FreePort();
    QFile config(prefix.filePath(QStringLiteral("nginx.conf")));
    QVERIFY(config.open(QIODevice::WriteOnly));
    config.write(NginxConfig(prefix.path(), port, first.Port(), second.Port()));
    config.close();
    QProcess proxy;
    proxy.setProcessChannelMode(QProcess::MergedChannels);
    proxy.start(nginx,
                {QStringLiteral("-p"), prefix.path(), QStringLiteral("-c"), config.fileName(),
                 QStringLiteral("-e"), prefix.filePath(QStringLiteral("error.log"))});
    QVERIFY(proxy.waitForStarted(5000));
    const bool up = WaitUntil([&] { return Get(port, "/healthz").status == 200; }, 10000);
    if (!up) {
        QFile log(prefix.filePath(QStringLiteral("error.log")));
        log.open(QIODevice::ReadOnly);
        QFAIL(qPrintable(QString::fromUtf8(proxy.readAll() + log.readAll())));
    }

    // A repeated URL: the first from a copy, the second from nginx's cache, the same bytes as
    // a copy's own answer.
    const QByteArray target = "/baidu.png?term=" + QueryValue(QString::fromUtf8("缓存")) +
                              "&words=" + QueryValue(QStringLiteral("nginx proxy_cache"));
    const HttpReply miss = Get(port, target);
    const HttpReply hit = Get(port, target);
    qInfo("first  GET %s -> %d, X-Cache-Status %s, %lld bytes", target.constData(), miss.status,
          miss.headers.value("x-cache-status").constData(), qint64(miss.body.size()));
    qInfo("second GET %s -> %d, X-Cache-Status %s, %lld bytes", target.constData(), hit.status,
          hit.headers.value("x-cache-status").constData(), qint64(hit.body.size()));
    QCOMPARE(miss.status, 200);
    QCOMPARE(miss.headers.value("x-cache-status"), QByteArray("MISS"));
    QCOMPARE(hit.status, 200);
    QCOMPARE(hit.headers.value("x-cache-status"), QByteArray("HIT"));
    QCOMPARE(hit.body, miss.body);
    QCOMPARE(hit.headers.value("etag"), miss.headers.value("etag"));
    QCOMPARE(Get(first.Port(), target).body, miss.body);
    QCOMPARE(Get(second.Port(), target).body, miss.body);
    // nginx revalidates against its cache too.
    QCOMPARE(Get(port, target, {{"If-None-Match", miss.headers.value("etag")}}).status, 304);

    // Both copies took requests.
    for (int i = 0; i < 10; ++i)
        QCOMPARE(Get(port, "/google.png?term=spread-" + QByteArray::number(i)).status, 200);
    QVERIFY(first.Log().count(QStringLiteral("GET /google.png?term=spread-")) > 0);
    QVERIFY(second.Log().count(QStringLiteral("GET /google.png?term=spread-")) > 0);

    // One copy killed: every new picture still comes, from the other.
    QCOMPARE(first.Stop(SIGKILL, 5000), -1);
    QVERIFY(WaitUntil([&] { return Get(first.Port(), "/healthz").status == 0; }, 5000));
    int made = 0;
    for (int i = 0; i < 20; ++i) {
        const HttpReply reply = Get(port, "/google.png?term=after-kill-" + QByteArray::number(i));
        made += reply.status == 200 && reply.headers.value("x-cache-status") == "MISS";
    }
    qInfo("one copy killed: %d of 20 new pictures made through nginx", made);
    QCOMPARE(made, 20);

    proxy.terminate();
    QVERIFY(proxy.waitForFinished(5000));
}

QTEST_MAIN(TestServeNginx)
#include "test_serve_nginx.moc"
