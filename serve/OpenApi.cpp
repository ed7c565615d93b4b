#include "serve/OpenApi.h"

#include <QStringList>

#include "export/PictureFile.h"
#include "strip/EngineTable.h"

namespace quillfen {

namespace {

// The lists below are filled from the engine and format tables (OpenApiJson).

// The errors every picture request may answer: a picture of the strip's size that says why, or
// {"error": "..."} where Accept prefers JSON.
constexpr char kDescription[] = R"json({
  "openapi": "3.0.3",
  "info": {
    "title": "quillfen-serve",
    "version": "@VERSION@",
    "description": "搜索结果页的玩笑图片。同一个地址总是得到同一张图片（强 ETag，可长期缓存）。"
  },
  "paths": {
    "/{engine}.{format}": {
      "get": {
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
      }
    },
    "/term-fit": {
      "get": {"summary": "搜索词是否放得进引擎的搜索框（按图片的字体测量）",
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
              }}
    },
    "/healthz": {
      "get": {"summary": "运行状态",
              "responses": {"200": {"description": "ok",
                                    "content": {"text/plain": {"schema": {"type": "string"}}}}}}
    },
    "/metrics": {
      "get": {"summary": "Prometheus 文本格式的指标",
              "responses": {"200": {"description": "指标",
                                    "content": {"text/plain": {"schema": {"type": "string"}}}}}}
    },
    "/openapi.json": {
      "get": {"summary": "本说明",
              "responses": {"200": {"description": "OpenAPI 3",
                                    "content": {"application/json": {}}}}}
    },
    "/": {
      "get": {"summary": "网页",
              "responses": {"200": {"description": "网页", "content": {"text/html": {}}}}}
    }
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
    json.replace("@ENGINES@", engines.join(", "));
    json.replace("@EXTENSIONS@", extensions.join(", "));
    json.replace("@PICTURE_TYPES@", pictureTypes.join(",\n"));
    json.replace("@ERROR_PICTURE_TYPE@", FileTypeOf(DefaultFormat()).mediaType);
    return json;
}

} // namespace quillfen
