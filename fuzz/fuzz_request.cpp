// The request target's decoding and what the server writes of it. Input: the bytes of a target
// as a client may send it ("/path?query", or anything else).

#include <QByteArray>
#include <QUrl>

#include "FuzzSupport.h"
#include "serve/AccessLog.h"
#include "serve/CompressedAssets.h"
#include "serve/PublicUrl.h"
#include "serve/RequestTarget.h"
#include "serve/Responder.h"

using namespace quillfen;

namespace {

void CheckLogLine(const QByteArray& target) {
    const QByteArray line = AccessLogLine("2001:db8::1", "GET", target, 200, 1, 1);
    for (const char c : line)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7f)
            fuzz::Fail("the access log line holds a byte outside printable ASCII");
    // The client's address is at most 64 bytes, the path is cut to 256 bytes, each name to 80 and
    // each value to 80 characters of at most four bytes; a byte is at most "%XX".
    const qsizetype pairs = target.count('&') + 1;
    if (line.size() > 65 + 64 + 256 * 3 + pairs * (80 * 3 + 1 + 80 * 4 * 3 + 4))
        fuzz::Fail("the access log line is not cut");
}

void CheckDecoding(const QByteArray& target) {
    const RequestTarget decoded = DecodeRequestTarget(target);
    switch (decoded.kind) {
    case RequestTarget::Kind::Picture: {
        if (!decoded.engine || !decoded.formatKnown || !decoded.picturePath)
            fuzz::Fail("a picture without its engine or format");
        // The texts, encoded again, decode to themselves.
        const QByteArray again = '/' + decoded.engine->key.toUtf8() +
                                 ".png?term=" + QUrl::toPercentEncoding(decoded.term) +
                                 "&words=" + QUrl::toPercentEncoding(decoded.words);
        const RequestTarget round = DecodeRequestTarget(again);
        if (round.kind != RequestTarget::Kind::Picture || round.term != decoded.term ||
            round.words != decoded.words || round.engine != decoded.engine)
            fuzz::Fail("decoded texts do not survive encoding again");
        // The same request, the same tag.
        if (PictureETag(*decoded.engine, decoded.term, decoded.words, decoded.format) !=
            PictureETag(*round.engine, round.term, round.words, decoded.format))
            fuzz::Fail("the ETag is not a function of the request");
        break;
    }
    case RequestTarget::Kind::NotFound:
    case RequestTarget::Kind::BadRequest:
        if (decoded.reason.isEmpty())
            fuzz::Fail("an error without its reason");
        break;
    default:
        break;
    }
    // A Host taken for plausible goes into the page's attributes: nothing but a host's own
    // characters may pass.
    if (PlausibleHost(target))
        for (const char c : target)
            if (!QByteArrayView(
                     "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-:[]")
                     .contains(c))
                fuzz::Fail("a plausible host holds a character no host has");
    (void)AcceptsGzip(target);
    (void)PrefersJson(target, "image/png");
    (void)ETagMatches(target, "\"0123456789abcdef0123456789abcdef\"");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 64 * 1024)
        return 0;
    const QByteArray target(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    CheckDecoding(target);
    CheckLogLine(target);
    return 0;
}
