// The web page's HTML as the server fills it in: the query's strip in the fields, the picture
// and the preview tags a chat reads, the first example without a query, and nothing of a text
// ever read as markup.

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTest>
#include <QUrl>

#include "serve/RequestTarget.h"
#include "serve/WebPage.h"
#include "strip/EngineTable.h"

using namespace quillfen;

// A slot ending in _data fills the table for the slot of the same name, which then runs once per
// row. Pages come straight from WebPageHtml, with no server running. The checks search for literal
// HTML, so a change to the order of attributes or to the escaping breaks them even where a browser
// would show the same page.
class TestWebPageHtml : public QObject {
    Q_OBJECT
private slots:
    void filledFromTheQuery_data();
    void filledFromTheQuery();
    void textsNeverBecomeMarkup_data();
    void textsNeverBecomeMarkup();
    void previewTags_data();
    void previewTags();
    void examplesAndLimit();
    void pageFilesAndPolicy();
    void fieldLabelsEndInAFullWidthColon();
};

// Pieces are written as they stand in the page's source: quotes belong to them, and an ampersand
// inside an address is &amp;.
void TestWebPageHtml::filledFromTheQuery_data() {
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<QStringList>("expected"); // pieces the page must hold
    // Both texts and the engine are read from the first example, so changing it needs no change
    // here. The texts are not passed through HtmlEscaped, so they must hold nothing that escaping
    // would alter.
    QTest::newRow("no query: the first example")
        << QByteArray("/")
        << QStringList{
               QStringLiteral("value=\"%1\"").arg(QString::fromUtf8(WebExamples()[0].term)),
               QStringLiteral("value=\"%1\"").arg(QString::fromUtf8(WebExamples()[0].words)),
               QStringLiteral("value=\"%1\" checked").arg(WebExamples()[0].engine),
               "lang=\"zh-CN\""};
    // The descriptors are the strip's width times the scale: 659, 2 * 659 = 1318 and 3 * 659 =
    // 1977. The address at 1x carries no scale parameter.
    QTest::newRow("width descriptors: a phone at ratio 3 can take 2x")
        << QByteArray("/?term=x&words=y")
        << QStringList{"srcset=\"/baidu.png?term=x&amp;words=y 659w, /baidu.png?term=x&amp;words=y"
                       "&amp;scale=2 1318w, /baidu.png?term=x&amp;words=y&amp;scale=3 1977w\"",
                       "sizes=\""};
    // The piece ends right behind the id, so it matches only where no hidden attribute follows;
    // the row with 20 characters expects that attribute.
    QTest::newRow("a term that runs past the search box: the hint shows")
        << QByteArray("/?term=" + QByteArray("%E4%B8%AD").repeated(40))
        << QStringList{"id=\"box-hint\">"};
    // One character is nine bytes when percent-encoded, so the words alone take 9000 bytes of
    // target. The field keeps all 1000 characters, while the picture's address falls back to the
    // first example's engine and term.
    QTest::newRow("texts past the request line: kept, said, and a picture that fits")
        << QByteArray("/?term=a&words=" + QByteArray("%E5%A4%B8").repeated(1000))
        << QStringList{
               QStringLiteral("value=\"%1\"").arg(QString(QStringLiteral("夸")).repeated(1000)),
               "class=\"strip stale\"", "aria-live=\"polite\">文字太长了",
               QStringLiteral("src=\"/%1.png?term=%2")
                   .arg(WebExamples()[0].engine, QString::fromLatin1(QUrl::toPercentEncoding(
                                                     QString::fromUtf8(WebExamples()[0].term))))};
    QTest::newRow("texts within it: nothing said")
        << QByteArray("/?term=a&words=b")
        << QStringList{"class=\"strip\"", "aria-live=\"polite\" hidden></p>"};
    QTest::newRow("a term that fits: the hint stays hidden")
        << QByteArray("/?term=" + QByteArray("%E4%B8%AD").repeated(20))
        << QStringList{"id=\"box-hint\" hidden>"};
    // The + is read as a space and returns as %20, so the picture's address is encoded anew from
    // the decoded texts and not copied from the query.
    QTest::newRow("Google, Chinese texts, + as a space")
        << QByteArray("/?engine=google&term=%E5%A4%B8%E5%85%8B&words=a+b")
        << QStringList{"value=\"夸克\"", "value=\"a b\"",
                       "src=\"/google.png?term=%E5%A4%B8%E5%85%8B&amp;words=a%20b\"",
                       "value=\"google\" checked", "alt=\"谷歌搜索结果图片：搜索词“夸克”"};
    // The escapes spell 谷歌, yet the checked field has the value google: both names lead to the
    // same engine.
    QTest::newRow("the engine by its window name")
        << QByteArray("/?engine=%E8%B0%B7%E6%AD%8C") << QStringList{"value=\"google\" checked"};
    QTest::newRow("an unknown engine is Baidu")
        << QByteArray("/?engine=bing&term=x")
        << QStringList{"value=\"baidu\" checked", "src=\"/baidu.png?term=x&amp;"};
    // A parameter that is there but empty differs from one left out: the target "/" gets the first
    // example, this one keeps its empty field.
    QTest::newRow("empty texts stay empty")
        << QByteArray("/?term=&words=")
        << QStringList{"id=\"term\" name=\"term\" type=\"text\" value=\"\"",
                       "src=\"/baidu.png?term=&amp;words=\""};
}

