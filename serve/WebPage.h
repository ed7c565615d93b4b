#pragma once

#include <QByteArray>
#include <QString>

namespace quillfen {

struct RequestTarget;

// The web page at GET /, which works like the window: the engine, the two texts and the strip,
// live on every edit (its script, page.js), and a form that makes the picture without script.
// Its HTML, style and script are compiled into the program (serve/web/).

// The page filled in for the strip its query names (`engine`, `term`, `words`): the fields hold
// the texts and the picture is that strip's own URL. A text the query leaves out is the window's
// first text; an engine it does not know is Baidu. Every text goes into the HTML escaped, so no
// query adds markup or script to the page.
QByteArray WebPageHtml(const RequestTarget& page);

// One of the page's own files ("page.css", "page.js", "favicon.png"): its bytes and media type;
// false when there is no such file.
bool WebPageFile(const QString& name, QByteArray* body, QByteArray* mediaType);

// The Content-Security-Policy of the page and its files: everything from the page's own origin
// only (images also from blob: and data:), no inline script or style, no framing.
QByteArray WebPagePolicy();

// The text as HTML character data or attribute value: & < > " ' escaped.
QString HtmlEscaped(const QString& text);

} // namespace quillfen
