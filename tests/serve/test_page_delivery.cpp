// How the page reaches a browser: the base URL of its absolute links (from --public-url, the
// Host field, or a trusted proxy's X-Forwarded-*), hostile Host values refused, gzip for the
// text files when the client takes it, with a tag per form, and the term-fit answer.
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTest>
#include <zlib.h>

#include "export/RenderService.h"
#include "serve/CompressedAssets.h"
#include "serve/Metrics.h"
#include "serve/PublicUrl.h"
#include "serve/Responder.h"
#include "serve/ServeOptions.h"
#include "serve/WebPage.h"
#include "strip/ScreenSettings.h"

using namespace quillfen;

namespace {

// Field names match in any case, and the first match wins. An absent field gives an empty array,
// the same as a field sent empty, so the isEmpty() checks below cannot tell those two apart.
QByteArray HeaderOf(const Answer& answer, const QByteArray& name) {
    for (const auto& [field, value] : answer.headers)
        if (field.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

// Unpacks one complete gzip stream in a single inflate call. Any failure gives an empty array,
// which then fails the comparison with the plain body in pageFilesCompressed.
QByteArray Gunzip(const QByteArray& compressed) {
    z_stream stream{};
    // MAX_WBITS is 15, and adding 16 makes zlib expect a gzip header and trailer. Without the 16
    // it would expect its own zlib wrapper and reject what the service sends.
    if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK)
        return {};
    // The output buffer is fixed at 1,048,576 bytes. A page file that unpacks to more would stop
    // inflate before Z_STREAM_END and come back empty, so this must grow with the files.
    QByteArray out(1 << 20, '\0');
    // next_in is not a pointer to const by default, hence the cast; inflate only reads through it.
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.constData()));
    stream.avail_in = uInt(compressed.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = uInt(out.size());
    const int result = inflate(&stream, Z_FINISH);
    // total_out is the number of bytes really written, so this drops the unused zeros at the end
    // of the buffer.
    out.truncate(qsizetype(stream.total_out));
    inflateEnd(&stream);
    // Z_STREAM_END is reported once the stream's end is reached and its trailer checked, so a
    // truncated or damaged body is not returned as a partial text.
    return result == Z_STREAM_END ? out : QByteArray();
}

} // namespace

// Qt Test runs every private slot as a test and calls a slot ending in _data first to fill the
// rows of its namesake. The service, metrics and responder are built once in initTestCase and
// shared by the tests that ask for whole answers; the others call free functions and need none of
// them.
class TestPageDelivery : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void plausibleHost_data();
    void plausibleHost();
    void publicBase_data();
    void publicBase();
    void publicUrlOption_data();
    void publicUrlOption();
    void gzipNegotiation_data();
    void gzipNegotiation();
    void pageFilesCompressed_data();
    void pageFilesCompressed();
    void pageFromHostileHost();
    void overLongPageAddress_data();
    void overLongPageAddress();
    void termFit();

private:
    Answer Get(const QByteArray& target, QList<QPair<QByteArray, QByteArray>> fields = {});
    std::unique_ptr<RenderService> service_;
    Metrics* metrics_ = nullptr;
    // Built from *service_ and *metrics_. Members are destroyed in reverse order, so keeping this
    // below service_ makes the responder go first.
    std::unique_ptr<Responder> responder_;
};

// Runs once before the other tests, and a failure here keeps them from running. QVERIFY returns on
// failure, so a null metrics_ is not dereferenced on the line that builds the responder.
void TestPageDelivery::initTestCase() {
    service_ = std::make_unique<RenderService>(PrimaryScreenSettings());
    metrics_ = Metrics::CreateShared();
    QVERIFY(metrics_);
    responder_ = std::make_unique<Responder>(*service_, *metrics_);
}

Answer TestPageDelivery::Get(const QByteArray& target,
                             QList<QPair<QByteArray, QByteArray>> fields) {
    RequestHead head;
    head.method = "GET";
    head.target = target;
    head.host = "127.0.0.1:8080";
    for (const auto& [name, value] : fields) {
        if (name == "Host")
            head.host = value;
        else if (name == "Accept-Encoding")
            head.acceptEncoding = value;
        else if (name == "If-None-Match")
            head.ifNoneMatch = value;
    }
    return responder_->Respond(head);
}

