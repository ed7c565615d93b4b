/*
 * Turns a parsed request head into a complete answer, without touching the connection itself.
 * Respond decodes the target, checks the method and the absence of a body, then calls the handler
 * that the route table names for the target's kind. Refuse serves requests turned away earlier,
 * when perhaps only the start of the target was read. Failures from either path go through Error,
 * which picks JSON, a picture or plain text by the path and the Accept header. Handlers add their
 * validators and cache headers before they test If-None-Match, so that a 304 carries them as well.
 */
#include "serve/Responder.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <new>

#include "core/RoutineError.h"
#include "export/PictureFile.h"
#include "export/RenderService.h"
#include "serve/CompressedAssets.h"
#include "serve/ErrorPicture.h"
#include "serve/Metrics.h"
#include "serve/OpenApi.h"
#include "serve/PublicUrl.h"
#include "serve/RequestTarget.h"
#include "serve/RouteTable.h"
#include "serve/ServeMessages.h"
#include "serve/WebPage.h"
#include "strip/TermFit.h"

namespace quillfen {

namespace {

// The format's name in the ETag: its media type's subtype.
QByteArray FormatName(PictureFormat format) {
    // "image/png" gives "png".
    const QByteArray& type = FileTypeOf(format).mediaType;
    return type.mid(type.indexOf('/') + 1);
}

// The q-value an Accept value gives a media type: its most specific matching range's.
double Quality(const QByteArray& accept, const QByteArray& type) {
    const QByteArray major = type.left(type.indexOf('/'));
    int bestSpecificity = -1;
    double quality = 0;
    for (const QByteArray& item : accept.split(',')) {
        const QList<QByteArray> parts = item.split(';');
        const QByteArray range = parts.first().trimmed().toLower();
        int specificity = -1;
        if (range == type)
            specificity = 2;
        else if (range == major + "/*")
            specificity = 1;
        else if (range == "*/*")
            specificity = 0;
        if (specificity < bestSpecificity || specificity < 0)
            continue;
        double q = 1;
        for (qsizetype i = 1; i < parts.size(); ++i) {
            const QByteArray parameter = parts[i].trimmed();
            if (parameter.startsWith("q=") || parameter.startsWith("Q=")) {
                bool ok = false;
                // A q that is not a number counts as 0, which makes the range unacceptable instead
                // of fully preferred.
                q = parameter.mid(2).toDouble(&ok);
                if (!ok)
                    q = 0;
            }
        }
        // Strictly greater, so of two equally specific ranges the first one counts.
        if (specificity > bestSpecificity) {
            bestSpecificity = specificity;
            quality = q;
        }
    }
    return quality;
}

void AddHeader(Answer* answer, const char* name, const QByteArray& value) {
    answer->headers.append({QByteArray(name), value});
}

// The web page's own origin only, and its files taken for what their type says.
void AddPagePolicy(Answer* answer) {
    AddHeader(answer, "Content-Security-Policy", WebPagePolicy());
    AddHeader(answer, "X-Content-Type-Options", "nosniff");
    AddHeader(answer, "Referrer-Policy", "no-referrer");
}

// Builds the answer that the handlers with a ready body share. For HEAD the body is filled in all
// the same and only marked as not to be sent.
Answer Document(const QByteArray& method, const QByteArray& type, const QByteArray& body,
                const QByteArray& cacheControl) {
    Answer answer;
    answer.contentType = type;
    answer.body = body;
    answer.bodySent = method != "HEAD";
    AddHeader(&answer, "Cache-Control", cacheControl);
    return answer;
}

// A 304 for an answer whose tag the client has: its headers, without a body or its length.
Answer NotModified(Answer answer) {
    // The headers already in the answer stay, so callers must add ETag, Cache-Control and Vary
    // before calling this, and leave Content-Encoding until after.
    answer.status = 304;
    answer.contentType.clear();
    answer.body.clear();
    answer.bodySent = false;
    answer.contentLength = false;
    return answer;
}

} // namespace

Responder::Responder(RenderService& service, Metrics& metrics, const ServeOptions& options)
    : service_(service), metrics_(metrics), publicUrl_(options.publicUrl),
      maxRequestLine_(options.maxRequestLine) {}

QByteArray MediaType(PictureFormat format) {
    return FileTypeOf(format).mediaType;
}

QByteArray PictureETag(const EngineProfile& engine, const QString& term, const QString& words,
                       PictureFormat format, int scale) {
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // Each part with its length first, so that no two requests hash the same bytes.
    const auto part = [&hash](const QByteArray& bytes) {
        // The texts "ab" and "c" hash as "2:ab1:c", but "a" and "bc" as "1:a2:bc".
        hash.addData(QByteArray::number(bytes.size()) + ':');
        hash.addData(bytes);
    };
    // The version is part of the tag, so a release that draws differently does not confirm
    // pictures cached from an earlier one.
    part(QByteArrayLiteral("quillfen " QUILLFEN_VERSION));
    part(engine.key.toUtf8());
    part(term.toUtf8());
    part(words.toUtf8());
    part(FormatName(format));
    // Scale 1 adds no part, so its tag equals one made from the other parts alone; scale 2 adds
    // "7:scale 2".
    if (scale != 1)
        part(QByteArrayLiteral("scale ") + QByteArray::number(scale));
    // The first 32 hex digits are 128 bits of the hash. The quotes belong to the tag, and
    // ETagMatches compares them too.
    return '"' + hash.result().toHex().left(32) + '"';
}

// Weak comparison, as HTTP asks for If-None-Match: W/"abc" matches "abc". A "*" matches whatever
// the tag is.
bool ETagMatches(const QByteArray& ifNoneMatch, const QByteArray& etag) {
    for (QByteArray tag : ifNoneMatch.split(',')) {
        tag = tag.trimmed();
        if (tag == "*")
            return true;
        if (tag.startsWith("W/"))
            tag = tag.mid(2);
        if (tag == etag)
            return true;
    }
    return false;
}

bool PrefersJson(const QByteArray& accept, const QByteArray& pictureType) {
    if (accept.trimmed().isEmpty())
        return false;
    return Quality(accept, "application/json") > Quality(accept, pictureType);
}

// Tries JSON first, then a picture for a picture path, and falls back to plain text whenever the
// body is still empty. The reason is also kept in the answer itself, apart from the body.
Answer Responder::Error(int status, const QString& reason, const QByteArray& method,
                        bool picturePath, PictureFormat format, const QByteArray& accept) {
    Answer answer;
    answer.status = status;
    answer.reason = reason;
    answer.bodySent = method != "HEAD";
    const QByteArray pictureType = MediaType(format);
    // Away from picture paths the alternative to JSON is plain text, so that is the type JSON has
    // to beat.
    if (PrefersJson(accept, picturePath ? pictureType : QByteArray("text/plain"))) {
        answer.contentType = "application/json";
        answer.body = QJsonDocument(QJsonObject{{QStringLiteral("error"), reason}})
                          .toJson(QJsonDocument::Compact) +
                      '\n';
    } else if (picturePath) {
        // Drawing the error needs memory too. If that runs out, the much smaller text answer below
        // is sent instead of letting the exception escape.
        try {
            answer.body = EncodePicture(DrawErrorPicture(status, reason), format);
        } catch (const std::bad_alloc&) {
            answer.body.clear();
        }
        answer.contentType = pictureType;
    }
    // Reached for a path that is no picture, after a failed allocation, or when encoding gave no
    // bytes; in the last two cases it also replaces the picture's content type.
    if (answer.body.isEmpty()) {
        answer.contentType = "text/plain; charset=utf-8";
        answer.body =
            (QString::number(status) + QLatin1Char(' ') + ServeMessages::StatusTitle(status) +
             QStringLiteral("：") + reason + QLatin1Char('\n'))
                .toUtf8();
    }
    AddHeader(&answer, "Cache-Control", "no-store");
    // The same address can answer an error as JSON or not, depending on Accept.
    AddHeader(&answer, "Vary", "Accept");
    return answer;
}

// Answers a request that never reaches Respond. `start` is the target as far as it came, and
// `wholeTarget` says whether it is complete. The connection is closed in every case, since the
// rest of the request may still be unread.
Answer Responder::Refuse(int status, const QString& reason, const QByteArray& method,
                         const QByteArray& start, const QByteArray& accept, bool wholeTarget) {
    // The path as far as it was read: "/NAME.EXT" up to the query, if that much came.
    bool picturePath = false;
    PictureFormat format = PictureFormat::Png;
    qsizetype end = 0;
    // For "/x.png?term=a" this stops at 6, leaving "/x.png". A target without any of these
    // characters is taken up to its end.
    while (end < start.size() && !QByteArrayView("? \r\n").contains(start[end]))
        ++end;
    if (end > 0) {
        // A path cut in the middle may decode badly, for example after "%E" with its second digit
        // gone. It then does not count as a picture path, and the error is not drawn.
        const RequestTarget path = DecodeRequestTarget(start.left(end));
        picturePath = path.picturePath;
        if (path.formatKnown)
            format = path.format;
    }
    // An address too long for the home page is answered with the page itself, still with status
    // 414, so that a person sees the form and the reason instead of a bare line of text. Clients
    // that prefer JSON to HTML get the ordinary error below.
    if (status == 414 && (method == "GET" || method == "HEAD") && start.left(end) == "/" &&
        !PrefersJson(accept, "text/html")) {
        // Texts only from a whole target: a cut one would show a part as if it were all.
        RequestTarget page = wholeTarget ? DecodeRequestTarget(start) : RequestTarget();
        // A whole target may still be a bad request, for instance through a broken percent escape
        // in its query. Texts decoded before the break are dropped, and the page is shown without
        // any.
        if (page.kind != RequestTarget::Kind::Home)
            page = RequestTarget();
        page.kind = RequestTarget::Kind::Home;
        // No public base is passed, as Refuse has no request head to take a Host from.
        WebPageSettings settings{QString(), maxRequestLine_};
        settings.refusedAddress = true;
        Answer answer =
            Document(method, "text/html; charset=utf-8", WebPageHtml(page, settings), "no-store");
        AddPagePolicy(&answer);
        answer.status = status;
        answer.reason = reason;
        answer.close = true;
        return answer;
    }
    Answer answer = Error(status, reason, method, picturePath, format, accept);
    answer.close = true;
    // A 503 here is about load, so the client is told to try again after one second.
    if (status == 503)
        AddHeader(&answer, "Retry-After", "1");
    return answer;
}

// The checks run from method to body to path. A POST that carries a body is therefore answered 405
// when the route does not take POST, not 413, and an unsupported method on an unknown path gets
// 405 before 404.
Answer Responder::Respond(const RequestHead& head) {
    const RequestTarget target = DecodeRequestTarget(head.target);
    const PictureFormat errorFormat = target.formatKnown ? target.format : PictureFormat::Png;
    const Route* route = RouteOfKind(target.kind);
    // Without a route of its own, a target is held to the methods that the table's routes accept
    // taken together.
    const unsigned allowed = route ? route->methods : AnyRouteMethods();
    if (!(MethodBit(head.method) & allowed))
        return NotAllowed(head, target, allowed);
    // The body is not read, so the connection has to close: its bytes would otherwise be taken for
    // the next request.
    if (head.hasBody) {
        Answer answer = Error(413, ServeMessages::BodyNotAccepted(), head.method,
                              target.picturePath, errorFormat, head.accept);
        answer.close = true;
        return answer;
    }
    if (!route)
        return Error(target.kind == RequestTarget::Kind::BadRequest ? 400 : 404, target.reason,
                     head.method, target.picturePath, errorFormat, head.accept);
    // The table holds pointers to member functions, so a new route needs a handler with this same
    // signature.
    return (this->*route->answer)(head, target, *route);
}

Answer Responder::NotAllowed(const RequestHead& head, const RequestTarget& target,
                             unsigned allowed) {
    Answer answer = Error(405, ServeMessages::MethodNotAllowed(MethodNames(allowed)), head.method,
                          target.picturePath,
                          target.formatKnown ? target.format : PictureFormat::Png, head.accept);
    AddHeader(&answer, "Allow", AllowHeader(allowed));
    // A body it may have had is left unread: the connection ends.
    answer.close = head.hasBody;
    return answer;
}

Answer Responder::AnswerHome(const RequestHead& head, const RequestTarget& target,
                             const Route& route) {
    const WebPageSettings settings{PublicBase(head, publicUrl_, head.fromTrustedProxy),
                                   maxRequestLine_};
    Answer page =
        Document(head.method, route.contentType, WebPageHtml(target, settings), route.cacheControl);
    AddPagePolicy(&page);
    // The absolute URLs in it come from the Host a client sent, unless --public-url fixes them.
    if (publicUrl_.isEmpty())
        AddHeader(&page, "Vary", "Host");
    return page;
}

Answer Responder::AnswerPageFile(const RequestHead& head, const RequestTarget& target,
                                 const Route& route) {
    QByteArray body;
    QByteArray type;
    if (!WebPageFile(target.pageFile, &body, &type))
        return Error(404, ServeMessages::UnknownPath(DescribedPaths()), head.method, false,
                     PictureFormat::Png, head.accept);
    const QByteArray compressed = CompressedPageFile(target.pageFile);
    // Compression is used only if a compressed copy exists and the client accepts it.
    const bool gzip = !compressed.isEmpty() && AcceptsGzip(head.acceptEncoding);
    // The two encodings are different bytes under one address, so the tag depends on `gzip` as
    // well as on the uncompressed body.
    const QByteArray etag = PageFileETag(body, gzip);
    Answer file = Document(head.method, type, gzip ? compressed : body, route.cacheControl);
    AddPagePolicy(&file);
    AddHeader(&file, "ETag", etag);
    // Set for the uncompressed form too: a cache must not hand either form to a client that asked
    // for the other.
    if (!compressed.isEmpty())
        AddHeader(&file, "Vary", "Accept-Encoding");
    // Content-Encoding is added after this test because a 304 has no body to describe.
    if (!head.ifNoneMatch.isEmpty() && ETagMatches(head.ifNoneMatch, etag))
        return NotModified(std::move(file));
    if (gzip)
        AddHeader(&file, "Content-Encoding", "gzip");
    return file;
}

Answer Responder::AnswerTermFit(const RequestHead& head, const RequestTarget& target,
                                const Route& route) {
    // The name is looked up as typed. The query may leave it out; the name is then empty, and it
    // is the lookup that decides.
    const EngineProfile* engine = FindEngine(target.engineName);
    if (!engine)
        return Error(404, ServeMessages::UnknownEngine(target.engineName), head.method, false,
                     target.formatKnown ? target.format : PictureFormat::Png, head.accept);
    const TermFit fit = FitTerm(*engine, target.term);
    // "length" counts UTF-16 code units, as QString does, so a character outside the basic plane,
    // such as most emoji, counts as 2.
    const QByteArray body =
        QJsonDocument(QJsonObject{{QStringLiteral("fits"), fit.fits},
                                  {QStringLiteral("shown"), qint64(fit.shown)},
                                  {QStringLiteral("length"), qint64(target.term.size())}})
            .toJson(QJsonDocument::Compact) +
        '\n';
    return Document(head.method, route.contentType, body, route.cacheControl);
}

Answer Responder::AnswerHealth(const RequestHead& head, const RequestTarget&, const Route& route) {
    return Document(head.method, route.contentType, "ok\n", route.cacheControl);
}

Answer Responder::AnswerMetrics(const RequestHead& head, const RequestTarget&, const Route& route) {
    return Document(head.method, route.contentType, metrics_.Exposition(), route.cacheControl);
}

Answer Responder::AnswerOpenApi(const RequestHead& head, const RequestTarget&, const Route& route) {
    return Document(head.method, route.contentType, OpenApiJson(), route.cacheControl);
}

Answer Responder::AnswerPicture(const RequestHead& head, const RequestTarget& target,
                                const Route& route) {
    // The tag comes from the request alone, before anything is drawn. The engine is not null here,
    // because DecodeRequestTarget sets Kind::Picture only after finding one.
    const QByteArray etag =
        PictureETag(*target.engine, target.term, target.words, target.format, target.scale);
    Answer answer;
    answer.contentType = MediaType(target.format);
    AddHeader(&answer, "ETag", etag);
    AddHeader(&answer, "Cache-Control", route.cacheControl);
    // A match costs no rendering and leaves no entry in the render-time histogram.
    if (!head.ifNoneMatch.isEmpty() && ETagMatches(head.ifNoneMatch, etag))
        return NotModified(std::move(answer));
    return Render(head, target, std::move(answer));
}

// The picture drawn into the answer, timed for the metrics.
Answer Responder::Render(const RequestHead& head, const RequestTarget& target, Answer answer) {
    QString error;
    QElapsedTimer timer;
    timer.start();
    // Stays false when Render throws, so exceptions and an ordinary failure take the same way out
    // below.
    bool made = false;
    try {
        made = service_.Render({target.engine, TextFromUnicode(target.term),
                                TextFromUnicode(target.words), target.format, target.scale},
                               &answer.body, &error);
    } catch (const RoutineError& failure) {
        error = failure.Message();
    } catch (const std::bad_alloc&) {
        error = RoutineError::FailedAllocation(0).Message();
    }
    // Failed renders are timed as well. Nanoseconds become whole microseconds: 1234567 ns is
    // observed as 1234.
    metrics_.ObserveRender(timer.nsecsElapsed() / 1000);
    // The prepared answer is dropped together with its ETag and cache headers. Error builds a new
    // one with no-store, so a failure is not cached under the picture's tag.
    if (!made)
        return Error(500, error, head.method, true, target.format, head.accept);
    // HEAD draws the picture in full and merely holds back the bytes.
    answer.bodySent = head.method != "HEAD";
    return answer;
}

} // namespace quillfen
