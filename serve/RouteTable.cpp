#include "serve/RouteTable.h"

#include <algorithm>
#include <array>

#include "serve/Responder.h"
#include "serve/WebPage.h"

namespace quillfen {

namespace {

// The GET operations of the OpenAPI document, one per described route (serve/OpenApi.cpp puts
// them under their paths). Statuses that every request may meet are in components/responses.
constexpr char kHomeOperation[] = R"json({"summary": "网页",
              "responses": {"200": {"description": "网页", "content": {"text/html": {}}}}})json";

constexpr char kTermFitOperation[] =
    R"json({"summary": "搜索词是否放得进引擎的搜索框（按图片的字体测量）",
              "parameters": [
                {"name": "engine", "in": "query", "required": true,
                 "schema": {"type": "string", "enum": [@ENGINES@]}},
                {"name": "term", "in": "query", "required": false, "schema": {"type": "string"}}
              ],
              "responses": {
                "200": {"description": "fits：是否放得下；shown：框内显示的字符数（UTF-16）；length：全部字符数",
                        "content": {"application/json": {"schema": {"type": "object",
                          "properties": {"fits": {"type": "boolean"}, "shown": {"type": "integer"},
                                         "length": {"type": "integer"}}}}}},
                "404": {"$ref": "#/components/responses/Error"}
              }})json";

constexpr char kHealthOperation[] = R"json({"summary": "运行状态",
              "responses": {"200": {"description": "ok",
                                    "content": {"text/plain": {"schema": {"type": "string"}}}}}})json";

constexpr char kMetricsOperation[] = R"json({"summary": "Prometheus 文本格式的指标",
              "responses": {"200": {"description": "指标",
                                    "content": {"text/plain": {"schema": {"type": "string"}}}}}})json";

constexpr char kOpenApiOperation[] = R"json({"summary": "本说明",
              "responses": {"200": {"description": "OpenAPI 3",
                                    "content": {"application/json": {}}}}})json";

constexpr char kPictureOperation[] = R"json({
        "summary": "一张图片",
        "parameters": [
          {"name": "engine", "in": "path", "required": true,
           "description": "引擎的键或名称（不分大小写）",
           "schema": {"type": "string", "enum": [@ENGINES@]}},
          {"name": "format", "in": "path", "required": true,
           "schema": {"type": "string", "enum": [@EXTENSIONS@]}},
          {"name": "term", "in": "query", "required": false,
           "description": "搜索框里的词；UTF-8，+ 表示空格；缺少即为空",
           "schema": {"type": "string"}},
          {"name": "words", "in": "query", "required": false,
           "description": "提示后红色带下划线的建议词；缺少即为空",
           "schema": {"type": "string"}},
          {"name": "scale", "in": "query", "required": false,
           "description": "缩放倍数：2 或 3 得到 2 倍、3 倍大小且同样清晰的图片，供高分辨率屏幕使用",
           "schema": {"type": "integer", "enum": [1, 2, 3], "default": 1}},
          {"name": "If-None-Match", "in": "header", "required": false,
           "schema": {"type": "string"}}
        ],
        "responses": {
          "200": {
            "description": "图片",
            "headers": {
              "ETag": {"schema": {"type": "string"}},
              "Cache-Control": {"schema": {"type": "string",
                                           "example": "public, max-age=31536000, immutable"}}
            },
            "content": {
@PICTURE_TYPES@
            }
          },
          "304": {"description": "If-None-Match 与 ETag 相同：图片未变"},
          "400": {"$ref": "#/components/responses/Error"},
          "404": {"$ref": "#/components/responses/Error"},
          "405": {"$ref": "#/components/responses/Error"},
          "413": {"$ref": "#/components/responses/Error"},
          "414": {"$ref": "#/components/responses/Error"},
          "429": {"$ref": "#/components/responses/Error"},
          "431": {"$ref": "#/components/responses/Error"},
          "500": {"$ref": "#/components/responses/Error"},
          "503": {"$ref": "#/components/responses/Error"}
        }
      })json";

using Kind = RequestTarget::Kind;
using Match = Route::Match;
constexpr unsigned kGetHead = kGet | kHead;