void TestPageDelivery::plausibleHost_data() {
    QTest::addColumn<QByteArray>("host");
    QTest::addColumn<bool>("plausible");
    QTest::newRow("a name") << QByteArray("quillfen.example.org") << true;
    QTest::newRow("a name and a port") << QByteArray("q.example:8443") << true;
    QTest::newRow("IPv4 and a port") << QByteArray("127.0.0.1:8080") << true;
    QTest::newRow("IPv6 in brackets") << QByteArray("[::1]:8080") << true;
    QTest::newRow("empty") << QByteArray() << false;
    // The page writes the host inside quoted attributes, as pageFromHostileHost shows, so a quote
    // that got through would end the attribute and let markup follow.
    QTest::newRow("a quote to leave the attribute") << QByteArray("a.example\"><script>") << false;
    QTest::newRow("a path") << QByteArray("a.example/evil") << false;
    QTest::newRow("a user") << QByteArray("user@a.example") << false;
    QTest::newRow("a space") << QByteArray("a .example") << false;
    // This row and the next stand just outside the valid ports 1 to 65535. A host with no colon is
    // fine, but a colon with nothing after it is refused.
    QTest::newRow("port 0") << QByteArray("a.example:0") << false;
    QTest::newRow("port past 65535") << QByteArray("a.example:65536") << false;
    QTest::newRow("an empty port") << QByteArray("a.example:") << false;
    QTest::newRow("an empty label") << QByteArray("a..example") << false;
    QTest::newRow("a label starting with -") << QByteArray("-a.example") << false;
    // DNS allows 63 bytes in a label, so 64 is the shortest length that must fail; nothing else in
    // this name is wrong.
    QTest::newRow("a label of 64") << QByteArray(64, 'a') + ".example" << false;
    // Colons without brackets could be part of the address or the start of a port. Brackets settle
    // that, and in turn may hold an address but not a name.
    QTest::newRow("IPv6 without brackets") << QByteArray("::1") << false;
    QTest::newRow("brackets with a name") << QByteArray("[a.example]") << false;
    QTest::newRow("non-ASCII") << QByteArray("例子.example") << false;
    QTest::newRow("a line break") << QByteArray("a.example\r\nX: y") << false;
}

void TestPageDelivery::plausibleHost() {
    QFETCH(QByteArray, host);
    QFETCH(bool, plausible);
    QCOMPARE(PlausibleHost(host), plausible);
}

// An empty publicUrl means the option was not given, and an empty base means that no absolute link
// can be made. The trusted column says whether the forwarded fields may be believed.
void TestPageDelivery::publicBase_data() {
    QTest::addColumn<QString>("publicUrl");
    QTest::addColumn<QByteArray>("host");
    QTest::addColumn<QByteArray>("proto");
    QTest::addColumn<QByteArray>("forwardedHost");
    QTest::addColumn<bool>("trusted");
    QTest::addColumn<QString>("base");
    QTest::newRow("the Host, over http")
        << QString() << QByteArray("Q.Example:8080") << QByteArray() << QByteArray() << false
        << QStringLiteral("http://q.example:8080");
    // Every rival source is filled in and trusted, so the result can only come from the option.
    // Its path stays and the forwarded http does not replace its https.
    QTest::newRow("--public-url wins over everything")
        << QStringLiteral("https://pub.example/memes") << QByteArray("q.example")
        << QByteArray("http") << QByteArray("proxy.example") << true
        << QStringLiteral("https://pub.example/memes");
    // Both forwarded fields are dropped, the scheme as well as the host: the result is http, not
    // https, on q.example.
    QTest::newRow("forwarded fields not believed from anyone")
        << QString() << QByteArray("q.example") << QByteArray("https") << QByteArray("evil.example")
        << false << QStringLiteral("http://q.example");
    QTest::newRow("forwarded fields believed from a trusted proxy")
        << QString() << QByteArray("127.0.0.1:8080") << QByteArray("https")
        << QByteArray("pub.example") << true << QStringLiteral("https://pub.example");
    // Each proxy appends to these lists, so the leftmost entry is the one nearest the browser:
    // https from "https, http" and a.example from "a.example, b.example".
    QTest::newRow("the first of a forwarded list")
        << QString() << QByteArray("127.0.0.1") << QByteArray("https, http")
        << QByteArray("a.example, b.example") << true << QStringLiteral("https://a.example");
    // A bad scheme falls back to http instead of refusing the base. The forwarded host is empty
    // here, so the Host field supplies the name.
    QTest::newRow("an unknown forwarded scheme: http")
        << QString() << QByteArray("q.example") << QByteArray("javascript") << QByteArray() << true
        << QStringLiteral("http://q.example");
    // The Host field is good here, yet the base is empty: a bad forwarded host from a trusted
    // proxy does not fall back to Host.
    QTest::newRow("a hostile forwarded host: nothing absolute")
        << QString() << QByteArray("q.example") << QByteArray("https")
        << QByteArray("a.example\"><script>") << true << QString();
    QTest::newRow("a hostile Host: nothing absolute")
        << QString() << QByteArray("q.example\" onload=\"x") << QByteArray() << QByteArray()
        << false << QString();
    QTest::newRow("no Host at all")
        << QString() << QByteArray() << QByteArray() << QByteArray() << false << QString();
}

