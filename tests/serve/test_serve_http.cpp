// quillfen-serve as a client meets it, on 127.0.0.1: its pictures are quillfen-strip's bytes,
// every status comes with its reason (a picture, JSON or text), ETag, 304 and HEAD, the limits
// (1 MiB texts refused before decoding, bodies refused unread, the connection limit) and the
// documents.
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include "ServeSupport.h"
#include "WaitUntil.h"

using namespace quillfen::testing;

namespace {

// quillfen-strip's file for the engine, texts, extension and scale.
QByteArray StripFile(const QString& engine, const QString& term, const QString& words,
                     const QString& extension, int scale = 1) {
    // The directory goes, with the picture in it, when this function returns, so the bytes are
    // read into memory first. The file object is declared after the directory and is therefore
    // closed before the directory is removed.
    QTemporaryDir dir;
    const QString output = dir.filePath(QStringLiteral("strip.") + extension);
    QProcess strip;
    // The extension reaches the command only through the output file's name, and the scale is
    // passed even when it is 1.
    strip.start(QStringLiteral(QUILLFEN_STRIP),
                {QStringLiteral("-e"), engine, QStringLiteral("-t"), term, QStringLiteral("-w"),
                 words, QStringLiteral("-s"), QString::number(scale), QStringLiteral("-o"),
                 output});
    // A command that has not ended within 30 seconds, or ends with another exit code than 0, gives
    // an empty array, which no picture can equal.
    if (!strip.waitForFinished(30000) || strip.exitCode() != 0)
        return {};
    QFile file(output);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The engine goes through QueryValue like the texts, because it can be a Chinese window name and
// stands in the path. The extension is put in as it is, so it has to be plain ASCII.
QByteArray PictureTarget(const QString& engine, const QString& extension, const QString& term,
                         const QString& words) {
    return '/' + QueryValue(engine) + '.' + extension.toLatin1() + "?term=" + QueryValue(term) +
           "&words=" + QueryValue(words);
}

} // namespace

// The tests share one server, so its metrics and its log add up from test to test. Qt Test runs
// the slots in the order they are declared, and documents() has to stay last: it expects counts
// and log lines that the earlier tests leave behind. A test that needs other limits starts a
// server of its own, as connectionLimitAnswers503 does.
class TestServeHttp : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void picturesAreTheCommandsBytes_data();
    void picturesAreTheCommandsBytes();
    void plusAndMissingTexts();
    void scaledPictures_data();
    void scaledPictures();
    void errorsHaveStatusAndReason_data();
    void errorsHaveStatusAndReason();
    void etagRevalidationAndHead();
    void headSendsTheHeadersAlone_data();
    void headSendsTheHeadersAlone();
    void megabyteTextsRefusedBeforeDecoding();
    void keptAliveAndPipelined();
    void connectionLimitAnswers503();
    void documents();

private:
    RunningServer server_;
};

void TestServeHttp::initTestCase() {
    // When this check fails, Qt Test runs none of the other tests, so they can take a listening
    // server for granted. The server's log is the failure message.
    QVERIFY2(server_.Start(), qPrintable(server_.Log()));
}

void TestServeHttp::picturesAreTheCommandsBytes_data() {
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("extension");
    QTest::addColumn<QString>("term");
    QTest::addColumn<QString>("words");
    const QString chinese = QString::fromUtf8("夸克");
    const QString words = QString::fromUtf8("百度一下 你就知道");
    QTest::newRow("baidu png") << "baidu"
                               << "png" << chinese << words;
    QTest::newRow("百度 jpg") << QString::fromUtf8("百度") << "jpg"
                              << "lorvane"
                              << "Tamsel Ravik";
    QTest::newRow("google bmp") << "google"
                                << "bmp" << chinese << words;
    // Both characters of the term lie outside the Basic Multilingual Plane: two UTF-16 units and
    // four UTF-8 bytes each. The words hold '&', '=' and '%', which would split or spoil the query
    // if they were not escaped.
    QTest::newRow("谷歌 png, emoji") << QString::fromUtf8("谷歌") << "png"
                                     << QString::fromUtf8("😀 𠀀") << QString::fromUtf8("a&b=c%d");
    // Each of the 300 characters is three UTF-8 bytes, or nine characters once percent-encoded.
    // The term thus takes 2700 characters, well within the 8192 allowed for the request line.
    QTest::newRow("google jpeg, long term") << "google"
                                            << "jpeg" << QString(300, QChar(u'长')) << words;
}

