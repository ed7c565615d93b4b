// What the service makes of a request before it draws anything: the target's decoding (engines
// by key or window name, formats, percent-encoding, '+', UTF-8), the ETag and its matching, the
// Accept preference, the access log's cutting and the options.
#include <QtTest>

#include "serve/AccessLog.h"
#include "serve/RequestTarget.h"
#include "serve/Responder.h"
#include "serve/ServeOptions.h"

using namespace quillfen;
using Kind = RequestTarget::Kind;

// addColumn and QFETCH carry values by metatype, so both enums are declared before the first table
// uses them, and outside any namespace as the macro requires.
Q_DECLARE_METATYPE(RequestTarget::Kind)
Q_DECLARE_METATYPE(PictureFormat)

class TestRequestDecoding : public QObject {
    Q_OBJECT
private slots:
    // These tests call free functions and share no members, so each can run alone and in any
    // order.
    void targets_data();
    void targets();
    void scaleComesFromTheQuery_data();
    void scaleComesFromTheQuery();
    void refusedTargetsSayWhy_data();
    void refusedTargetsSayWhy();
    void etagTellsEveryPartApart();
    void ifNoneMatch_data();
    void ifNoneMatch();
    void acceptPreference_data();
    void acceptPreference();
    void accessLogCutsAndEscapes();
    void options_data();
    void options();
};