// Uses WebPageHtml's default settings. The decoded kind is checked first, so a target taken for
// something other than the page fails there and not at a missing piece.
void TestWebPageHtml::filledFromTheQuery() {
    QFETCH(QByteArray, target);
    QFETCH(QStringList, expected);
    const RequestTarget decoded = DecodeRequestTarget(target);
    QCOMPARE(decoded.kind, RequestTarget::Kind::Home);
    const QString html = QString::fromUtf8(WebPageHtml(decoded));
    for (const QString& piece : expected)
        QVERIFY2(html.contains(piece), qPrintable(piece));
    // Works as a check for leftovers because no row puts "{{" into a text of its own.
    QVERIFY2(!html.contains(QLatin1String("{{")), "a placeholder was left");
}

// Each text goes into both the term and the words, and so into every place of the page that shows
// either.
void TestWebPageHtml::textsNeverBecomeMarkup_data() {
    QTest::addColumn<QString>("text");
    QTest::newRow("closing the attribute") << "\"><script>alert(1)</script>";
    QTest::newRow("single quotes") << "' onmouseover='alert(1)";
    // The ampersands must be escaped again, to &amp;lt;b&amp;gt;, or the field would show <b>
    // instead of what was typed.
    QTest::newRow("an entity") << "&lt;b&gt;";
    // If a later replacement ran over text already inserted, these names would be filled in like
    // the page's own.
    QTest::newRow("a placeholder's name") << "{{picture}} {{term}} {{absolute}}";
    QTest::newRow("a meta tag of its own") << "\"><meta property=\"og:image\" content=\"//evil\">";
    // The escape \x01 ends before "<", which is no hex digit, so the text is a, a line feed, the
    // byte 1 and then <b>.
    QTest::newRow("a line break and a control character") << "a\n\x01<b>";
}

// The request is built by hand, so the text reaches WebPageHtml exactly as the row has it, without
// percent-decoding in between.
void TestWebPageHtml::textsNeverBecomeMarkup() {
    QFETCH(QString, text);
    RequestTarget page;
    page.kind = RequestTarget::Kind::Home;
    page.term = text;
    page.termGiven = true;
    page.words = text;
    page.wordsGiven = true;
    const QString html = QString::fromUtf8(WebPageHtml(page));
    // A text that HtmlEscaped returns unchanged rightly stands in the page as it is, so its
    // absence cannot be asked for.
    if (HtmlEscaped(text) != text)
        QVERIFY(!html.contains(text));
    QVERIFY(html.contains(QStringLiteral("value=\"%1\"").arg(HtmlEscaped(text))));
    QCOMPARE(html.count(QLatin1String("<script")), 1); // the page's own, page.js
    // Every tag the page has, and no more: a text opened none.
    const RequestTarget plain = DecodeRequestTarget("/?term=a&words=b");
    // The harmless page is given the same two parameters, which makes its number of tags the right
    // one to compare with.
    const QString plainHtml = QString::fromUtf8(WebPageHtml(plain));
    // Matches the start of an opening or closing tag, a comment and the doctype. An escaped "<" is
    // &lt; in the source and does not count.
    static const QRegularExpression tag(QStringLiteral("<[a-zA-Z!/]"));
    QCOMPARE(html.count(tag), plainHtml.count(tag));
    // Never filled in, wherever the text went (fields, alt texts, title, preview tags): without
    // the text's own escaped copies, no placeholder is left.
    QString rest = html;
    // The copies must go before the search, as a placeholder's name may stand in the page as plain
    // text. That row's text has 33 characters, fewer than the 60 a preview keeps, so no shortened
    // copy stays behind.
    rest.remove(HtmlEscaped(text));
    QVERIFY(!rest.contains(QLatin1String("{{")));
}