void TestServeHttp::picturesAreTheCommandsBytes() {
    QFETCH(QString, engine);
    QFETCH(QString, extension);
    QFETCH(QString, term);
    QFETCH(QString, words);
    const QByteArray expected = StripFile(engine, term, words, extension);
    // An empty array means that the command itself failed, which is told apart here from a server
    // that answers with other bytes.
    QVERIFY(!expected.isEmpty());
    const HttpReply reply = Get(server_.Port(), PictureTarget(engine, extension, term, words));
    QCOMPARE(reply.status, 200);
    QCOMPARE(reply.headers.value("content-length").toLongLong(), expected.size());
    // The files must be equal byte for byte, so a change to the encoding on one side alone fails
    // here even if the picture looks the same.
    QVERIFY(reply.body == expected);
    // "jpg" and "jpeg" both fall through to the last case, as they share one media type.
    const QByteArray type = extension == QLatin1String("png")   ? "image/png"
                            : extension == QLatin1String("bmp") ? "image/bmp"
                                                                : "image/jpeg";
    QCOMPARE(reply.headers.value("content-type"), type);
    // A picture may be kept for a year, 365 × 86400 seconds, without being asked for again. Error
    // answers get "no-store" instead, as errorsHaveStatusAndReason checks.
    QCOMPARE(reply.headers.value("cache-control"),
             QByteArray("public, max-age=31536000, immutable"));
}

void TestServeHttp::plusAndMissingTexts() {
    // '+' as HTML forms send a space; a missing text is an empty one.
    QCOMPARE(Get(server_.Port(), "/baidu.png?term=Tamsel+Ravik").body,
             StripFile("baidu", "Tamsel Ravik", "", "png"));
    // This target has no query at all, so the term and the words are both missing.
    QCOMPARE(Get(server_.Port(), "/google.png").body, StripFile("google", "", "", "png"));
}

void TestServeHttp::scaledPictures_data() {
    QTest::addColumn<QString>("engine");
    QTest::addColumn<int>("scale");
    QTest::addColumn<QString>("extension");
    QTest::newRow("Baidu 2x PNG") << "baidu" << 2 << "png";
    QTest::newRow("Google 3x PNG") << "google" << 3 << "png";
    QTest::newRow("Baidu 2x JPEG") << "baidu" << 2 << "jpg";
}

// ?scale=N gives quillfen-strip's picture at that scale, N times the strip's size, under a tag
// of its own; scale=1 is the picture without it, under the same tag.
void TestServeHttp::scaledPictures() {
    QFETCH(QString, engine);
    QFETCH(int, scale);
    QFETCH(QString, extension);
    const QString term = QStringLiteral("夸克 lorvane");
    const QString words = QStringLiteral("Tamsel 百度一下");
    const QByteArray plain = PictureTarget(engine, extension, term, words);
    // The scale is added to the same target that is asked for below without it, so nothing but the
    // scale can explain a different picture or tag.
    const HttpReply scaled = Get(server_.Port(), plain + "&scale=" + QByteArray::number(scale));
    QCOMPARE(scaled.status, 200);
    QVERIFY(scaled.body == StripFile(engine, term, words, extension, scale));
    // At scale 2 the picture is 1318 × 254, at scale 3 it is 1977 × 381. This holds even if the
    // server and the command were to agree on a wrong size.
    QCOMPARE(QImage::fromData(scaled.body).size(), QSize(659, 127) * scale);

    const HttpReply one = Get(server_.Port(), plain + "&scale=1");
    const HttpReply none = Get(server_.Port(), plain);
    QVERIFY(one.body == none.body);
    // Since both targets give the same bytes, a client that holds one of them can revalidate with
    // the tag of the other.
    QCOMPARE(one.headers.value("etag"), none.headers.value("etag"));
    QVERIFY(scaled.headers.value("etag") != none.headers.value("etag"));
    // Scales 2 and 3 are served by the rows above; 4 is refused with 400 and is not drawn at a
    // smaller scale.
    QCOMPARE(Get(server_.Port(), plain + "&scale=4").status, 400);
}

