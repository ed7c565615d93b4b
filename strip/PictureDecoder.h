#pragma once

#include <QImage>

#include "core/Text.h"

namespace quillfen {

// The kinds of picture file a background picture is told apart by, from its first 6 bytes.
enum class PictureKind { Unknown, Jpeg, Bmp, Icon, Cursor, Gif, Pcx8, Pcx1 };

// Unknown for fewer than 6 bytes and for a signature that is not one of the kinds.
PictureKind PictureKindOf(const ByteString& bytes);

// The picture's pixels in Format_RGB32, or null when it cannot be decoded. Only JPEG is decoded;
// the other kinds are recognised but fail, as the panel is never given them. `reuse`: as for
// DecodeJpeg, memory to decode into.
QImage DecodePicture(const ByteString& bytes, QImage reuse = {});

} // namespace quillfen