// What a chat reads for a link preview, from a page filled in for its query.
void TestWebPageHtml::previewTags_data() {
    // The base is the scheme and host that absolute addresses start with; a null string means that
    // none is known. The last column lists pieces the page must not hold.
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<QString>("base");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QStringList>("absent");
    // Encoded twice over: percent escapes for the address, &amp; for the attribute. With scale=2
    // the picture measures 2 * 659 = 1318 by 2 * 127 = 254, the size the width and height tags
    // must give.
    const QString image = QStringLiteral(
        "https://q.example/google.png?term=%E5%A4%B8%E5%85%8B&amp;words=a%20b&amp;scale=2");
    QTest::newRow("absolute 2x picture and page URL from the base")
        << QByteArray("/?engine=google&term=%E5%A4%B8%E5%85%8B&words=a+b")
        << QStringLiteral("https://q.example")
        << QStringList{QStringLiteral("<meta property=\"og:image\" content=\"%1\">").arg(image),
                       QStringLiteral("<meta name=\"twitter:image\" content=\"%1\">").arg(image),
                       "<meta property=\"og:url\" content=\"https://q.example/?engine=google&amp;"
                       "term=%E5%A4%B8%E5%85%8B&amp;words=a%20b\">",
                       "<meta name=\"twitter:card\" content=\"summary_large_image\">",
                       "<meta property=\"og:image:width\" content=\"1318\">",
                       "<meta property=\"og:image:height\" content=\"254\">",
                       "<meta property=\"og:title\" content=\"搜索“夸克”，谷歌问：你要找的是不是“a "
                       "b”？\">",
                       "<meta name=\"description\" content=\"一张谷歌搜索结果图片：搜索词“夸克”",
                       "<title>“夸克”？你要找的是不是“a b” | Quillfen</title>"}
        << QStringList{};
    // The quote in og:image" belongs to the piece: it bars the tag with the picture's address but
    // not og:image:width or og:image:height, which need no host.
    QTest::newRow("no plausible host: no absolute tags, the rest stays")
        << QByteArray("/?term=x&words=y") << QString()
        << QStringList{"twitter:card", "og:title", "<title>“x”？"}
        << QStringList{"og:image\"", "og:url", "twitter:image"};
    // A cut after 70 letters would still contain 60 of them and the ellipsis. The absent piece, a
    // title starting with 61 letters, is what rules out a later cut there.
    QTest::newRow("a long text is cut in the preview, whole in the field")
        << QByteArray("/?term=" + QByteArray("a").repeated(500)) << QStringLiteral("http://h")
        << QStringList{QString(QLatin1String("a")).repeated(60) + QStringLiteral("…"),
                       QStringLiteral("value=\"%1\"")
                           .arg(QString(QLatin1String("a")).repeated(500))}
        << QStringList{QStringLiteral("<title>“%1").arg(QString(QLatin1String("a")).repeated(61))};
}

// The second setting is the request-line limit. The rows' targets stay far below 8192 bytes, so
// their pictures are made from their own texts.
void TestWebPageHtml::previewTags() {
    QFETCH(QByteArray, target);
    QFETCH(QString, base);
    QFETCH(QStringList, expected);
    QFETCH(QStringList, absent);
    const QString html =
        QString::fromUtf8(WebPageHtml(DecodeRequestTarget(target), WebPageSettings{base, 8192}));
    for (const QString& piece : expected)
        QVERIFY2(html.contains(piece), qPrintable(piece));
    for (const QString& piece : absent)
        QVERIFY2(!html.contains(piece), qPrintable(piece));
}