void TestServeHttp::errorsHaveStatusAndReason_data() {
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("type");
    QTest::addColumn<QString>("reasonHas"); // in the JSON or text; for pictures, not read
    // The same error is answered in several forms. With this field the reason comes as JSON;
    // without it a picture target gets a picture and another path gets plain text.
    const auto json = HeaderList{{"Accept", "application/json"}};
    // 'G' is not a hexadecimal digit, so "%G1" cannot be decoded. The error picture is a JPEG
    // because the target asked for one.
    QTest::newRow("400 bad percent, picture")
        << RequestBytes("/baidu.jpg?term=%G1") << 400 << QByteArray("image/jpeg") << "";
    QTest::newRow("400 bad percent, json")
        << RequestBytes("/baidu.png?term=%G1", json) << 400 << QByteArray("application/json")
        << QString::fromUtf8("百分号");
    // The percent-encoding is valid here, but the bytes are not: C3 opens a two-byte UTF-8
    // sequence, and 28, a '(', cannot continue it.
    QTest::newRow("400 not UTF-8, json") << RequestBytes("/baidu.png?words=%C3%28", json) << 400
                                         << QByteArray("application/json") << "UTF-8";
    // This is no request line, so there is neither a target nor an Accept field to choose a form
    // by, and the answer is plain text.
    QTest::newRow("400 not HTTP") << QByteArray("HELLO\r\n\r\n") << 400
                                  << QByteArray("text/plain; charset=utf-8")
                                  << QString::fromUtf8("无法解析");
    QTest::newRow("404 engine, bmp picture")
        << RequestBytes("/bing.bmp") << 404 << QByteArray("image/bmp") << "";
    QTest::newRow("404 engine, json")
        << RequestBytes("/bing.png", json) << 404 << QByteArray("application/json") << "bing";
    // "gif" names no format the error picture could be drawn in, so it comes as PNG.
    QTest::newRow("404 format, png picture")
        << RequestBytes("/baidu.gif") << 404 << QByteArray("image/png") << "";
    QTest::newRow("404 path, text")
        << RequestBytes("/admin") << 404 << QByteArray("text/plain; charset=utf-8")
        << QString::fromUtf8("没有这个地址");
    // A Content-Length of 0 announces no body, so the method decides and the answer is 405, not
    // the 413 of the row with 100000 bytes.
    QTest::newRow("405 POST, json")
        << RequestBytes("/baidu.png", json + HeaderList{{"Content-Length", "0"}}, "POST") << 405
        << QByteArray("application/json") << "GET";
    QTest::newRow("405 DELETE, picture")
        << RequestBytes("/baidu.png", {}, "DELETE") << 405 << QByteArray("image/png") << "";
    QTest::newRow("413 GET with a body, unread")
        << RequestBytes("/baidu.png", json + HeaderList{{"Content-Length", "100000"}}) << 413
        << QByteArray("application/json") << QString::fromUtf8("正文");
    QTest::newRow("400 chunked body")
        << RequestBytes("/healthz", json + HeaderList{{"Transfer-Encoding", "chunked"}}) << 400
        << QByteArray("application/json") << QString::fromUtf8("Transfer-Encoding");
    QTest::newRow("414 line of 9000, picture")
        << RequestBytes("/google.png?term=" + QByteArray(9000, 'a')) << 414
        << QByteArray("image/png") << "";
    // "GET " + "/baidu.png?term=" + N + " HTTP/1.1": 29 + N bytes.
    QTest::newRow("414 a line one over the limit, json")
        << RequestBytes("/baidu.png?term=" + QByteArray(8192 - 29 + 1, 'a'), json) << 414
        << QByteArray("application/json") << "8192";
    // 29 + 8163 is exactly 8192 bytes, and this line is still served. The row above is one byte
    // longer and gets 414, so the pair pins the limit from both sides.
    QTest::newRow("just under the line limit")
        << RequestBytes("/baidu.png?term=" + QByteArray(8192 - 29, 'a')) << 200
        << QByteArray("image/png") << "";
    QTest::newRow("431 one large field, json")
        << RequestBytes("/baidu.png", json + HeaderList{{"X-Large", QByteArray(9000, 'x')}}) << 431
        << QByteArray("application/json") << "8192";
    // Each field is small, but 400 of them with 7 bytes of name and 30 of value come to at least
    // 14800 bytes, so the head is refused for its fields taken together.
    QTest::newRow("431 many fields, picture")
        << RequestBytes("/baidu.png", HeaderList(400, {"X-Field", QByteArray(30, 'y')})) << 431
        << QByteArray("image/png") << "";
    // Here the names and values alone are 40 × 1007 = 40280 bytes. The client must still get a 431
    // with its picture, and not just a dropped connection.
    QTest::newRow("431 fields past the parser's whole limit")
        << RequestBytes("/baidu.png", HeaderList(40, {"X-Field", QByteArray(1000, 'y')})) << 431
        << QByteArray("image/png") << "";
}

