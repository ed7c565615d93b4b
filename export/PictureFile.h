#pragma once

#include <QImage>
#include <QString>

#include "core/Text.h"

namespace quillfen {

class EncoderBackground;

// What a saved picture file holds, told by its name.
enum class PictureFormat { Bmp, Png, Jpeg };

// .jpg and .jpeg (any case) are JPEG, .png is PNG; every other name, or none, is the 24-bit BMP.
PictureFormat FormatForPath(const QString& path);

// Whether the name ends in a picture type that the program does not write (.webp, .gif, .tif,
// .tiff, .avif, .heic, .svg, .ico; any case): a BMP under such a name would pass for what it is
// not, so the save dialog refuses it. Other names keep FormatForPath's rule.
bool IsUnwrittenPictureType(const QString& path);

// Why such a name is refused, in the window's words: "不能保存为 .webp 图片。能保存的格式：…。"
// (the window breaks the line after the first sentence).
QString UnwrittenPictureTypeReason(const QString& path, const QString& lineBreak = {});

// The types the program writes, as the user reads them:
// "JPG（.jpg、.jpeg）、PNG（.png）、BMP（.bmp）".
QString WrittenPictureTypes();

// The picture as the complete bytes of a file of that format: BMP as GetPicture gives it, PNG
// lossless, JPEG baseline at quality 95 with full-resolution colour. With the background of the
// blank strip the picture was drawn on, the PNG and JPEG cost only the rows the texts changed
// (export/EncoderBackground.h); the bytes depend on the background, the pixels never do.
// Empty on failure.
ByteString EncodePicture(const QImage& picture, PictureFormat format,
                         EncoderBackground* background = nullptr);

} // namespace quillfen