// The engine column holds the key even when the request uses the window name, so both spellings
// must lead to the same engine row. Kinds without an engine or a format have "" and png in those
// columns.
void TestRequestDecoding::targets_data() {
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<QString>("engine");
    QTest::addColumn<PictureFormat>("format");
    QTest::addColumn<QString>("term");
    QTest::addColumn<QString>("words");
    const auto png = PictureFormat::Png;
    QTest::newRow("baidu png with both texts")
        << QByteArray("/baidu.png?term=%E5%A4%B8%E5%85%8B&words=Tamsel+Ravik") << Kind::Picture
        << "baidu" << png << QString::fromUtf8("夸克") << "Tamsel Ravik";
    // The path decodes to 百度, so it has to be percent-decoded before the engine is looked up.
    QTest::newRow("the window name, percent-encoded")
        << QByteArray("/%E7%99%BE%E5%BA%A6.png?term=a") << Kind::Picture << "baidu" << png << "a"
        << "";
    QTest::newRow("谷歌 as jpg") << QByteArray("/%E8%B0%B7%E6%AD%8C.jpg") << Kind::Picture
                                 << "google" << PictureFormat::Jpeg << ""
                                 << "";
    // Neither the engine nor the extension depends on case, and jpg and jpeg both mean
    // PictureFormat::Jpeg.
    QTest::newRow("key in capitals, jpeg in capitals")
        << QByteArray("/GOOGLE.JPEG?words=x") << Kind::Picture << "google" << PictureFormat::Jpeg
        << ""
        << "x";
    QTest::newRow("bmp") << QByteArray("/google.bmp") << Kind::Picture << "google"
                         << PictureFormat::Bmp << ""
                         << "";
    // '+' has to become a space before the percent signs are decoded. The other way round, %2B
    // would turn into '+' and then into a space, giving "a b c" instead of "a b+c".
    QTest::newRow("plus is a space, %2B a plus")
        << QByteArray("/baidu.png?term=a+b%2Bc") << Kind::Picture << "baidu" << png << "a b+c"
        << "";
    // The second term and the second words lose to the first, v is skipped as unknown, and the
    // empty piece between the two & signs is no error.
    QTest::newRow("first of each parameter counts, others ignored")
        << QByteArray("/baidu.png?v=2&term=one&term=two&words=w&&words=x") << Kind::Picture
        << "baidu" << png << "one"
        << "w";
    // %74 is 't', so a name must be decoded before it is compared with "term".
    QTest::newRow("parameter names may be encoded")
        << QByteArray("/baidu.png?%74erm=t") << Kind::Picture << "baidu" << png << "t"
        << "";
    QTest::newRow("a parameter without '=' is an empty text")
        << QByteArray("/baidu.png?term&words=w") << Kind::Picture << "baidu" << png << ""
        << "w";
    // Many UTF-8 decoders drop a leading EF BB BF as a mark of the encoding. Here it must stay as
    // U+FEFF, so the text has two characters.
    QTest::newRow("a byte-order mark stays a character")
        << QByteArray("/baidu.png?term=%EF%BB%BFa") << Kind::Picture << "baidu" << png
        << QString(QChar(0xFEFF)) + QLatin1Char('a') << "";
    // Both characters lie above U+FFFF and take two UTF-16 units each, so the four-byte sequences
    // must become surrogate pairs.
    QTest::newRow("emoji and a four-byte character")
        << QByteArray("/baidu.png?words=%F0%9F%98%80%F0%A0%80%80") << Kind::Picture << "baidu"
        << png << "" << QString::fromUtf8("😀𠀀");
    // The length of 5 is needed because fromUtf8 would otherwise stop at the NUL and expect just
    // "a".
    QTest::newRow("NUL and line breaks are texts like any other")
        << QByteArray("/baidu.png?term=a%00b%0Ac") << Kind::Picture << "baidu" << png
        << QString::fromUtf8("a\0b\nc", 5) << "";
    QTest::newRow("home") << QByteArray("/") << Kind::Home << "" << png << ""
                          << "";
    QTest::newRow("home with a query") << QByteArray("/?x=1") << Kind::Home << "" << png << ""
                                       << "";
    QTest::newRow("the page's query")
        << QByteArray("/?engine=google&term=a+b&words=%E5%A4%B8") << Kind::Home << "" << png
        << "a b" << QString::fromUtf8("夸");
    // The page's query is decoded as strictly as a picture's, so a bad escape makes a bad request
    // and not a page with an empty term.
    QTest::newRow("the page with a bad query")
        << QByteArray("/?term=%zz") << Kind::BadRequest << "" << png << ""
        << "";
    QTest::newRow("the page's script")
        << QByteArray("/page.js") << Kind::PageFile << "" << png << ""
        << "";
    QTest::newRow("no other file of the page")
        << QByteArray("/index.html") << Kind::NotFound << "" << png << ""
        << "";
    QTest::newRow("the term's fit")
        << QByteArray("/term-fit?engine=google&term=a+b") << Kind::TermFit << "" << png << "a b"
        << "";
    // %E5 opens a three-byte character whose other two bytes never come.
    QTest::newRow("the term's fit with a bad query")
        << QByteArray("/term-fit?term=%E5") << Kind::BadRequest << "" << png << ""
        << "";
    QTest::newRow("healthz") << QByteArray("/healthz") << Kind::Health << "" << png << ""
                             << "";
    QTest::newRow("metrics") << QByteArray("/metrics") << Kind::Metrics << "" << png << ""
                             << "";
    QTest::newRow("openapi") << QByteArray("/openapi.json") << Kind::OpenApi << "" << png << ""
                             << "";
}

void TestRequestDecoding::targets() {
    QFETCH(QByteArray, target);
    QFETCH(Kind, kind);
    QFETCH(QString, engine);
    QFETCH(PictureFormat, format);
    QFETCH(QString, term);
    QFETCH(QString, words);
    const RequestTarget decoded = DecodeRequestTarget(target);
    QCOMPARE(decoded.kind, kind);
    if (kind != Kind::Picture)
        return;
    // QVERIFY returns from the test on failure, so a null engine is reported here and not
    // dereferenced on the next line.
    QVERIFY(decoded.engine);
    QCOMPARE(decoded.engine->key, engine);
    QCOMPARE(decoded.format, format);
    QCOMPARE(decoded.term, term);
    QCOMPARE(decoded.words, words);
}