// The ready jokes go to the page as JSON in an attribute, and the page learns the server's
// request-line limit.
void TestWebPageHtml::examplesAndLimit() {
    // A limit other than the 8192 used above shows that the attribute follows the settings.
    const QString html =
        QString::fromUtf8(WebPageHtml(DecodeRequestTarget("/"), WebPageSettings{QString(), 12345}));
    QVERIFY(html.contains(QLatin1String("data-max-request-line=\"12345\"")));
    // The capture stops at the first bare quote, so it holds the whole list only if each quote
    // inside the JSON was escaped.
    static const QRegularExpression attribute(QStringLiteral("data-examples=\"([^\"]*)\""));
    const QRegularExpressionMatch match = attribute.match(html);
    QVERIFY(match.hasMatch());
    QString json = match.captured(1);
    json.replace(QLatin1String("&quot;"), QLatin1String("\""))
        .replace(QLatin1String("&#39;"), QLatin1String("'"));
    json.replace(QLatin1String("&lt;"), QLatin1String("<"))
        .replace(QLatin1String("&gt;"), QLatin1String(">"));
    // The ampersand comes last. Were it first, &amp;lt; would turn into &lt; and then into "<",
    // although the text held the four characters &lt;.
    json.replace(QLatin1String("&amp;"), QLatin1String("&"));
    // Text that does not parse gives an empty array, so broken JSON fails at the size check below.
    const QJsonArray list = QJsonDocument::fromJson(json.toUtf8()).array();
    QCOMPARE(list.size(), qsizetype(WebExamples().size()));
    QVERIFY(list.size() >= 3);
    // Compared index by index: the page must keep the order of WebExamples.
    for (qsizetype i = 0; i < list.size(); ++i) {
        QCOMPARE(list[i][QLatin1String("term")].toString(),
                 QString::fromUtf8(WebExamples()[i].term));
        QVERIFY(FindEngine(list[i][QLatin1String("engine")].toString()));
        // The words split at half-width spaces, as the strip splits them.
        QVERIFY(!list[i][QLatin1String("words")].toString().contains(QChar(0x3000)));
    }
}

// Files are found by exact name: page.js is served, but the same name behind "../" is refused, and
// so is index.html.
void TestWebPageHtml::pageFilesAndPolicy() {
    QByteArray body;
    QByteArray type;
    QVERIFY(WebPageFile(QStringLiteral("page.js"), &body, &type));
    QCOMPARE(type, QByteArray("text/javascript; charset=utf-8"));
    QVERIFY(body.contains("quillfenTimings"));
    QVERIFY(WebPageFile(QStringLiteral("page.css"), &body, &type));
    QVERIFY(WebPageFile(QStringLiteral("favicon.png"), &body, &type));
    // The first four bytes of the PNG signature; the hex escape ends before P, which is no hex
    // digit.
    QVERIFY(body.startsWith("\x89PNG"));
    QVERIFY(!WebPageFile(QStringLiteral("index.html"), &body, &type));
    QVERIFY(!WebPageFile(QStringLiteral("../page.js"), &body, &type));
    const QByteArray policy = WebPagePolicy();
    QVERIFY(policy.contains("default-src 'self'"));
    // The bare word covers 'unsafe-inline' and 'unsafe-eval' alike.
    QVERIFY(!policy.contains("unsafe"));
}

// The labels before the page's fields read as the window's do, written as Chinese is: "搜索词："
// where 标签1 says "搜索词:", and the same full-width colon after every other field's shown label.
void TestWebPageHtml::fieldLabelsEndInAFullWidthColon() {
    const QString html = QString::fromUtf8(WebPageHtml(DecodeRequestTarget("/")));
    // Group 2 is the class, empty where there is none, and group 3 the text. A class counts only
    // directly behind for=; placed later it is skipped over and the label is taken as shown. A
    // label with a tag inside its text does not match at all.
    static const QRegularExpression label(
        QStringLiteral("<label for=\"[^\"]+\"( class=\"([^\"]*)\")?[^>]*>([^<]*)</label>"));
    QStringList shown;
    for (const QRegularExpressionMatch& match : label.globalMatch(html)) {
        if (match.captured(2).contains(QLatin1String("visually-hidden")))
            continue; // read out, not shown: a name, not a caption
        shown << match.captured(3);
    }
    QVERIFY2(shown.contains(QStringLiteral("搜索词：")), qPrintable(shown.join('|')));
    QVERIFY2(shown.contains(QStringLiteral("你要找的是不是：")), qPrintable(shown.join('|')));
    // U+FF1A is the full-width colon. The half-width one is barred anywhere in the label, not just
    // at its end.
    for (const QString& text : shown) {
        QVERIFY2(text.endsWith(QChar(0xff1a)), qPrintable(text));
        QVERIFY2(!text.contains(QLatin1Char(':')), qPrintable(text));
    }
}

QTEST_MAIN(TestWebPageHtml)
#include "test_web_page_html.moc"
