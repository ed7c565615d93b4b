#pragma once

#include <QByteArray>
#include <QString>

namespace quillfen {

// The web page's text files (page.css, page.js) also as gzip, compressed at build time: a phone
// on a slow link gets a third of the bytes, and the server does no compressing of its own.

// True when an Accept-Encoding value takes gzip: "gzip" (or "x-gzip", or "*" when gzip is not
// named) with a q-value above 0.
bool AcceptsGzip(const QByteArray& acceptEncoding);

// The gzip bytes of one of the page's text files, or empty when it has none (favicon.png).
QByteArray CompressedPageFile(const QString& name);

// The strong ETag (quotes included) of a page file's bytes; the gzip form of the same file has
// "-gzip" before the closing quote, since a tag names the bytes sent.
QByteArray PageFileETag(const QByteArray& body, bool gzip);

} // namespace quillfen
