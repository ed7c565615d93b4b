#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace quillfen {

struct RequestHead;

// The service's own absolute address, for what leaves the page as a whole URL: the preview tags
// a chat reads (og:image) and the link a user shares. It ends up in HTML attributes, so every
// part of it is checked strictly; a value that is not plausible is not used at all.

// `--public-url`: "http://HOST[:PORT][/PATH]" or https, without user, query or fragment. The
// base without a trailing slash; false when the text is not such a URL.
bool ParsePublicUrl(const QString& text, QString* base);

// True for a Host value this service would be reached by: a DNS name (letters, digits, '-' and
// '.'), an IPv4 address or a bracketed IPv6 address, optionally ":PORT" (1 to 65535).
bool PlausibleHost(QByteArrayView host);

// The base URL ("scheme://host[:port][/path]", no trailing slash) of the request: the
// --public-url when it is set, else the request's Host over http. Only a connection from a
// trusted proxy has its X-Forwarded-Proto (http or https) and X-Forwarded-Host (the first of a
// list) believed. Empty when none of them gives a plausible host: then nothing absolute is said.
QString PublicBase(const RequestHead& head, const QString& publicUrl, bool fromTrustedProxy);

} // namespace quillfen
