/*
 * Puts one request into one line of printable ASCII, its fields parted by single spaces and with
 * no line end. What the client sent is first cut and then escaped by AppendSafe, so a field can
 * grow to three times its cut length. The target is split at its first '?', then at each '&' and
 * each pair's first '=', and only the values are measured in characters, by CutAfterCharacters.
 */
#include "serve/AccessLog.h"

#include <algorithm>

namespace quillfen {

namespace {

constexpr qsizetype kValueCut = 80;

// A space is escaped too, as %20, or it would read as the end of a field. A '%' passes unchanged,
// so a target's own %E5 stays as sent, and a raw byte 0xE5 looks the same.
void AppendSafe(QByteArray* out, QByteArrayView bytes) {
    static const char hex[] = "0123456789ABCDEF";
    for (const char c : bytes) {
        const auto u = static_cast<unsigned char>(c);
        if (u > 0x20 && u < 0x7f) {
            out->append(c);
        } else {
            out->append('%');
            out->append(hex[u >> 4]);
            out->append(hex[u & 15]);
        }
    }
}

// How many bytes of a percent-encoded value hold its first `characters` characters: a %XX is
// one byte of the text, and a UTF-8 continuation byte does not start a character.
qsizetype CutAfterCharacters(QByteArrayView value, qsizetype characters) {
    qsizetype at = 0;
    qsizetype counted = 0;
    qsizetype bytes = 0;
    while (at < value.size()) {
        qsizetype unit = 1;
        auto byte = static_cast<unsigned char>(value[at]);
        if (byte == '%' && at + 2 < value.size()) {
            bool ok = false;
            // A failed parse gives 0, which counts as the start of a character, so a stray '%' is
            // one character of one byte.
            byte = static_cast<unsigned char>(value.sliced(at + 1, 2).toInt(&ok, 16));
            unit = ok ? 3 : 1;
        }
        // No character is longer than four bytes, whatever the bytes claim.
        if (((byte & 0xc0) != 0x80 && counted++ == characters) || bytes++ == characters * 4)
            break;
        // Whole units are skipped, so a cut never splits a %XX. Eighty times %E5%A4%B8 is 80
        // characters in 240 counted bytes, and all 720 bytes of the value are kept.
        at += unit;
    }
    return at;
}

} // namespace

QByteArray AccessLogLine(const QByteArray& client, const QByteArray& method,
                         const QByteArray& target, int status, int64_t bytes,
                         int64_t microseconds) {
    QByteArray line;
    line.reserve(256);
    AppendSafe(&line, client.isEmpty()
                          ? QByteArrayView("-")
                          : QByteArrayView(client).first(std::min<qsizetype>(client.size(), 64)));
    line += ' ';
    AppendSafe(&line, method.isEmpty()
                          ? QByteArrayView("-")
                          : QByteArrayView(method).first(std::min<qsizetype>(method.size(), 16)));
    line += ' ';
    if (target.isEmpty()) {
        line += '-';
    } else {
        const qsizetype question = target.indexOf('?');
        const QByteArrayView path =
            QByteArrayView(target).first(question < 0 ? target.size() : question);
        AppendSafe(&line, path.first(std::min<qsizetype>(path.size(), 256)));
        if (question >= 0) {
            line += '?';
            // Each name=value with its value cut.
            QByteArrayView rest = QByteArrayView(target).sliced(question + 1);
            bool first = true;
            while (!rest.isEmpty() || first) {
                const qsizetype amp = rest.indexOf('&');
                QByteArrayView pair = amp < 0 ? rest : rest.first(amp);
                // After a closing '&' the rest is empty and the loop ends, so "a=1&" is logged as
                // "a=1", while "a&&b" keeps both signs.
                rest = amp < 0 ? QByteArrayView() : rest.sliced(amp + 1);
                if (!first)
                    line += '&';
                first = false;
                const qsizetype equals = pair.indexOf('=');
                const QByteArrayView name = equals < 0 ? pair : pair.first(equals);
                // Names are cut by bytes as sent and, unlike values, get no "...".
                AppendSafe(&line, name.first(std::min<qsizetype>(name.size(), kValueCut)));
                if (equals >= 0) {
                    line += '=';
                    const QByteArrayView value = pair.sliced(equals + 1);
                    const qsizetype cut = CutAfterCharacters(value, kValueCut);
                    AppendSafe(&line, value.first(cut));
                    if (cut < value.size())
                        line += "...";
                }
                if (amp < 0)
                    break;
            }
        }
    }
    line += ' ' + QByteArray::number(status) + ' ' + QByteArray::number(bytes) + ' ' +
            QByteArray::number(microseconds) + "us";
    return line;
}

} // namespace quillfen
