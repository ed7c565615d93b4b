#pragma once

#include <QImage>
#include <QString>

#include "core/Text.h"

namespace quillfen {

// What a saved picture file holds, told by its name.
enum class PictureFormat { Bmp, Png, Jpeg };

// .jpg and .jpeg (any case) are JPEG, .png is PNG; every other name, or none, is the 24-bit BMP.
PictureFormat FormatForPath(const QString& path);

// The picture as the complete bytes of a file of that format: BMP as GetPicture gives it, PNG
// lossless, JPEG baseline at quality 95 with full-resolution colour. Empty on failure.
ByteString EncodePicture(const QImage& picture, PictureFormat format);

} // namespace quillfen
