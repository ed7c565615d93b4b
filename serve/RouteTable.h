#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <span>

#include "serve/RequestTarget.h"

namespace quillfen {

class Responder;
struct RequestHead;
struct Answer;
struct Route;

// The methods a route takes, as a set of bits.
enum RouteMethod : unsigned { kGet = 1U << 0, kHead = 1U << 1 };

// What answers a route: a member of the Responder, given the request, its decoded target and the
// route's own row (for the cache policy and the media type).
using RouteAnswer = Answer (Responder::*)(const RequestHead&, const RequestTarget&, const Route&);

// One HTTP route of quillfen-serve. The table in RouteTable.cpp is the one place that lists them:
// the target's decoding, the answer's dispatch, the Allow header, the 405 and 404 reasons and the
// paths of the OpenAPI document are made from it.
struct Route {
    // What the path is matched with.
    enum class Match {
        Exact,    // `path` itself
        PageFile, // "/NAME" for a file of the web page (WebPageFile)
        Picture,  // "/ENGINE.EXT", after every other row has failed to match
    };

    RequestTarget::Kind kind; // what DecodeRequestTarget makes of a matching target
    Match match;
    const char* path;         // the exact path, or the pattern the OpenAPI document shows
    bool query;               // its query is decoded: term, words, scale, engine
    unsigned methods;         // RouteMethod bits
    RouteAnswer answer;       // what answers it
    const char* cacheControl; // the Cache-Control of its successful answers (errors: no-store)
    const char* contentType;  // of its answers; null where the answer decides (format, file)
    const char* openApi;      // its GET operation in the OpenAPI document, or null: not there
};

// Every route, in the order the OpenAPI document lists them.
std::span<const Route> Routes();

// The route whose answers a target of that kind gets; null for NotFound and BadRequest.
const Route* RouteOfKind(RequestTarget::Kind kind);

// The row a decoded path matches by Match::Exact or Match::PageFile; null when none does (the
// path may still be a picture's).
const Route* MatchRoute(const QString& path);

// The bit of a request method, or 0 for a method no route takes.
unsigned MethodBit(const QByteArray& method);

// The methods as an Allow header writes them: "GET, HEAD".
QByteArray AllowHeader(unsigned methods);

// The methods of every route together: what a target that is no route's is allowed.
unsigned AnyRouteMethods();

// The methods' names, in the Allow header's order.
QStringList MethodNames(unsigned methods);

// The paths of the routes the OpenAPI document describes, in its order: the addresses a 404
// offers.
QStringList DescribedPaths();

} // namespace quillfen
