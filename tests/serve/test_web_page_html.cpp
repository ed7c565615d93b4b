// The web page's HTML as the server fills it in: the query's strip in the fields and the
// picture, the window's first strip without a query, and nothing of a text ever read as markup.

#include <QTest>

#include "serve/RequestTarget.h"
#include "serve/WebPage.h"

using namespace quillfen;

class TestWebPageHtml : public QObject {
    Q_OBJECT
private slots:
    void filledFromTheQuery_data();
    void filledFromTheQuery();
    void textsNeverBecomeMarkup_data();
    void textsNeverBecomeMarkup();
    void pageFilesAndPolicy();
};

void TestWebPageHtml::filledFromTheQuery_data() {
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<QStringList>("expected"); // pieces the page must hold
    QTest::newRow("no query: the window's first strip")
        << QByteArray("/")
        << QStringList{"value=\"lorvane\"", "value=\"Tamsel Ravik\"",
                       "src=\"/baidu.png?term=lorvane&amp;words=Tamsel%20Ravik\"",
                       "value=\"baidu\" checked", "lang=\"zh-CN\""};
    QTest::newRow("Google, Chinese texts, + as a space")
        << QByteArray("/?engine=google&term=%E5%A4%B8%E5%85%8B&words=a+b")
        << QStringList{"value=\"夸克\"", "value=\"a b\"",
                       "src=\"/google.png?term=%E5%A4%B8%E5%85%8B&amp;words=a%20b\"",
                       "value=\"google\" checked", "alt=\"谷歌搜索结果图片：搜索词“夸克”"};
    QTest::newRow("the engine by its window name")
        << QByteArray("/?engine=%E8%B0%B7%E6%AD%8C") << QStringList{"value=\"google\" checked"};
    QTest::newRow("an unknown engine is Baidu")
        << QByteArray("/?engine=bing&term=x")
        << QStringList{"value=\"baidu\" checked", "src=\"/baidu.png?term=x&amp;"};
    QTest::newRow("empty texts stay empty")
        << QByteArray("/?term=&words=")
        << QStringList{"id=\"term\" name=\"term\" type=\"text\" value=\"\"",
                       "src=\"/baidu.png?term=&amp;words=\""};
}

void TestWebPageHtml::filledFromTheQuery() {
    QFETCH(QByteArray, target);
    QFETCH(QStringList, expected);
    const RequestTarget decoded = DecodeRequestTarget(target);
    QCOMPARE(decoded.kind, RequestTarget::Kind::Home);
    const QString html = QString::fromUtf8(WebPageHtml(decoded));
    for (const QString& piece : expected)
        QVERIFY2(html.contains(piece), qPrintable(piece));
    QVERIFY2(!html.contains(QLatin1String("{{")), "a placeholder was left");
}

void TestWebPageHtml::textsNeverBecomeMarkup_data() {
    QTest::addColumn<QString>("text");
    QTest::newRow("closing the attribute") << "\"><script>alert(1)</script>";
    QTest::newRow("single quotes") << "' onmouseover='alert(1)";
    QTest::newRow("an entity") << "&lt;b&gt;";
    QTest::newRow("a placeholder's name") << "{{picture}} {{term}}";
}

void TestWebPageHtml::textsNeverBecomeMarkup() {
    QFETCH(QString, text);
    RequestTarget page;
    page.kind = RequestTarget::Kind::Home;
    page.term = text;
    page.termGiven = true;
    page.words = text;
    page.wordsGiven = true;
    const QString html = QString::fromUtf8(WebPageHtml(page));
    if (HtmlEscaped(text) != text)
        QVERIFY(!html.contains(text));
    QVERIFY(html.contains(QStringLiteral("value=\"%1\"").arg(HtmlEscaped(text))));
    QCOMPARE(html.count(QLatin1String("<script")), 1); // the page's own, page.js
    // In each field and twice in the picture's alt text; never filled in.
    QCOMPARE(html.count(QLatin1String("{{")), text.count(QLatin1String("{{")) * 4);
}

void TestWebPageHtml::pageFilesAndPolicy() {
    QByteArray body;
    QByteArray type;
    QVERIFY(WebPageFile(QStringLiteral("page.js"), &body, &type));
    QCOMPARE(type, QByteArray("text/javascript; charset=utf-8"));
    QVERIFY(body.contains("quillfenTimings"));
    QVERIFY(WebPageFile(QStringLiteral("page.css"), &body, &type));
    QVERIFY(WebPageFile(QStringLiteral("favicon.png"), &body, &type));
    QVERIFY(body.startsWith("\x89PNG"));
    QVERIFY(!WebPageFile(QStringLiteral("index.html"), &body, &type));
    QVERIFY(!WebPageFile(QStringLiteral("../page.js"), &body, &type));
    const QByteArray policy = WebPagePolicy();
    QVERIFY(policy.contains("default-src 'self'"));
    QVERIFY(!policy.contains("unsafe"));
}

QTEST_GUILESS_MAIN(TestWebPageHtml)
#include "test_web_page_html.moc"
