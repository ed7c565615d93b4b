#include "serve/OpenApi.h"

#include "serve/RouteTable.h"

namespace quillfen {

namespace {

// The document around its paths (serve/RouteTable.cpp). The errors every request may answer, in
// components: a picture of the strip's size that says why, or {"error": "..."} where Accept
// prefers JSON.
constexpr char kDescription[] = R"json({
  "openapi": "3.0.3",
  "info": {
    "title": "quillfen-serve",
    "version": "@VERSION@",
    "description": "搜索结果页的玩笑图片。同一个地址总是得到同一张图片（强 ETag，可长期缓存）。"
  },
  "paths": {
@PATHS@
  },
  "components": {
    "responses": {
      "Error": {
        "description": "出错的原因。请求图片时是一张与图片同样大小、写明原因的图片；Accept 偏好 application/json 时是 JSON。超出每个客户端的限额（429，以及连接数或待发送数据超限的 503）时不画图，是一行文字，并带 Retry-After。",
        "content": {
          "image/png": {"schema": {"type": "string", "format": "binary"}},
          "text/plain": {"schema": {"type": "string"}},
          "application/json": {
            "schema": {"type": "object", "required": ["error"],
                       "properties": {"error": {"type": "string"}}}
          }
        }
      }
    }
  }
}
)json";

} // namespace

QByteArray OpenApiJson() {
    // The paths are the route table's described rows, each with its GET operation.
    QByteArrayList paths;
    for (const Route& route : Routes())
        if (route.openApi && (route.methods & kGet))
            paths << QByteArrayLiteral("    \"") + route.path +
                         "\": {\n      \"get\": " + route.openApi + "\n    }";
    QByteArray json(kDescription);
    json.replace("@VERSION@", QUILLFEN_VERSION);
    json.replace("@PATHS@", paths.join(",\n"));
    return json;
}

} // namespace quillfen
