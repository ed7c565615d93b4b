#include "serve/OpenApi.h"

#include <QStringList>

#include "export/PictureFile.h"
#include "serve/RouteTable.h"
#include "strip/EngineTable.h"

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
          "@ERROR_PICTURE_TYPE@": {"schema": {"type": "string", "format": "binary"}},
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

QByteArray Quoted(const QString& text) {
    return '"' + text.toUtf8() + '"';
}

} // namespace

QByteArray OpenApiJson() {
    // The paths are the route table's described rows, each with its GET operation.
    QByteArrayList paths;
    for (const Route& route : Routes())
        if (route.openApi && (route.methods & kGet))
            paths << QByteArrayLiteral("    \"") + route.path +
                         "\": {\n      \"get\": " + route.openApi + "\n    }";
    // The lists in the paths are filled from the engine and format tables.
    QByteArrayList engines;
    for (const EngineProfile& engine : Engines())
        engines << Quoted(engine.key);
    for (const EngineProfile& engine : Engines())
        engines << Quoted(engine.name);
    QByteArrayList extensions;
    QByteArrayList pictureTypes;
    for (const PictureFileType* type : FileTypesDefaultFirst()) {
        for (const QString& extension : type->extensions)
            extensions << Quoted(extension);
        pictureTypes << "              \"" + type->mediaType +
                            "\": {\"schema\": {\"type\": \"string\", \"format\": \"binary\"}}";
    }
    QByteArray json(kDescription);
    json.replace("@VERSION@", QUILLFEN_VERSION);
    json.replace("@PATHS@", paths.join(",\n"));
    json.replace("@ENGINES@", engines.join(", "));
    json.replace("@EXTENSIONS@", extensions.join(", "));
    json.replace("@PICTURE_TYPES@", pictureTypes.join(",\n"));
    json.replace("@ERROR_PICTURE_TYPE@", FileTypeOf(DefaultFormat()).mediaType);
    return json;
}

} // namespace quillfen
