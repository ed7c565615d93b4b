#pragma once

#include <QImage>

namespace quillfen::tools {

// The Google header picture, 651 x 121: word mark, search box cut off by the right edge, result
// count, left column, column rule and the prompt 您是不是要找: whose ink ends at column 268 on
// rows 88-103, so that the renderer's words at picture (280, 87) continue its line.
// At scale 2 or 3, the same drawing with that many times the pixels in each direction: every
// place above is then scale times as far from the corner.
QImage DrawGooglePage(int scale = 1);

} // namespace quillfen::tools
