#pragma once

#include <QImage>

#include "app/Text.h"
#include "strip/DrawSurface.h"

namespace quillfen {

// A picture as the complete bytes of a 24-bit bottom-up BMP file, at its own size or at the
// size the two arguments ask for (absent or 0: own size; n > 0: n pixels; -p: p percent, at
// least 10). Empty when a resulting side is 0 or less or the pixels cannot be had.
ByteString ExportPicture(const QImage& source, OptInt width = {}, OptInt height = {});

} // namespace quillfen
