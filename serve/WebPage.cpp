#include "serve/WebPage.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>
#include <algorithm>
#include <array>

#include "export/PictureFile.h"
#include "serve/RequestTarget.h"
#include "strip/EngineTable.h"
#include "strip/TermFit.h"

namespace quillfen {
namespace {

// Our own jokes, to start from: a term someone might really type, and what the engine "meant".
const std::array<WebExample, 8> kExamples{{
    {"baidu", "怎么才能不上班还有钱拿", "做梦 中彩票 投个好胎"},
    {"google", "周一为什么这么长", "周末 为什么 这么短"},
    {"baidu", "减肥第一天吃什么", "火锅 奶茶 明天再减"},
    {"baidu", "年终奖什么时候发", "明年 下辈子 别想了"},
    {"google", "猫为什么总把杯子推下桌", "因为它可以 你的错"},
    {"baidu", "怎么让老板给我涨工资", "换个老板 醒醒"},
    {"google", "如何一秒钟入睡", "上班 开会 听课"},
    {"baidu", "我的头发去哪儿了", "程序员 熬夜 加班"},
}};

// A preview shows a line or two: longer texts are cut there.
constexpr qsizetype kPreviewCharacters = 60;

QByteArray ReadResource(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString Encoded(const QString& text) {
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

// A text for a title or a preview: control characters as spaces, cut at kPreviewCharacters
// (never inside a surrogate pair) with an ellipsis.
QString PreviewText(const QString& text) {
    QString line = text;
    for (QChar& c : line)
        if (c.category() == QChar::Other_Control)
            c = QLatin1Char(' ');
    if (line.size() > kPreviewCharacters) {
        qsizetype cut = kPreviewCharacters;
        if (line[cut - 1].isHighSurrogate())
            --cut;
        line = line.first(cut) + QStringLiteral("…");
    }
    return line;
}

// Fills every {{name}} of the template in one pass, so that a text that looks like a
// placeholder stays a text; an unknown name stays as it is.
QString Fill(const QString& html, const QList<QPair<QString, QString>>& fields) {
    QString filled;
    filled.reserve(html.size() * 2);
    for (qsizetype at = 0; at < html.size();) {
        const qsizetype open = html.indexOf(QLatin1String("{{"), at);
        if (open < 0) {
            filled += QStringView(html).sliced(at);
            break;
        }
        filled += QStringView(html).sliced(at, open - at);
        at = open;
        bool replaced = false;
        for (const auto& [name, value] : fields) {
            if (QStringView(html).sliced(at).startsWith(name)) {
                filled += value;
                at += name.size();
                replaced = true;
                break;
            }
        }
        if (!replaced)
            filled += html[at++];
    }
    return filled;
}

QString ExamplesJson() {
    QJsonArray list;
    for (const WebExample& example : kExamples)
        list.append(QJsonObject{{QStringLiteral("engine"), QString::fromUtf8(example.engine)},
                                {QStringLiteral("term"), QString::fromUtf8(example.term)},
                                {QStringLiteral("words"), QString::fromUtf8(example.words)}});
    return QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact));
}

} // namespace

std::span<const WebExample> WebExamples() {
    return kExamples;
}

QString HtmlEscaped(const QString& text) {
    QString escaped = text.toHtmlEscaped(); // & < > "
    escaped.replace(QLatin1Char('\''), QLatin1String("&#39;"));
    return escaped;
}

QByteArray WebPageHtml(const RequestTarget& page, const WebPageSettings& settings) {
    const WebExample& first = kExamples.front();
    const EngineProfile* found = FindEngine(page.engineGiven ? QStringView(page.engineName)
                                                             : QString::fromUtf8(first.engine));
    const EngineProfile& engine = found ? *found : Engines().front();
    const QString term = page.termGiven ? page.term : QString::fromUtf8(first.term);
    const QString words = page.wordsGiven ? page.words : QString::fromUtf8(first.words);

    const auto pictureOf = [](const EngineProfile& row, const QString& t, const QString& w) {
        return QStringLiteral("/%1.%2?term=%3&words=%4")
            .arg(row.key, FileTypeOf(DefaultFormat()).extensions.constFirst(), Encoded(t),
                 Encoded(w));
    };
    // "GET " target "&scale=3 HTTP/1.1": the longest request the page makes for its texts.
    const bool overLong =
        4 + pictureOf(engine, term, words).size() + 8 + 9 > settings.maxRequestLine;
    const EngineProfile* firstEngine = FindEngine(QString::fromUtf8(first.engine));
    const QString picture = overLong ? pictureOf(*firstEngine, QString::fromUtf8(first.term),
                                                 QString::fromUtf8(first.words))
                                     : pictureOf(engine, term, words);
    // Width descriptors: the browser takes the smallest that covers the pixels it shows, with or
    // without script.
    const QString srcset =
        QStringLiteral("%1 659w, %1&scale=2 1318w, %1&scale=3 1977w").arg(picture);
    const QString alt = QStringLiteral("%1搜索结果图片：搜索词“%2”，你要找的是不是“%3”")
                            .arg(engine.name, term, words);

    const QString shortTerm = PreviewText(term);
    const QString shortWords = PreviewText(words);
    const QString title =
        term.isEmpty() && words.isEmpty()
            ? QStringLiteral("你要找的是不是…… | Quillfen")
            : QStringLiteral("“%1”？你要找的是不是“%2” | Quillfen").arg(shortTerm, shortWords);
    const QString shareTitle = QStringLiteral("搜索“%1”，%2问：你要找的是不是“%3”？")
                                   .arg(shortTerm, engine.name, shortWords);
    const QString description =
        QStringLiteral("一张%1搜索结果图片：搜索词“%2”，你要找的是不是“%3”。打开就能改成你自己的。")
            .arg(engine.name, shortTerm, shortWords);

    // The tags that need the service's absolute address, when it is known.
    QString absolute;
    if (!settings.publicBase.isEmpty()) {
        const QString pageUrl =
            settings.publicBase + QStringLiteral("/?engine=%1&term=%2&words=%3")
                                      .arg(engine.key, Encoded(term), Encoded(words));
        const QString image = settings.publicBase + picture + QStringLiteral("&scale=2");
        absolute = QStringLiteral("<meta property=\"og:url\" content=\"%1\">\n"
                                  "<meta property=\"og:image\" content=\"%2\">\n"
                                  "<meta name=\"twitter:image\" content=\"%2\">\n")
                       .arg(HtmlEscaped(pageUrl), HtmlEscaped(image));
    }

    // One radio button per row of the engine table, named as in the window.
    QString engines;
    for (const EngineProfile& row : Engines())
        engines += QStringLiteral("<label><input type=\"radio\" name=\"engine\" value=\"%1\"%2> "
                                  "%3</label>\n")
                       .arg(HtmlEscaped(row.key),
                            row.code == engine.code ? QStringLiteral(" checked") : QString(),
                            HtmlEscaped(row.name));
    engines.chop(1);

    // The download choice: the formats the page offers, the default first, each by its first
    // extension and its label.
    QString formats;
    for (const PictureFileType* type : FileTypesDefaultFirst())
        if (type->webDownload)
            formats +=
                QStringLiteral("<option value=\"%1\">%2</option>\n")
                    .arg(HtmlEscaped(type->extensions.constFirst()), HtmlEscaped(type->label));
    formats.chop(1);

    const QString html = QString::fromUtf8(ReadResource(QStringLiteral(":/web/index.html")));
    const QList<QPair<QString, QString>> fields{
        {QStringLiteral("{{title}}"), HtmlEscaped(title)},
        {QStringLiteral("{{share-title}}"), HtmlEscaped(shareTitle)},
        {QStringLiteral("{{description}}"), HtmlEscaped(description)},
        {QStringLiteral("{{absolute}}"), absolute},
        {QStringLiteral("{{picture}}"), HtmlEscaped(picture)},
        {QStringLiteral("{{srcset}}"), HtmlEscaped(srcset)},
        {QStringLiteral("{{alt}}"), HtmlEscaped(alt)},
        {QStringLiteral("{{term}}"), HtmlEscaped(term)},
        {QStringLiteral("{{words}}"), HtmlEscaped(words)},
        {QStringLiteral("{{engines}}"), engines},
        {QStringLiteral("{{formats}}"), formats},
        {QStringLiteral("{{examples}}"), HtmlEscaped(ExamplesJson())},
        {QStringLiteral("{{max-request-line}}"), QString::number(settings.maxRequestLine)},
        // Said without script as well; the script says how many characters to remove.
        {QStringLiteral("{{note}}"),
         overLong ? QStringLiteral(">文字太长了，服务器收不下，请删掉一些字。")
         : settings.refusedAddress
             ? QStringLiteral(">这个地址太长了，服务器收不下，里面的字没能带过来。")
             : QStringLiteral(" hidden>")},
        {QStringLiteral("{{stale}}"),
         overLong || settings.refusedAddress ? QStringLiteral(" stale") : QString()},
        {QStringLiteral("{{refused}}"),
         settings.refusedAddress ? QStringLiteral(" data-refused=\"414\"") : QString()},
        {QStringLiteral("{{box-hint}}"),
         FitTerm(engine, term).fits ? QStringLiteral(" hidden") : QString()},
    };
    return Fill(html, fields).toUtf8();
}

namespace {

// The page's own files and their media types; each is also in serve/web/web.qrc.
const QList<QPair<QString, QByteArray>>& PageFiles() {
    static const QList<QPair<QString, QByteArray>> files{
        {QStringLiteral("page.css"), QByteArrayLiteral("text/css; charset=utf-8")},
        {QStringLiteral("page.js"), QByteArrayLiteral("text/javascript; charset=utf-8")},
        {QStringLiteral("favicon.png"), QByteArrayLiteral("image/png")},
    };
    return files;
}

} // namespace

bool WebPageFile(const QString& name, QByteArray* body, QByteArray* mediaType) {
    for (const auto& [file, type] : PageFiles()) {
        if (file != name)
            continue;
        *body = ReadResource(QStringLiteral(":/web/") + file);
        *mediaType = type;
        return !body->isEmpty();
    }
    return false;
}

bool IsWebPageFile(const QString& name) {
    return std::any_of(PageFiles().begin(), PageFiles().end(),
                       [&name](const auto& file) { return file.first == name; });
}

QByteArray WebPagePolicy() {
    return QByteArrayLiteral("default-src 'self'; img-src 'self' blob: data:; object-src 'none'; "
                             "base-uri 'none'; form-action 'self'; frame-ancestors 'none'");
}

} // namespace quillfen
