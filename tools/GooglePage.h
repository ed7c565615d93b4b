#pragma once

#include <QImage>

namespace quillfen::tools {

// The Google header picture, 651 x 121: word mark, search box cut off by the right edge, result
// count, left column, column rule and the prompt 您是不是要找: whose ink ends at column 268 on
// rows 88-103, so that the renderer's words at picture (280, 87) continue its line.
QImage DrawGooglePage();

} // namespace quillfen::tools
