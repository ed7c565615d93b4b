#include "serve/WebPage.h"

#include <QFile>
#include <QUrl>

#include "serve/RequestTarget.h"
#include "strip/EngineTable.h"

namespace quillfen {
namespace {

// The window's first texts: a page opened without a query shows the window's first strip.
const QString kFirstTerm = QStringLiteral("lorvane");
const QString kFirstWords = QStringLiteral("Tamsel Ravik");

QByteArray ReadResource(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString Encoded(const QString& text) {
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

} // namespace

QString HtmlEscaped(const QString& text) {
    QString escaped = text.toHtmlEscaped(); // & < > "
    escaped.replace(QLatin1Char('\''), QLatin1String("&#39;"));
    return escaped;
}

QByteArray WebPageHtml(const RequestTarget& page) {
    const EngineProfile* found = page.engineGiven ? FindEngine(page.engineName) : nullptr;
    const EngineProfile& engine = found ? *found : EngineRow(EngineBaidu);
    const QString term = page.termGiven ? page.term : kFirstTerm;
    const QString words = page.wordsGiven ? page.words : kFirstWords;

    const QString picture =
        QStringLiteral("/%1.png?term=%2&words=%3").arg(engine.key, Encoded(term), Encoded(words));
    // The browser takes the one its screen's pixel ratio asks for, with or without script.
    const QString picture2x = picture + QStringLiteral("&scale=2");
    const QString picture3x = picture + QStringLiteral("&scale=3");
    const QString alt = QStringLiteral("%1搜索结果图片：搜索词“%2”，你要找的是不是“%3”")
                            .arg(engine.name, term, words);
    QString html = QString::fromUtf8(ReadResource(QStringLiteral(":/web/index.html")));
    // One radio button per row of the engine table, named as in the window.
    QString engines;
    for (const EngineProfile& row : Engines())
        engines += QStringLiteral("<label><input type=\"radio\" name=\"engine\" value=\"%1\"%2> "
                                  "%3</label>\n")
                       .arg(HtmlEscaped(row.key),
                            row.code == engine.code ? QStringLiteral(" checked") : QString(),
                            HtmlEscaped(row.name));
    engines.chop(1);
    // Filled in one pass, so that a text that looks like a placeholder stays a text.
    const QList<QPair<QString, QString>> fields{
        {QStringLiteral("{{picture}}"), HtmlEscaped(picture)},
        {QStringLiteral("{{picture-2x}}"), HtmlEscaped(picture2x)},
        {QStringLiteral("{{picture-3x}}"), HtmlEscaped(picture3x)},
        {QStringLiteral("{{alt}}"), HtmlEscaped(alt)},
        {QStringLiteral("{{term}}"), HtmlEscaped(term)},
        {QStringLiteral("{{words}}"), HtmlEscaped(words)},
        {QStringLiteral("{{engines}}"), engines},
    };
    QString filled;
    filled.reserve(html.size() + term.size() * 3 + words.size() * 3 + 256);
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
    return filled.toUtf8();
}

bool WebPageFile(const QString& name, QByteArray* body, QByteArray* mediaType) {
    static const QList<QPair<QString, QByteArray>> files{
        {QStringLiteral("page.css"), QByteArrayLiteral("text/css; charset=utf-8")},
        {QStringLiteral("page.js"), QByteArrayLiteral("text/javascript; charset=utf-8")},
        {QStringLiteral("favicon.png"), QByteArrayLiteral("image/png")},
    };
    for (const auto& [file, type] : files) {
        if (file != name)
            continue;
        *body = ReadResource(QStringLiteral(":/web/") + file);
        *mediaType = type;
        return !body->isEmpty();
    }
    return false;
}

QByteArray WebPagePolicy() {
    return QByteArrayLiteral("default-src 'self'; img-src 'self' blob: data:; object-src 'none'; "
                             "base-uri 'none'; form-action 'self'; frame-ancestors 'none'");
}

} // namespace quillfen