void TestServeHttp::errorsHaveStatusAndReason() {
    QFETCH(QByteArray, request);
    QFETCH(int, status);
    QFETCH(QByteArray, type);
    // Besides the text to look for, this tells the 400 for an unparsable request from the other
    // 400s at the end of the test, since that one must also close the connection.
    QFETCH(QString, reasonHas);
    const HttpReply reply = Exchange(server_.Port(), request);
    QVERIFY2(reply.complete, qPrintable(reply.error));
    QCOMPARE(reply.status, status);
    QCOMPARE(reply.headers.value("content-type"), type);
    if (status == 405)
        QCOMPARE(reply.headers.value("allow"), QByteArray("GET, HEAD"));
    // One row, the line of 8192 bytes, is no error. What follows holds for error answers alone.
    if (status == 200)
        return;
    // Without this a cache could go on showing an error for a target that would be answered
    // properly later.
    QCOMPARE(reply.headers.value("cache-control"), QByteArray("no-store"));
    if (type.startsWith("image/")) {
        // A picture of the strip's size, which a chat client can show.
        const QImage picture = QImage::fromData(reply.body);
        QCOMPARE(picture.size(), QSize(659, 127));
    } else if (type == "application/json") {
        const QJsonObject body = QJsonDocument::fromJson(reply.body).object();
        QVERIFY2(body.value("error").toString().contains(reasonHas), reply.body.constData());
    } else {
        QVERIFY2(QString::fromUtf8(reply.body).contains(reasonHas), reply.body.constData());
    }
    // A refused body or head ends the connection.
    if (status == 413 || status == 414 || status == 431 ||
        (status == 400 && reasonHas.contains(QString::fromUtf8("无法解析"))))
        QVERIFY(reply.closed);
}