void TestPageDelivery::publicBase() {
    QFETCH(QString, publicUrl);
    QFETCH(QByteArray, host);
    QFETCH(QByteArray, proto);
    QFETCH(QByteArray, forwardedHost);
    QFETCH(bool, trusted);
    QFETCH(QString, base);
    RequestHead head;
    head.host = host;
    head.forwardedProto = proto;
    head.forwardedHost = forwardedHost;
    QCOMPARE(PublicBase(head, publicUrl, trusted), base);
}

void TestPageDelivery::publicUrlOption_data() {
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("base"); // empty: refused
    QTest::newRow("https and a name") << "https://q.example"
                                      << "https://q.example";
    // The base carries no slash at its end because paths such as /baidu.png are joined to it;
    // keeping the slash would double it.
    QTest::newRow("a trailing slash goes") << "https://q.example/"
                                           << "https://q.example";
    QTest::newRow("a port and a path") << "http://q.example:8080/memes/"
                                       << "http://q.example:8080/memes";
    QTest::newRow("IPv6") << "http://[::1]:8080"
                          << "http://[::1]:8080";
    QTest::newRow("another scheme") << "ftp://q.example"
                                    << "";
    QTest::newRow("javascript") << "javascript:alert(1)"
                                << "";
    QTest::newRow("a user") << "https://u:p@q.example"
                            << "";
    // A path joined after a query or a fragment would become part of it, so neither can belong to
    // a base.
    QTest::newRow("a query") << "https://q.example/?a=b"
                             << "";
    QTest::newRow("a fragment") << "https://q.example/#x"
                                << "";
    QTest::newRow("a quote in the path") << "https://q.example/a\"b"
                                         << "";
    QTest::newRow("no host") << "https://"
                             << "";
    QTest::newRow("not a URL") << "q.example"
                               << "";
}

// Goes through the whole option parser, so the flag's wiring is tested along with the URL check. A
// refusal must also name the flag in its error, and a wrongly accepted value is printed when the
// check fails.
void TestPageDelivery::publicUrlOption() {
    QFETCH(QString, value);
    QFETCH(QString, base);
    ServeOptions options;
    QString error;
    const bool usable =
        ParseServeOptions({QStringLiteral("--public-url"), value}, &options, &error);
    if (base.isEmpty()) {
        QVERIFY2(!usable, qPrintable(options.publicUrl));
        QVERIFY(error.contains(QLatin1String("--public-url")));
    } else {
        QVERIFY2(usable, qPrintable(error));
        QCOMPARE(options.publicUrl, base);
    }
}

void TestPageDelivery::gzipNegotiation_data() {
    QTest::addColumn<QByteArray>("acceptEncoding");
    QTest::addColumn<bool>("gzip");
    QTest::newRow("a browser's") << QByteArray("gzip, deflate, br") << true;
    QTest::newRow("none") << QByteArray() << false;
    QTest::newRow("identity only") << QByteArray("identity") << false;
    // In HTTP a q of 0 means "not acceptable", so finding the word gzip in the field is not
    // enough.
    QTest::newRow("gzip refused") << QByteArray("gzip;q=0, br") << false;
    QTest::newRow("gzip refused, spaced and in capitals") << QByteArray("GZIP ; Q=0") << false;
    // Any q above 0 is enough: gzip is used at 0.1 even though br stands higher.
    QTest::newRow("gzip at a low q") << QByteArray("br, gzip;q=0.1") << true;
    QTest::newRow("x-gzip") << QByteArray("x-gzip") << true;
    QTest::newRow("any") << QByteArray("*") << true;
    // The entry that names gzip overrides the wildcard, although the wildcard comes first.
    QTest::newRow("any but gzip") << QByteArray("*, gzip;q=0") << false;
    QTest::newRow("any refused") << QByteArray("*;q=0") << false;
    QTest::newRow("a name that only starts with gzip") << QByteArray("gzipped") << false;
}