void TestRequestDecoding::scaleComesFromTheQuery_data() {
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<int>("scale"); // 0: a bad request that names the scale
    QTest::newRow("none: 1x") << QByteArray("/baidu.png?term=t") << 1;
    QTest::newRow("2") << QByteArray("/baidu.png?scale=2&term=t") << 2;
    QTest::newRow("3, after the texts") << QByteArray("/google.jpg?term=t&words=w&scale=3") << 3;
    // A scale of 9 on its own would be refused. As the second one it is ignored without being
    // checked.
    QTest::newRow("the first one counts") << QByteArray("/baidu.png?scale=2&scale=9") << 2;
    QTest::newRow("4 is too large") << QByteArray("/baidu.png?scale=4") << 0;
    QTest::newRow("0") << QByteArray("/baidu.png?scale=0") << 0;
    QTest::newRow("1.5") << QByteArray("/baidu.png?scale=1.5") << 0;
    // A plain number parser would read this as 2. Refusing it leaves one spelling for each scale.
    QTest::newRow("02") << QByteArray("/baidu.png?scale=02") << 0;
    QTest::newRow("empty") << QByteArray("/baidu.png?scale=") << 0;
    // These bytes are U+FF12, which QChar::isDigit accepts, so the check must compare with ASCII
    // digits.
    QTest::newRow("a full-width digit") << QByteArray("/baidu.png?scale=%EF%BC%92") << 0;
}

// A refused scale must name 缩放倍数, the scale factor, in its reason, so the test cannot pass on a
// bad request raised for something else.
void TestRequestDecoding::scaleComesFromTheQuery() {
    QFETCH(QByteArray, target);
    QFETCH(int, scale);
    const RequestTarget decoded = DecodeRequestTarget(target);
    if (scale == 0) {
        QCOMPARE(decoded.kind, Kind::BadRequest);
        QVERIFY2(decoded.reason.contains(QStringLiteral("缩放倍数")), qPrintable(decoded.reason));
        return;
    }
    QCOMPARE(decoded.kind, Kind::Picture);
    QCOMPARE(decoded.scale, scale);
}

// picturePath is true when the path has the form of a name and an extension, even if the engine or
// the format is unknown. It is false for a missing extension, a deeper path or an empty name, and
// also when the path itself cannot be decoded, though it ends in .png.
void TestRequestDecoding::refusedTargetsSayWhy_data() {
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<bool>("picturePath");
    QTest::addColumn<QString>("reasonHas");
    QTest::newRow("unknown engine") << QByteArray("/bing.png") << Kind::NotFound << true << "bing";
    QTest::newRow("unknown format") << QByteArray("/baidu.gif") << Kind::NotFound << true << "gif";
    QTest::newRow("no extension") << QByteArray("/baidu") << Kind::NotFound << false
                                  << QString::fromUtf8("没有这个地址");
    QTest::newRow("a deeper path") << QByteArray("/x/baidu.png") << Kind::NotFound << false
                                   << QString::fromUtf8("没有这个地址");
    QTest::newRow("dot file") << QByteArray("/.png") << Kind::NotFound << false
                              << QString::fromUtf8("没有这个地址");
    QTest::newRow("percent without digits in the query")
        << QByteArray("/baidu.png?term=%ZZ") << Kind::BadRequest << true << "%";
    // One hex digit after the percent sign is too few; the decoder must not read past the end to
    // find the second.
    QTest::newRow("percent at the end")
        << QByteArray("/baidu.png?words=ab%4") << Kind::BadRequest << true << "%";
    QTest::newRow("percent in the path")
        << QByteArray("/ba%G0idu.png") << Kind::BadRequest << false << "%";
    QTest::newRow("not UTF-8 in the query")
        << QByteArray("/baidu.png?term=%FF") << Kind::BadRequest << true << "UTF-8";
    QTest::newRow("UTF-8 cut at the end of a value")
        << QByteArray("/baidu.png?term=a%E5%A4") << Kind::BadRequest << true << "UTF-8";
    // %E5%BA lacks the third byte of 度, and the '.' after it cannot continue a character.
    QTest::newRow("UTF-8 cut at the end of the path")
        << QByteArray("/%E7%99%BE%E5%BA.png") << Kind::BadRequest << false << "UTF-8";
    // B0 is a continuation byte in UTF-8 and cannot start a character. The bytes are refused
    // rather than guessed to be in another encoding.
    QTest::newRow("GBK bytes are not UTF-8")
        << QByteArray("/baidu.png?term=%B0%D9%B6%C8") << Kind::BadRequest << true << "UTF-8";
    // C0 AF spells 0x2F in two bytes where one is enough. UTF-8 permits the shortest form alone,
    // which leaves each character a single spelling.
    QTest::newRow("an overlong encoding of '/'")
        << QByteArray("/baidu.png?term=%C0%AF") << Kind::BadRequest << true << "UTF-8";
    QTest::newRow("a character cut at the end")
        << QByteArray("/baidu.png?term=a%E5%A4") << Kind::BadRequest << true << "UTF-8";
    // ED A0 80 would be U+D800, half of a surrogate pair, which UTF-8 does not allow as a
    // character.
    QTest::newRow("a surrogate in UTF-8")
        << QByteArray("/baidu.png?term=%ED%A0%80") << Kind::BadRequest << true << "UTF-8";
    QTest::newRow("not UTF-8 in the path")
        << QByteArray("/%FF.png") << Kind::BadRequest << false << "UTF-8";
    // A target has to start with '/', and the reason says so. This form is meant for proxies and
    // the asterisk for OPTIONS, so neither names a page or picture here.
    QTest::newRow("absolute form")
        << QByteArray("http://x/baidu.png") << Kind::BadRequest << false << "/";
    QTest::newRow("asterisk form") << QByteArray("*") << Kind::BadRequest << false << "/";
}