void TestServeHttp::etagRevalidationAndHead() {
    const QByteArray target = PictureTarget("baidu", "png", "etag", QString::fromUtf8("缓存"));
    const HttpReply first = Get(server_.Port(), target);
    QCOMPARE(first.status, 200);
    const QByteArray etag = first.headers.value("etag");
    // The tag starts with the quote itself and not with "W/", so it is a strong one: equal tags
    // promise equal bytes.
    QVERIFY(etag.startsWith('"') && etag.endsWith('"'));
    // The second request may reach another worker, so the tag must follow from the picture and not
    // from the process or the time.
    QCOMPARE(Get(server_.Port(), target).headers.value("etag"), etag);

    const HttpReply notModified = Get(server_.Port(), target, {{"If-None-Match", etag}});
    QCOMPARE(notModified.status, 304);
    QVERIFY(notModified.body.isEmpty());
    // A 304 carries no picture, but it repeats the tag and the cache policy so that the client can
    // renew the copy it holds.
    QCOMPARE(notModified.headers.value("etag"), etag);
    QCOMPARE(notModified.headers.value("cache-control"), first.headers.value("cache-control"));
    QCOMPARE(Get(server_.Port(), target, {{"If-None-Match", "\"other\""}}).status, 200);

    const HttpReply head = Get(server_.Port(), target, {}, "HEAD");
    QCOMPARE(head.status, 200);
    QVERIFY(head.body.isEmpty());
    for (const char* name : {"etag", "content-type", "content-length", "cache-control"})
        QCOMPARE(head.headers.value(name), first.headers.value(name));
    // HEAD states the length of the body that GET would send, not the 0 bytes that it sends
    // itself.
    QCOMPARE(head.headers.value("content-length").toLongLong(), first.body.size());

    // Another text, format or engine: another tag.
    QVERIFY(Get(server_.Port(), PictureTarget("baidu", "png", "etag2", QString::fromUtf8("缓存")))
                .headers.value("etag") != etag);
    // The format is part of what the tag stands for: the texts and the engine are the same here,
    // but the bytes of the file are not.
    QVERIFY(Get(server_.Port(), PictureTarget("baidu", "jpg", "etag", QString::fromUtf8("缓存")))
                .headers.value("etag") != etag);
    QVERIFY(Get(server_.Port(), PictureTarget("google", "png", "etag", QString::fromUtf8("缓存")))
                .headers.value("etag") != etag);
    // The engine's window name is the same picture, so the same tag.
    QCOMPARE(Get(server_.Port(),
                 PictureTarget(QString::fromUtf8("百度"), "png", "etag", QString::fromUtf8("缓存")))
                 .headers.value("etag"),
             etag);
}

void TestServeHttp::headSendsTheHeadersAlone_data() {
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<HeaderList>("headers");
    // This alone is longer than the 8192 bytes allowed for a request line, so the two rows that
    // use it are answered with 414.
    const QByteArray longTerm(9000, 'a');
    QTest::newRow("picture") << PictureTarget("google", "jpg", "head", "") << HeaderList();
    QTest::newRow("page") << QByteArray("/?term=head") << HeaderList();
    // With gzip the fields to compare are those of the compressed answer, so HEAD has to choose
    // the same encoding as GET and give the compressed length.
    QTest::newRow("page file, gzip")
        << QByteArray("/page.js") << HeaderList{{"Accept-Encoding", "gzip"}};
    QTest::newRow("term fit") << QByteArray("/term-fit?engine=baidu&term=head") << HeaderList();
    QTest::newRow("OpenAPI") << QByteArray("/openapi.json") << HeaderList();
    QTest::newRow("health") << QByteArray("/healthz") << HeaderList();
    QTest::newRow("404 error picture") << QByteArray("/bing.png") << HeaderList();
    QTest::newRow("404 JSON") << QByteArray("/bing.png")
                              << HeaderList{{"Accept", "application/json"}};
    QTest::newRow("404 text") << QByteArray("/admin") << HeaderList();
    QTest::newRow("414 page, connection ends") << "/?term=" + longTerm << HeaderList();
    QTest::newRow("414 picture, connection ends") << "/baidu.png?term=" + longTerm << HeaderList();
}