void TestPageDelivery::gzipNegotiation() {
    QFETCH(QByteArray, acceptEncoding);
    QFETCH(bool, gzip);
    QCOMPARE(AcceptsGzip(acceptEncoding), gzip);
}

void TestPageDelivery::pageFilesCompressed_data() {
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<bool>("textFile");
    QTest::newRow("page.js") << QByteArray("/page.js") << true;
    QTest::newRow("page.css") << QByteArray("/page.css") << true;
    // PNG data is already deflate-compressed, so a gzip layer would cost time and save next to
    // nothing.
    QTest::newRow("favicon.png: never compressed") << QByteArray("/favicon.png") << false;
}

// The same bytes either way, a tag of each form's own, a 304 for a tag of the form asked for.
void TestPageDelivery::pageFilesCompressed() {
    QFETCH(QByteArray, target);
    QFETCH(bool, textFile);
    const Answer plain = Get(target);
    const Answer gzip = Get(target, {{"Accept-Encoding", "gzip, deflate, br"}});
    QCOMPARE(plain.status, 200);
    QCOMPARE(gzip.status, 200);
    QVERIFY(HeaderOf(plain, "Content-Encoding").isEmpty());
    QVERIFY(!HeaderOf(plain, "ETag").isEmpty());
    if (!textFile) {
        // The client offered gzip in this request too, so equal bodies and no Content-Encoding
        // show that the offer was passed over.
        QCOMPARE(gzip.body, plain.body);
        QVERIFY(HeaderOf(gzip, "Content-Encoding").isEmpty());
        return;
    }
    QCOMPARE(HeaderOf(gzip, "Content-Encoding"), QByteArray("gzip"));
    // Both forms need Vary. A shared cache may store either one first, and without the field could
    // hand gzip bytes to a client that cannot read them.
    QCOMPARE(HeaderOf(plain, "Vary"), QByteArray("Accept-Encoding"));
    QCOMPARE(HeaderOf(gzip, "Vary"), QByteArray("Accept-Encoding"));
    QCOMPARE(Gunzip(gzip.body), plain.body);
    // The gzip form must be under half the plain size: for 10,000 plain bytes, at most 4,999.
    QVERIFY2(gzip.body.size() * 2 < plain.body.size(),
             qPrintable(QStringLiteral("%1 of %2").arg(gzip.body.size()).arg(plain.body.size())));
    QCOMPARE(gzip.contentType, plain.contentType);
    QVERIFY(HeaderOf(gzip, "ETag") != HeaderOf(plain, "ETag"));
    // Revalidation: each tag for its own form.
    const Answer same =
        Get(target, {{"Accept-Encoding", "gzip"}, {"If-None-Match", HeaderOf(gzip, "ETag")}});
    QCOMPARE(same.status, 304);
    QVERIFY(!same.bodySent);
    // The tag is valid, but it belongs to the gzip form and this request does not accept gzip. A
    // 304 would confirm a copy the client did not ask for, so the full plain body must come.
    const Answer other = Get(target, {{"If-None-Match", HeaderOf(gzip, "ETag")}});
    QCOMPARE(other.status, 200);
    QCOMPARE(other.body, plain.body);
}

// A hostile Host never reaches the page; a plausible one makes its absolute URLs.
void TestPageDelivery::pageFromHostileHost() {
    const Answer hostile = Get("/?term=a", {{"Host", "x\"><script>alert(1)</script>"}});
    QCOMPARE(hostile.status, 200);
    QVERIFY(!hostile.body.contains("alert(1)"));
    // With no usable base the og:image tag is left out, as it needs an absolute address. The
    // closing quote in the search keeps longer names such as og:image:width from matching.
    QVERIFY(!hostile.body.contains("og:image\""));
    const Answer plausible = Get("/?term=a", {{"Host", "q.example:9000"}});
    // The port survives, and the & between parameters is written as &amp; because the address
    // stands inside an HTML attribute.
    QVERIFY(plausible.body.contains("content=\"http://q.example:9000/baidu.png?term=a&amp;"));
    QCOMPARE(HeaderOf(plausible, "Vary"), QByteArray("Host"));
}

