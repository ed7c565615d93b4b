/*
 * Returns one fixed HTML page, built from no input and no state.
 */
#include "serve/HomePage.h"

namespace quillfen {

QByteArray HomePageHtml() {
    // The raw string runs to the closing parenthesis and quote, so the HTML's own quotes need no
    // escapes. In the example link the href carries the percent-encoded UTF-8 (夸克 as
    // %E5%A4%B8%E5%85%8B) while the text shows it readable; both write & as &amp;, as HTML needs.
    return QByteArrayLiteral(R"(<!DOCTYPE html>
<html lang="zh-CN">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Quillfen 图片服务</title>
<style>
body { font-family: sans-serif; max-width: 46em; margin: 2em auto; padding: 0 1em; color: #333; }
code { background: #f2f2f2; padding: 0 .2em; }
</style>
</head>
<body>
<h1>Quillfen 图片服务</h1>
<p>在地址里写下搜索词和建议词，就能得到一张搜索结果页的图片：</p>
<p><a href="/baidu.png?term=%E5%A4%B8%E5%85%8B&amp;words=%E7%99%BE%E5%BA%A6%E4%B8%80%E4%B8%8B+%E4%BD%A0%E5%B0%B1%E7%9F%A5%E9%81%93"><code>/baidu.png?term=夸克&amp;words=百度一下 你就知道</code></a></p>
<ul>
<li>引擎：<code>baidu</code>、<code>google</code>，或 <code>百度</code>、<code>谷歌</code></li>
<li>格式：<code>.png</code>、<code>.jpg</code>、<code>.bmp</code></li>
<li>文字用 UTF-8 百分号编码，<code>+</code> 表示空格；缺少的文字为空</li>
<li>同一个地址总是得到同一张图片，可以放心缓存</li>
</ul>
<p>接口说明：<a href="/openapi.json">/openapi.json</a>（OpenAPI 3）·
运行状态：<a href="/healthz">/healthz</a> · 指标：<a href="/metrics">/metrics</a></p>
</body>
</html>
)");
}

} // namespace quillfen