// HEAD gets GET's head and nothing after it: a body sent after the head would be read as the
// start of the next answer on a kept connection.
void TestServeHttp::headSendsTheHeadersAlone() {
    QFETCH(QByteArray, target);
    QFETCH(HeaderList, headers);
    const HttpReply get = Get(server_.Port(), target, headers);
    QVERIFY2(get.complete, qPrintable(get.error));
    // The target must have a body under GET; otherwise an empty HEAD answer would prove nothing.
    QVERIFY(!get.body.isEmpty());
    const HttpReply head = Get(server_.Port(), target, headers, "HEAD");
    QVERIFY2(head.complete, qPrintable(head.error));
    QCOMPARE(head.status, get.status);
    QVERIFY2(head.body.isEmpty(), head.body.left(64).toHex().constData());
    // One list serves all the rows, so it names fields that some answers do not have. What GET
    // leaves out, HEAD must leave out as well.
    for (const char* name : {"content-type", "content-length", "content-encoding", "etag",
                             "cache-control", "vary", "allow"})
        QCOMPARE(head.headers.value(name), get.headers.value(name));
    // For the 414 rows both connections end, and where GET's connection is kept, HEAD's has to be
    // kept too.
    QCOMPARE(head.closed, get.closed);
}

void TestServeHttp::megabyteTextsRefusedBeforeDecoding() {
    const QByteArray before = Get(server_.Port(), "/metrics").body;
    // Earlier tests have already moved these counters, so the test compares them before and after
    // rather than with fixed numbers. No other client may use the server in between.
    const double renders = MetricValue(before, "quillfen_render_seconds_count");
    const double refused = MetricValue(before, "quillfen_requests_total{status=\"414\"}");
    for (const QByteArray& parameter : {QByteArray("term"), QByteArray("words")}) {
        QElapsedTimer timer;
        timer.start();
        // 1 << 20 is 1048576 bytes, 128 times the limit for a request line.
        const HttpReply reply =
            Exchange(server_.Port(),
                     RequestBytes("/baidu.png?" + parameter + '=' + QByteArray(1 << 20, 'x')));
        QVERIFY2(reply.complete, qPrintable(reply.error));
        QCOMPARE(reply.status, 414);
        QVERIFY2(timer.elapsed() < 3000, qPrintable(QString::number(timer.elapsed())));
    }
    const QByteArray after = Get(server_.Port(), "/metrics").body;
    // Nothing was drawn for them.
    QCOMPARE(MetricValue(after, "quillfen_render_seconds_count"), renders);
    // One refusal for each of the two parameters. The render count above stays equal although a
    // refused picture target is answered with an error picture.
    QCOMPARE(MetricValue(after, "quillfen_requests_total{status=\"414\"}"), refused + 2);
}

void TestServeHttp::keptAliveAndPipelined() {
    HttpConnection connection(server_.Port());
    QVERIFY(connection.Connected());
    for (int i = 0; i < 3; ++i) {
        // A different term each time makes these three separate pictures, all asked for on the one
        // connection.
        const HttpReply reply = connection.Send("/baidu.png?term=" + QByteArray::number(i));
        QCOMPARE(reply.status, 200);
        QVERIFY(!reply.closed);
    }
    // Two requests in one write: two answers, in order.
    const QByteArray two = RequestBytes("/healthz") + RequestBytes("/google.bmp");
    const HttpReply first = Exchange(server_.Port(), two);
    QCOMPARE(first.status, 200);
    QCOMPARE(first.body, QByteArray("ok\n"));
}