void TestPageDelivery::overLongPageAddress_data() {
    QTest::addColumn<QByteArray>("start");
    QTest::addColumn<bool>("whole");
    QTest::addColumn<QByteArray>("accept");
    QTest::addColumn<QByteArray>("type"); // of the answer
    QTest::addColumn<bool>("textsKept");
    const QByteArray page =
        "/?engine=google&term=a&words=" + QByteArray("%E5%A4%B8").repeated(1000);
    QTest::newRow("the page, read whole: the page with its texts")
        << page << true << QByteArray("text/html,*/*;q=0.8") << QByteArray("text/html") << true;
    // The start is 29 bytes and each character 9, so 4096 bytes hold 451 whole characters and 8
    // bytes of the next. The engine and the term are still complete in what remains, yet no text
    // may be kept from a cut line.
    QTest::newRow("the page, cut: the page without them")
        << page.left(4096) << false << QByteArray("text/html") << QByteArray("text/html") << false;
    QTest::newRow("the page for a script that wants JSON")
        << page << true << QByteArray("application/json") << QByteArray("application/json")
        << false;
    QTest::newRow("a picture: the error picture")
        << QByteArray("/baidu.png?term=" + QByteArray("a").repeated(9000)) << true << QByteArray()
        << QByteArray("image/png") << false;
}

// An address past the request line: a person's browser still gets the page (414 all the same),
// with the texts when the line was read whole, and the picture it shows is one that fits.
void TestPageDelivery::overLongPageAddress() {
    // Calls Refuse directly with the start of the line and whether it was read whole. JSON and
    // picture answers are checked for status, closing and type; only HTML goes on to the checks of
    // its content.
    QFETCH(QByteArray, start);
    QFETCH(bool, whole);
    QFETCH(QByteArray, accept);
    QFETCH(QByteArray, type);
    QFETCH(bool, textsKept);
    const Answer answer =
        responder_->Refuse(414, QStringLiteral("请求行过长"), "GET", start, accept, whole);
    QCOMPARE(answer.status, 414);
    QVERIFY(answer.close);
    QVERIFY2(answer.contentType.startsWith(type), answer.contentType.constData());
    if (!type.startsWith("text/html"))
        return;
    const QString html = QString::fromUtf8(answer.body);
    QVERIFY(html.contains(QLatin1String("data-refused=\"414\"")));
    // Comparing with textsKept works both ways: the texts must be there when kept and must be
    // absent when the line was cut.
    QCOMPARE(html.contains(QStringLiteral("value=\"a\"")), textsKept);
    QCOMPARE(html.contains(QString(QStringLiteral("夸")).repeated(1000)), textsKept);
    QCOMPARE(html.contains(QLatin1String("value=\"google\" checked")), textsKept);
    // No picture address in it passes the limit.
    static const QRegularExpression source(QStringLiteral("(src|srcset)=\"([^\"]*)\""));
    // Group 2 is the attribute's whole value, so a srcset with several addresses is measured
    // together. An address over the limit would make the browser's own picture request fail with
    // 414 again.
    for (const QRegularExpressionMatch& match : source.globalMatch(html))
        QVERIFY(match.captured(2).size() < 8192);
}

// Twenty characters fit for both engines, while 40 are too many for baidu and 30 for google. Each
// 中 is sent as %E4%B8%AD, so 40 of them make 360 bytes of query.
void TestPageDelivery::termFit() {
    struct Case {
        const char* engine;
        QString term;
        bool fits;
    };
    const QString han = QStringLiteral("中");
    for (const Case& c :
         {Case{"baidu", han.repeated(20), true}, Case{"baidu", han.repeated(40), false},
          Case{"google", han.repeated(20), true}, Case{"google", han.repeated(30), false},
          Case{"google", QString(), true}}) {
        const Answer answer = Get("/term-fit?engine=" + QByteArray(c.engine) +
                                  "&term=" + QUrl::toPercentEncoding(c.term));
        QCOMPARE(answer.status, 200);
        QCOMPARE(answer.contentType, QByteArray("application/json"));
        const QJsonObject fit = QJsonDocument::fromJson(answer.body).object();
        QCOMPARE(fit[QLatin1String("fits")].toBool(), c.fits);
        const int shown = fit[QLatin1String("shown")].toInt();
        // A term that fits is shown whole, so shown equals its length in UTF-16 units, which is 0
        // for the empty term. For a cut term just a range is required, more than 10 but fewer than
        // all, which leaves the exact cut open.
        if (c.fits)
            QCOMPARE(shown, c.term.size());
        else
            QVERIFY2(shown > 10 && shown < c.term.size(), qPrintable(QString::number(shown)));
    }
    QCOMPARE(Get("/term-fit?engine=bing&term=a").status, 404);
}

QTEST_MAIN(TestPageDelivery)
#include "test_page_delivery.moc"
