#pragma once

#include <QImage>

#include "core/Text.h"

namespace quillfen {

// The picture as a complete PNG file (8-bit RGB, no alpha) through libpng, tuned for speed: no
// row filters and run-length deflate at level 1, about four times as fast as Qt's default
// writer for a strip and a tenth larger. Empty for a null picture or a libpng error.
ByteString EncodePng(const QImage& picture);

} // namespace quillfen
