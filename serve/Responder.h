#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include "core/Text.h"
#include "export/PictureFile.h"
#include "serve/ServeOptions.h"
#include "strip/EngineTable.h"

namespace quillfen {

class Metrics;
class RenderService;
struct RequestTarget;
struct Route;

// What the HTTP layer read of a request: the fields that decide the answer.
struct RequestHead {
    QByteArray method;
    QByteArray target; // as sent, "/path?query"
    QByteArray accept;
    QByteArray ifNoneMatch;
    QByteArray acceptEncoding;
    QByteArray host;           // the Host field, as sent
    QByteArray forwardedProto; // X-Forwarded-Proto and -Host: believed from a trusted proxy only
    QByteArray forwardedHost;
    bool fromTrustedProxy = false; // the peer is one of --trust-proxy
    bool hasBody = false;          // a Content-Length above 0 or a chunked body
};

// An answer, ready for the HTTP layer to send.
struct Answer {
    int status = 200;
    QByteArray contentType;
    ByteString body;                              // what a GET gets: its size is the Content-Length
    bool bodySent = true;                         // false for HEAD and 304: the headers alone
    bool contentLength = true;                    // false for 304: no Content-Length either
    QList<QPair<QByteArray, QByteArray>> headers; // besides Content-Type and Content-Length
    bool close = false;                           // the connection ends after it
    QString reason; // an error's reason, for the log; empty on success
};

// Decides every answer of the service from a request's head alone: no state is kept between
// requests, so any number of copies behind any balancer answer the same. The picture comes from
// the render service; its strong ETag is known before drawing, so a revalidation draws nothing.
// Errors are pictures of the strip's size where the path asked for a picture, JSON where Accept
// prefers application/json, and plain text otherwise; they carry the status that says what
// went wrong. A render service failure (no memory) answers 500 and the service goes on.
class Responder {
public:
    // The options give the page its public URL (--public-url) and the request-line limit.
    Responder(RenderService& service, Metrics& metrics, const ServeOptions& options = {});

    // Refuses what no route takes (a method, a body, an unknown or malformed target); every other
    // request is answered by its route's member below, chosen in serve/RouteTable.cpp.
    Answer Respond(const RequestHead& head);

    // The answer to a request the HTTP layer refused before it was whole (414, 431, 400, 503).
    // `start` is what was read of the request line, to tell whether it asked for a picture;
    // `wholeTarget` when it is the whole target. A page address past the request-line limit is
    // answered with the page (status 414 all the same), holding its texts when the target came
    // whole, so that a reload of such an address still shows the page and says what is too long.
    Answer Refuse(int status, const QString& reason, const QByteArray& method,
                  const QByteArray& start, const QByteArray& accept, bool wholeTarget = false);

    // The answers of the routes, one per row of the route table: each takes a request its route
    // matched, with a method the route allows and no body. HEAD gets the headers of GET alone.
    // The page at "/" with the strip its query names.
    Answer AnswerHome(const RequestHead& head, const RequestTarget& target, const Route& route);
    // One of the page's files: gzip when the client takes it and the file has that form, with a
    // tag per form, so a revalidation is a 304.
    Answer AnswerPageFile(const RequestHead& head, const RequestTarget& target, const Route& route);
    // Whether the term fits the engine's search box, as JSON; 404 for an unknown engine.
    Answer AnswerTermFit(const RequestHead& head, const RequestTarget& target, const Route& route);
    Answer AnswerHealth(const RequestHead& head, const RequestTarget& target, const Route& route);
    Answer AnswerMetrics(const RequestHead& head, const RequestTarget& target, const Route& route);
    Answer AnswerOpenApi(const RequestHead& head, const RequestTarget& target, const Route& route);
    // The picture, or a 304 when If-None-Match names its tag (nothing is drawn then); 500 when
    // the render service fails.
    Answer AnswerPicture(const RequestHead& head, const RequestTarget& target, const Route& route);

private:
    Answer Render(const RequestHead& head, const RequestTarget& target, Answer answer);
    Answer NotAllowed(const RequestHead& head, const RequestTarget& target, unsigned allowed);
    Answer Error(int status, const QString& reason, const QByteArray& method, bool picturePath,
                 PictureFormat format, const QByteArray& accept);

    RenderService& service_;
    Metrics& metrics_;
    QString publicUrl_;
    int maxRequestLine_;
};

// The strong ETag of a picture (quotes included): a hash of the program's version, the engine,
// both texts and the format, so that the same URL has the same tag in every copy and a new
// version revalidates.
// The scale is part of it above 1; a picture at 1x keeps the tag it had before there were scales.
QByteArray PictureETag(const EngineProfile& engine, const QString& term, const QString& words,
                       PictureFormat format, int scale = 1);

// True when an If-None-Match value names the tag ("*" or the tag in its list, compared weakly).
bool ETagMatches(const QByteArray& ifNoneMatch, const QByteArray& etag);

// True when an Accept value prefers application/json to the picture's media type (by q-value;
// a tie goes to the picture).
bool PrefersJson(const QByteArray& accept, const QByteArray& pictureType);

// The media type of a format, from its row of the format table.
QByteArray MediaType(PictureFormat format);

} // namespace quillfen
