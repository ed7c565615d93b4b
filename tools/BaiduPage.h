#pragma once

#include <QImage>

namespace quillfen::tools {

// The Baidu header picture, 659 x 127: logo, tab links, search box and button, and the prompt
// 您要找的是不是: whose ink ends at column 122 on rows 103-115, so that the renderer's words at
// (132, 102) continue its line.
// At scale 2 or 3, the same drawing with that many times the pixels in each direction: every
// place above is then scale times as far from the corner.
QImage DrawBaiduPage(int scale = 1);

} // namespace quillfen::tools
