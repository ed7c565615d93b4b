#include "serve/PublicUrl.h"

#include <QUrl>

#include "serve/Responder.h"

namespace quillfen {

namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

bool IsNameCharacter(char c) {
    return IsDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// A DNS name or an IPv4 address: labels of 1 to 63 name characters, joined by single dots,
// neither starting nor ending with '-'.
bool PlausibleName(QByteArrayView name) {
    if (name.isEmpty() || name.size() > 253)
        return false;
    qsizetype label = 0;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char c = name[i];
        if (c == '.') {
            if (label == 0 || name[i - 1] == '-')
                return false;
            label = 0;
        } else if (IsNameCharacter(c)) {
            if (label == 0 && c == '-')
                return false;
            if (++label > 63)
                return false;
        } else {
            return false;
        }
    }
    return label > 0 && name.back() != '-';
}

// Hex digits, ':' and '.' (an embedded IPv4 tail), as between the brackets of an IPv6 host.
bool PlausibleIpv6(QByteArrayView address) {
    if (address.size() < 2 || address.size() > 45)
        return false;
    for (const char c : address)
        if (!IsDigit(c) && !(c >= 'a' && c <= 'f') && !(c >= 'A' && c <= 'F') && c != ':' &&
            c != '.')
            return false;
    return address.contains(':');
}

bool PlausiblePort(QByteArrayView port) {
    if (port.isEmpty() || port.size() > 5)
        return false;
    int value = 0;
    for (const char c : port) {
        if (!IsDigit(c))
            return false;
        value = value * 10 + (c - '0');
    }
    return value >= 1 && value <= 65535;
}

// The first value of a comma-separated header field, trimmed.
QByteArray FirstValue(const QByteArray& field) {
    const qsizetype comma = field.indexOf(',');
    return (comma < 0 ? field : field.left(comma)).trimmed();
}

} // namespace

bool PlausibleHost(QByteArrayView host) {
    if (host.startsWith('[')) {
        const qsizetype close = host.indexOf(']');
        if (close < 0 || !PlausibleIpv6(host.sliced(1, close - 1)))
            return false;
        const QByteArrayView rest = host.sliced(close + 1);
        return rest.isEmpty() || (rest.startsWith(':') && PlausiblePort(rest.sliced(1)));
    }
    const qsizetype colon = host.indexOf(':');
    if (colon < 0)
        return PlausibleName(host);
    return PlausibleName(host.first(colon)) && PlausiblePort(host.sliced(colon + 1));
}

bool ParsePublicUrl(const QString& text, QString* base) {
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() ||
        (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https")))
        return false;
    if (!url.userInfo().isEmpty() || url.hasQuery() || url.hasFragment())
        return false;
    // The host as the URL spells it (IDNs in their ASCII form), checked as a Host header is.
    QByteArray host = QUrl::toAce(url.host());
    if (url.host().contains(QLatin1Char(':')))
        host = '[' + url.host().toLatin1() + ']';
    if (url.port() > 0)
        host += ':' + QByteArray::number(url.port());
    if (!PlausibleHost(host))
        return false;
    // A path prefix, when the service lives below one: unreserved characters and '/' only.
    QByteArray path = url.path(QUrl::FullyEncoded).toLatin1();
    while (path.endsWith('/'))
        path.chop(1);
    for (const char c : path)
        if (!IsNameCharacter(c) && !QByteArrayView("/._~%").contains(c))
            return false;
    *base = url.scheme() + QLatin1String("://") + QString::fromLatin1(host + path);
    return true;
}

QString PublicBase(const RequestHead& head, const QString& publicUrl, bool fromTrustedProxy) {
    if (!publicUrl.isEmpty())
        return publicUrl;
    QByteArray scheme = "http";
    QByteArray host = head.host.trimmed();
    if (fromTrustedProxy) {
        const QByteArray proto = FirstValue(head.forwardedProto).toLower();
        if (proto == "http" || proto == "https")
            scheme = proto;
        const QByteArray forwardedHost = FirstValue(head.forwardedHost);
        if (!forwardedHost.isEmpty())
            host = forwardedHost;
    }
    if (!PlausibleHost(host))
        return {};
    return QString::fromLatin1(scheme + "://" + host.toLower());
}

} // namespace quillfen
