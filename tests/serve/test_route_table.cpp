// The route table as the Responder answers it: every row's target decodes to its route and is
// answered with the row's cache policy and media type, HEAD with GET's headers and no body, other
// methods with 405 and the row's Allow; the OpenAPI document's paths are the described rows, and
// a 404 names them. A row added without an example target here fails, so that it is held too.
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QTest>

#include "export/RenderService.h"
#include "serve/Metrics.h"
#include "serve/OpenApi.h"
#include "serve/RequestTarget.h"
#include "serve/Responder.h"
#include "serve/RouteTable.h"
#include "strip/ScreenSettings.h"

using namespace quillfen;
using Kind = RequestTarget::Kind;

namespace {

// A target each route answers with 200, by the route's kind.
QByteArray ExampleTarget(Kind kind) {
    switch (kind) {
    case Kind::Picture:
        return "/baidu.png?term=route&words=table";
    case Kind::Home:
        return "/?engine=google&term=route";
    case Kind::PageFile:
        return "/page.css";
    case Kind::TermFit:
        return "/term-fit?engine=baidu&term=route";
    case Kind::Health:
        return "/healthz";
    case Kind::Metrics:
        return "/metrics";
    case Kind::OpenApi:
        return "/openapi.json";
    case Kind::NotFound:
    case Kind::BadRequest:
        break;
    }
    return {};
}

QByteArray HeaderOf(const Answer& answer, const QByteArray& name) {
    for (const auto& [field, value] : answer.headers)
        if (field.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

} // namespace

class TestRouteTable : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void everyRouteAnswers_data();
    void everyRouteAnswers();
    void eachKindHasOneRow();
    void openApiPathsAreTheDescribedRows();
    void noRoutesTarget_data();
    void noRoutesTarget();

private:
    Answer Ask(const QByteArray& method, const QByteArray& target, bool body = false);
    std::unique_ptr<RenderService> service_;
    std::unique_ptr<Metrics> metrics_;
    std::unique_ptr<Responder> responder_;
};

void TestRouteTable::initTestCase() {
    service_ = std::make_unique<RenderService>(PrimaryScreenSettings());
    metrics_ = std::make_unique<Metrics>();
    responder_ = std::make_unique<Responder>(*service_, *metrics_);
}

Answer TestRouteTable::Ask(const QByteArray& method, const QByteArray& target, bool body) {
    RequestHead head;
    head.method = method;
    head.target = target;
    head.host = "127.0.0.1";
    head.hasBody = body;
    return responder_->Respond(head);
}

void TestRouteTable::everyRouteAnswers_data() {
    QTest::addColumn<int>("row");
    for (qsizetype row = 0; row < qsizetype(Routes().size()); ++row)
        QTest::newRow(Routes()[row].path) << int(row);
}

void TestRouteTable::everyRouteAnswers() {
    QFETCH(int, row);
    const Route& route = Routes()[row];
    const QByteArray target = ExampleTarget(route.kind);
    if (target.isEmpty())
        QFAIL("a route without an example target: add one to ExampleTarget");
    QCOMPARE(DecodeRequestTarget(target).kind, route.kind);

    const Answer get = Ask("GET", target);
    QCOMPARE(get.status, 200);
    QVERIFY(get.bodySent);
    QVERIFY(!get.body.isEmpty());
    QCOMPARE(HeaderOf(get, "Cache-Control"), QByteArray(route.cacheControl));
    if (route.contentType)
        QCOMPARE(get.contentType, QByteArray(route.contentType));
    QVERIFY(!get.contentType.isEmpty());

    // HEAD: GET's headers, its Content-Length included, and no body sent.
    const Answer head = Ask("HEAD", target);
    QCOMPARE(head.status, get.status);
    QVERIFY(!head.bodySent);
    QVERIFY(head.contentLength);
    QCOMPARE(head.contentType, get.contentType);
    if (route.kind != Kind::Metrics) // its counters move between the two
        QCOMPARE(head.body.size(), get.body.size());
    QCOMPARE(head.headers, get.headers);

    // A method the route does not take: 405 and what it does take.
    for (const QByteArray method : {"POST", "DELETE", "OPTIONS"}) {
        QVERIFY(!(MethodBit(method) & route.methods));
        const Answer refused = Ask(method, target);
        QCOMPARE(refused.status, 405);
        QCOMPARE(HeaderOf(refused, "Allow"), AllowHeader(route.methods));
        QVERIFY(!refused.close);
    }
    // Not one takes a body: refused unread, and the connection ends.
    const Answer body = Ask("GET", target, true);
    QCOMPARE(body.status, 413);
    QVERIFY(body.close);
}

void TestRouteTable::eachKindHasOneRow() {
    QSet<QString> exactPaths;
    for (const Route& route : Routes()) {
        QCOMPARE(RouteOfKind(route.kind), &route);
        QVERIFY(route.methods & kGet);
        if (route.match == Route::Match::Exact) {
            QVERIFY2(!exactPaths.contains(QLatin1String(route.path)), route.path);
            exactPaths.insert(QLatin1String(route.path));
            QCOMPARE(MatchRoute(QLatin1String(route.path)), &route);
        }
    }
    QCOMPARE(RouteOfKind(Kind::NotFound), nullptr);
    QCOMPARE(RouteOfKind(Kind::BadRequest), nullptr);
}

void TestRouteTable::openApiPathsAreTheDescribedRows() {
    QJsonParseError error;
    const QJsonObject document = QJsonDocument::fromJson(OpenApiJson(), &error).object();
    QCOMPARE(error.errorString(), QJsonParseError().errorString());
    const QJsonObject paths = document.value(QLatin1String("paths")).toObject();
    QStringList described;
    for (const Route& route : Routes()) {
        const QString path = QLatin1String(route.path);
        QCOMPARE(paths.contains(path), route.openApi != nullptr);
        if (!route.openApi)
            continue;
        described << path;
        const QJsonObject get = paths.value(path).toObject().value(QLatin1String("get")).toObject();
        QVERIFY2(get.contains(QLatin1String("summary")) && get.contains(QLatin1String("responses")),
                 route.path);
    }
    QCOMPARE(paths.keys().size(), described.size());
    QCOMPARE(DescribedPaths(), described);
}

void TestRouteTable::noRoutesTarget_data() {
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<int>("status");
    QTest::newRow("unknown path") << QByteArray("GET") << QByteArray("/admin") << 404;
    QTest::newRow("a picture path with a folder")
        << QByteArray("GET") << QByteArray("/a/b.png") << 404;
    QTest::newRow("under a page file") << QByteArray("GET") << QByteArray("/page.css/x") << 404;
    QTest::newRow("the page's name without its slash")
        << QByteArray("GET") << QByteArray("/page") << 404;
    QTest::newRow("POST to an unknown path") << QByteArray("POST") << QByteArray("/admin") << 405;
    QTest::newRow("PUT to a bad target") << QByteArray("PUT") << QByteArray("/%ZZ") << 405;
}

// A target that is no route's: a 404 names the described paths, a 405 every route's methods.
void TestRouteTable::noRoutesTarget() {
    QFETCH(QByteArray, method);
    QFETCH(QByteArray, target);
    QFETCH(int, status);
    const Answer answer = Ask(method, target);
    QCOMPARE(answer.status, status);
    if (status == 404) {
        for (const QString& path : DescribedPaths())
            QVERIFY2(answer.reason.contains(path), qPrintable(answer.reason));
    } else {
        QCOMPARE(HeaderOf(answer, "Allow"), QByteArray("GET, HEAD"));
        QCOMPARE(answer.reason, QStringLiteral("只接受 GET 和 HEAD 请求"));
    }
}

QTEST_MAIN(TestRouteTable)
#include "test_route_table.moc"
