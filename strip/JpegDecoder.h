#pragma once

#include <QImage>

#include "core/Text.h"

namespace quillfen {

// The largest pixel buffer a picture may ask for, as width * height * 4 bytes: a corrupt header
// must not make us ask for gigabytes. 256 MiB holds 8192 x 8192 pixels, far above any panel.
inline constexpr quint64 kMaxPicturePixelBytes = quint64(256) << 20;

// Decodes a JPEG file with libjpeg's default decompression parameters into a Format_RGB32
// picture (grey files widened to three equal channels). A file that ends early is completed as
// if an end marker followed. Null on any library error, on a component count other than 1 or 3,
// and on dimensions beyond kMaxPicturePixelBytes. Says nothing.
// `reuse` may hand over a picture no one else holds; its memory is decoded into when the sizes
// agree, which spares a fresh allocation each time a picture is given again.
QImage DecodeJpeg(const ByteString& bytes, QImage reuse = {});

} // namespace quillfen
