#pragma once

#include <QByteArray>
#include <QString>
#include <span>

namespace quillfen {

struct RequestTarget;

// The web page at GET /, which works like the window: the engine, the two texts and the strip,
// live on every edit (its script, page.js), and a form that makes the picture without script.
// Its HTML, style and script are compiled into the program (serve/web/).

// What the page needs to know of the service that serves it.
struct WebPageSettings {
    // "scheme://host[:port][/path]" without a trailing slash (serve/PublicUrl.h), for the
    // absolute URLs of the preview tags; empty when the request gave no plausible host: those
    // tags are left out then.
    QString publicBase;
    // The server's --max-request-line: the page keeps its requests within it.
    int maxRequestLine = 8192;
    // The address was refused as past that limit: the page says so.
    bool refusedAddress = false;
};

// A ready joke the page offers (换一个例子); the first is the page's own first strip.
struct WebExample {
    const char* engine; // an engine key
    const char* term;   // UTF-8
    const char* words;  // UTF-8, split at half-width spaces
};
std::span<const WebExample> WebExamples();

// The page filled in for the strip its query names (`engine`, `term`, `words`): the fields hold
// the texts, the picture is that strip's own URL, and the title and the preview tags a chat
// reads (Open Graph, Twitter) name the texts, with the absolute URL of its 2x picture. A text
// the query leaves out is the first example's; so is the engine when the query names none, and
// an engine it does not know is the engine table's first. Texts whose picture would pass the
// request-line limit stay in the fields, and the picture is the first example's, for the page to
// dim while it says how much to remove. Every text goes into the HTML escaped, so no query adds
// markup or script.
QByteArray WebPageHtml(const RequestTarget& page, const WebPageSettings& settings = {});

// One of the page's own files ("page.css", "page.js", "favicon.png"): its bytes and media type;
// false when there is no such file.
bool WebPageFile(const QString& name, QByteArray* body, QByteArray* mediaType);

// Whether the name is one of the page's own files, without reading it.
bool IsWebPageFile(const QString& name);

// The Content-Security-Policy of the page and its files: everything from the page's own origin
// only (images also from blob: and data:), no inline script or style, no framing.
QByteArray WebPagePolicy();

// The text as HTML character data or attribute value: & < > " ' escaped.
QString HtmlEscaped(const QString& text);

} // namespace quillfen