// Adding a route touches, besides its row here:
//  1. serve/RequestTarget.h: a Kind for it (DecodeRequestTarget sets it from the row; a query
//     the route reads needs its field there and in DecodeQuery, RequestTarget.cpp).
//  2. serve/Responder.h and .cpp: the member that answers it, named for it (Responder::Answer…).
//  3. The OpenAPI operation above, when `openApi` is set; the path, the GET under it, the Allow
//     header, the 405 and 404 reasons follow from the row. Statuses it adds to every answer go
//     in serve/OpenApi.cpp's components.
//  4. serve/ServeMessages.cpp: a reason for each error of its own; HelpText() when a user (not
//     only an operator) calls it.
//  5. docs/man/quillfen-serve.1 and docs/man/zh_CN/quillfen-serve.1 ("Other paths", 其他地址),
//     and README.md where the service's paths are listed.
//  6. serve/web/page.js and index.html, when the page calls or links it; a new file of the page
//     is a row of WebPageFile (serve/WebPage.cpp) and of serve/web/web.qrc, not a row here.
//  7. Tests: its target's decoding in tests/serve/test_request_decoding.cpp (targets_data), its
//     answer in tests/serve/test_serve_http.cpp; test_route_table checks the OpenAPI document,
//     HEAD and the Allow header for every row already. A seed in fuzz/seeds/request/.
//  8. deploy/ and the bench scripts only when operators or load use it (as /healthz).
const std::array kRoutes{
    Route{Kind::Picture, Match::Picture, "/{engine}.{format}", true, kGetHead,
          &Responder::AnswerPicture, "public, max-age=31536000, immutable", nullptr,
          kPictureOperation},
    Route{Kind::TermFit, Match::Exact, "/term-fit", true, kGetHead, &Responder::AnswerTermFit,
          "public, max-age=3600", "application/json", kTermFitOperation},
    Route{Kind::Health, Match::Exact, "/healthz", false, kGetHead, &Responder::AnswerHealth,
          "no-store", "text/plain; charset=utf-8", kHealthOperation},
    Route{Kind::Metrics, Match::Exact, "/metrics", false, kGetHead, &Responder::AnswerMetrics,
          "no-store", "text/plain; version=0.0.4; charset=utf-8", kMetricsOperation},
    Route{Kind::OpenApi, Match::Exact, "/openapi.json", false, kGetHead, &Responder::AnswerOpenApi,
          "public, max-age=3600", "application/json", kOpenApiOperation},
    Route{Kind::Home, Match::Exact, "/", true, kGetHead, &Responder::AnswerHome,
          "public, max-age=300", "text/html; charset=utf-8", kHomeOperation},
    Route{Kind::PageFile, Match::PageFile, "/{file}", false, kGetHead, &Responder::AnswerPageFile,
          "public, max-age=3600", nullptr, nullptr},
};

// The Allow header's order.
constexpr std::array<std::pair<unsigned, const char*>, 2> kMethodNames{{
    {kGet, "GET"},
    {kHead, "HEAD"},
}};

} // namespace

std::span<const Route> Routes() {
    return kRoutes;
}

const Route* RouteOfKind(RequestTarget::Kind kind) {
    const auto found = std::find_if(kRoutes.begin(), kRoutes.end(),
                                    [kind](const Route& route) { return route.kind == kind; });
    return found == kRoutes.end() ? nullptr : &*found;
}

const Route* MatchRoute(const QString& path) {
    for (const Route& route : kRoutes) {
        if (route.match == Match::Exact && path == QLatin1String(route.path))
            return &route;
        // "/NAME" with no further slash, NAME one of the page's files.
        if (route.match == Match::PageFile && path.size() > 1 &&
            path.indexOf(QLatin1Char('/'), 1) < 0 && IsWebPageFile(path.sliced(1)))
            return &route;
    }
    return nullptr;
}

unsigned MethodBit(const QByteArray& method) {
    for (const auto& [bit, name] : kMethodNames)
        if (method == name)
            return bit;
    return 0;
}

QStringList MethodNames(unsigned methods) {
    QStringList names;
    for (const auto& [bit, name] : kMethodNames)
        if (methods & bit)
            names << QLatin1String(name);
    return names;
}

QByteArray AllowHeader(unsigned methods) {
    return MethodNames(methods).join(QStringLiteral(", ")).toLatin1();
}

unsigned AnyRouteMethods() {
    unsigned methods = 0;
    for (const Route& route : kRoutes)
        methods |= route.methods;
    return methods;
}

QStringList DescribedPaths() {
    QStringList paths;
    for (const Route& route : kRoutes)
        if (route.openApi)
            paths << QLatin1String(route.path);
    return paths;
}

} // namespace quillfen