void TestRequestDecoding::refusedTargetsSayWhy() {
    QFETCH(QByteArray, target);
    QFETCH(Kind, kind);
    QFETCH(bool, picturePath);
    QFETCH(QString, reasonHas);
    const RequestTarget decoded = DecodeRequestTarget(target);
    QCOMPARE(decoded.kind, kind);
    QCOMPARE(decoded.picturePath, picturePath);
    QVERIFY2(decoded.reason.contains(reasonHas), qPrintable(decoded.reason));
}

// Equal input must give an equal tag, or a client's stored tag would never match again. The size
// of 34 is 32 characters and the two quotes, which are part of the tag.
void TestRequestDecoding::etagTellsEveryPartApart() {
    const EngineProfile& baidu = EngineRow(EngineBaidu);
    const EngineProfile& google = EngineRow(EngineGoogle);
    const QByteArray tag = PictureETag(baidu, "ab", "c", PictureFormat::Png);
    QVERIFY(tag.startsWith('"') && tag.endsWith('"') && tag.size() == 34);
    QCOMPARE(PictureETag(baidu, "ab", "c", PictureFormat::Png), tag);
    // "ab" and "c", "a" and "bc", and "abc" and "" all join to the same "abc", so the tag must
    // also take in where one text ends. The two last entries differ from the first tag in scale
    // alone.
    const QList<QByteArray> others{
        PictureETag(google, "ab", "c", PictureFormat::Png),
        PictureETag(baidu, "a", "bc", PictureFormat::Png), // the same bytes split elsewhere
        PictureETag(baidu, "ab", "c", PictureFormat::Jpeg),
        PictureETag(baidu, "ab", "c", PictureFormat::Bmp),
        PictureETag(baidu, "abc", "", PictureFormat::Png),
        PictureETag(baidu, "ab", "c", PictureFormat::Png, 2),
        PictureETag(baidu, "ab", "c", PictureFormat::Png, 3),
    };
    for (const QByteArray& other : others)
        QVERIFY(other != tag);
}