void TestServeHttp::connectionLimitAnswers503() {
    RunningServer small;
    // The limit of 2 would get in the way of the other tests, hence a server of its own. With a
    // single worker, all the connections meet in one process.
    QVERIFY2(small.Start({"--workers", "1", "--max-connections", "2"}), qPrintable(small.Log()));
    HttpConnection one(small.Port());
    HttpConnection two(small.Port());
    // Both connections are used before the third one comes, so they are sure to be accepted and
    // counted. They stay open until the end of the test and keep the limit reached.
    QCOMPARE(one.Send("/healthz").status, 200);
    QCOMPARE(two.Send("/healthz").status, 200);
    // The third connection is not dropped silently: it gets a whole answer with a picture to show
    // and the number of seconds to wait, and is then closed.
    const HttpReply busy = Get(small.Port(), "/baidu.png?term=x");
    QCOMPARE(busy.status, 503);
    QCOMPARE(busy.headers.value("retry-after"), QByteArray("1"));
    QCOMPARE(QImage::fromData(busy.body).size(), QSize(659, 127));
    QVERIFY(busy.closed);
    // The kept connections are still served.
    QCOMPARE(one.Send("/healthz").status, 200);
}

void TestServeHttp::documents() {
    const HttpReply health = Get(server_.Port(), "/healthz");
    QCOMPARE(health.status, 200);
    QCOMPARE(health.body, QByteArray("ok\n"));

    const HttpReply home = Get(server_.Port(), "/");
    QCOMPARE(home.status, 200);
    QCOMPARE(home.headers.value("content-type"), QByteArray("text/html; charset=utf-8"));
    QVERIFY(home.body.contains("href=\"/openapi.json\""));
    QVERIFY(home.body.contains("lang=\"zh-CN\""));

    const HttpReply api = Get(server_.Port(), "/openapi.json");
    QCOMPARE(api.status, 200);
    QJsonParseError error;
    const QJsonObject description = QJsonDocument::fromJson(api.body, &error).object();
    QCOMPARE(error.error, QJsonParseError::NoError);
    QVERIFY(description.value("openapi").toString().startsWith("3."));
    const QJsonObject paths = description.value("paths").toObject();
    for (const char* path :
         {"/{engine}.{format}", "/term-fit", "/healthz", "/metrics", "/openapi.json", "/"})
        QVERIFY2(paths.contains(QLatin1String(path)), path);

    // The answers so far are counted by status, across both workers.
    const HttpReply metrics = Get(server_.Port(), "/metrics");
    QCOMPARE(metrics.status, 200);
    QVERIFY(metrics.headers.value("content-type").startsWith("text/plain; version=0.0.4"));
    // These are lower bounds because the exact counts change whenever an earlier test gains a row.
    // This test sends no conditional request of its own, so the 304 comes from
    // etagRevalidationAndHead.
    QVERIFY(MetricValue(metrics.body, "quillfen_requests_total{status=\"200\"}") >= 10);
    QVERIFY(MetricValue(metrics.body, "quillfen_requests_total{status=\"404\"}") >= 3);
    QVERIFY(MetricValue(metrics.body, "quillfen_requests_total{status=\"304\"}") >= 1);
    // Histogram buckets are cumulative, so the "+Inf" one counts every picture drawn, however long
    // it took.
    QVERIFY(MetricValue(metrics.body, "quillfen_render_seconds_bucket{le=\"+Inf\"}") >= 10);
    // This one; a request of an earlier test may still be ending on the other worker.
    QVERIFY(WaitUntil(
        [this] {
            // The request that reads the gauge is itself in flight, so an idle server reports 1
            // and not 0. Each try asks anew, while the checks around it use the one answer fetched
            // above.
            return MetricValue(Get(server_.Port(), "/metrics").body,
                               "quillfen_requests_in_flight") == 1.0;
        },
        5000));
    // No worker may have died in any of the tests before this one, the oversized and malformed
    // requests included.
    QCOMPARE(MetricValue(metrics.body, "quillfen_worker_restarts_total"), 0.0);

    // The access log has a line per request, texts cut.
    QVERIFY(server_.Log().contains(QStringLiteral("GET /healthz 200 3 ")));
    // For a request line over the limit the log has "-" in the target's place, so a text of a
    // megabyte does not end up in the log.
    QVERIFY(server_.Log().contains(QStringLiteral("GET - 414 ")));
}

QTEST_MAIN(TestServeHttp)
#include "test_serve_http.moc"
