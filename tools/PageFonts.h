#pragma once

#include <QFont>

namespace quillfen::tools {

// The faces the pages are drawn in: WenQuanYi Micro Hei for Chinese, Liberation Sans and
// Liberation Serif for Latin. Sizes are font pixels.
QFont ChineseFont(int pixelSize);
QFont LatinFont(int pixelSize, bool bold = false);
QFont SerifFont(int pixelSize);

} // namespace quillfen::tools