void TestRequestDecoding::ifNoneMatch_data() {
    QTest::addColumn<QByteArray>("header");
    QTest::addColumn<bool>("matches");
    QTest::newRow("the tag") << QByteArray("\"abc\"") << true;
    QTest::newRow("in a list") << QByteArray("\"x\", \"abc\" ,\"y\"") << true;
    // If-None-Match uses HTTP's weak comparison, in which the W/ prefix does not count.
    QTest::newRow("weak form") << QByteArray("W/\"abc\"") << true;
    QTest::newRow("any") << QByteArray("*") << true;
    QTest::newRow("another tag") << QByteArray("\"abd\"") << false;
    // The quotes belong to the tag, so the bare word is not a match although its letters are the
    // same.
    QTest::newRow("unquoted") << QByteArray("abc") << false;
    QTest::newRow("a prefix") << QByteArray("\"ab\"") << false;
}

void TestRequestDecoding::ifNoneMatch() {
    QFETCH(QByteArray, header);
    QFETCH(bool, matches);
    QCOMPARE(ETagMatches(header, "\"abc\""), matches);
}

// JSON has to beat image/png outright. Each type takes its q from the entry that fits it best, 1
// when none is written, and an equal q leaves the picture in place.
void TestRequestDecoding::acceptPreference_data() {
    QTest::addColumn<QByteArray>("accept");
    QTest::addColumn<bool>("json");
    QTest::newRow("json alone") << QByteArray("application/json") << true;
    QTest::newRow("none") << QByteArray("") << false;
    QTest::newRow("anything") << QByteArray("*/*") << false;
    QTest::newRow("a browser's image request")
        << QByteArray("image/avif,image/webp,image/apng,image/*,*/*;q=0.8") << false;
    QTest::newRow("json first, anything after at less")
        << QByteArray("application/json, */*;q=0.1") << true;
    QTest::newRow("json at less than the picture")
        << QByteArray("image/png, application/json;q=0.5") << false;
    QTest::newRow("a tie goes to the picture")
        << QByteArray("image/png, application/json") << false;
    // The exact entry sets the picture to 0 in spite of the wildcard, which still gives JSON 1.
    QTest::newRow("the picture refused") << QByteArray("image/png;q=0, */*") << true;
    QTest::newRow("case and spaces")
        << QByteArray(" Application/JSON ; q=0.9 , image/*;q=0.2") << true;
}

void TestRequestDecoding::acceptPreference() {
    QFETCH(QByteArray, accept);
    QFETCH(bool, json);
    QCOMPARE(PrefersJson(accept, "image/png"), json);
}

void TestRequestDecoding::accessLogCutsAndEscapes() {
    // A short target goes into the log as it was sent, still encoded; '+' and '&' are not escaped
    // again.
    QCOMPARE(AccessLogLine("192.0.2.7", "GET", "/baidu.png?term=a+b&words=c", 200, 1234, 56),
             QByteArray("192.0.2.7 GET /baidu.png?term=a+b&words=c 200 1234 56us"));
    // 100 Chinese characters, three %XX each: cut after 80 characters, never inside one.
    QByteArray chinese;
    for (int i = 0; i < 100; ++i)
        chinese += "%E5%A4%B8";
    const QByteArray cut =
        AccessLogLine("::1", "GET", "/baidu.png?term=" + chinese + "&words=x", 200, 1, 1);
    // 80 characters of 9 bytes keep 720 of the term's 900 bytes. The cut is made within the value,
    // so &words=x still follows the dots.
    QCOMPARE(cut, "::1 GET /baidu.png?term=" + chinese.left(80 * 9) + "...&words=x 200 1 1us");
    // Bytes that could forge a line or break a parser are escaped.
    QCOMPARE(AccessLogLine("1.2.3.4", "GET", QByteArray("/a\nb c\x7f\xff", 8), 404, 0, 1),
             QByteArray("1.2.3.4 GET /a%0Ab%20c%7F%FF 404 0 1us"));
    // Empty fields are written as '-', so a line keeps its six columns even when no address,
    // method or target is known.
    QCOMPARE(AccessLogLine("", "", "", 414, 10, 2), QByteArray("- - - 414 10 2us"));
}

// The error column is a piece the message must contain, either the flag or the offending value.
// Rows with an error leave the other columns at "" and 0, which are not compared.
void TestRequestDecoding::options_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("error"); // empty: usable
    QTest::addColumn<QString>("listen");
    QTest::addColumn<int>("workers");
    QTest::addColumn<int>("headTimeoutMs");
    QTest::addColumn<int>("maxRequestLine");
    // A worker count of 0 is the default and not a real count; WorkerCount turns it into at least
    // 1.
    QTest::newRow("defaults") << QStringList{} << ""
                              << "127.0.0.1:8080" << 0 << 10000 << 8192;
    // The flags mix both forms, --flag=value and a value in the next argument. Timeouts are given
    // in seconds and kept in milliseconds, so 2.5 becomes 2500.
    QTest::newRow("every flag") << QStringList{"--listen=[::1]:9000",
                                               "--workers",
                                               "3",
                                               "--head-timeout",
                                               "2.5",
                                               "--idle-timeout=5",
                                               "--send-timeout",
                                               "1",
                                               "--max-connections",
                                               "10",
                                               "--max-request-line",
                                               "1024",
                                               "--max-header-bytes",
                                               "2048"}
                                << ""
                                << "[::1]:9000" << 3 << 2500 << 1024;
    QTest::newRow("unknown option") << QStringList{"--port", "80"} << "--port"
                                    << "" << 0 << 0 << 0;
    QTest::newRow("missing value") << QStringList{"--workers"} << "--workers"
                                   << "" << 0 << 0 << 0;
    // The -1 is taken as the value of --workers although it starts with a dash, so the error
    // speaks of the number and not of an unknown option.
    QTest::newRow("negative workers") << QStringList{"--workers", "-1"} << "-1"
                                      << "" << 0 << 0 << 0;
    QTest::newRow("zero timeout") << QStringList{"--head-timeout", "0"} << "--head-timeout"
                                  << "" << 0 << 0 << 0;
    // The limit has to outlast several heartbeats, or a worker in good health could be taken for a
    // dead one between two of them.
    QTest::newRow("worker timeout shorter than a few heartbeats")
        << QStringList{"--worker-timeout", "0.2"} << "--worker-timeout"
        << "" << 0 << 0 << 0;
    // Here a value is present but empty, unlike the row with a missing value, and it is refused
    // all the same.
    QTest::newRow("empty user") << QStringList{"--user="} << "--user"
                                << "" << 0 << 0 << 0;
    QTest::newRow("words for a number") << QStringList{"--max-connections", "many"} << "many"
                                        << "" << 0 << 0 << 0;
    QTest::newRow("an argument") << QStringList{"serve"} << "serve"
                                 << "" << 0 << 0 << 0;
}

// A refused command line ends after its message is checked, so the parsed options are compared
// just for usable ones.
void TestRequestDecoding::options() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, error);
    QFETCH(QString, listen);
    QFETCH(int, workers);
    QFETCH(int, headTimeoutMs);
    QFETCH(int, maxRequestLine);
    ServeOptions options;
    QString reason;
    const bool usable = ParseServeOptions(arguments, &options, &reason);
    if (!error.isEmpty()) {
        QVERIFY(!usable);
        QVERIFY2(reason.contains(error), qPrintable(reason));
        return;
    }
    QVERIFY2(usable, qPrintable(reason));
    QCOMPARE(options.listen, listen);
    QCOMPARE(options.workers, workers);
    QCOMPARE(options.headTimeoutMs, headTimeoutMs);
    QCOMPARE(options.maxRequestLine, maxRequestLine);
    // Holds for the default of 0 as well as for the explicit 3, so a service cannot be left
    // without workers.
    QVERIFY(WorkerCount(options) >= 1);
}

// Nothing is drawn here, so an application without a GUI is enough and no display is needed. A
// test that renders a picture would need QTEST_MAIN instead.
QTEST_GUILESS_MAIN(TestRequestDecoding)
#include "test_request_decoding.moc"
