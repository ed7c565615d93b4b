/*
 * Sorts a picture by its leading bytes alone and passes only JPEG on to be decoded.
 */
#include "strip/PictureDecoder.h"

#include "strip/JpegDecoder.h"

namespace quillfen {

PictureKind PictureKindOf(const ByteString& bytes) {
    if (bytes.size() < 6)
        return PictureKind::Unknown;
    // Unsigned, because a signed char holding 0xFF would compare as -1 and miss the JPEG test.
    const auto b = [&bytes](int i) { return static_cast<quint8>(bytes[i]); };
    // The icon and cursor tests need a nonzero count in bytes 4 and 5, so 00 00 01 00 00 00 stays
    // Unknown.
    const bool imageCount = b(4) != 0 || b(5) != 0;
    if (b(0) == 0xFF && b(1) == 0xD8)
        return PictureKind::Jpeg;
    if (b(0) == 'B' && b(1) == 'M')
        return PictureKind::Bmp;
    if (b(0) == 0 && b(1) == 0 && b(2) == 1 && b(3) == 0 && imageCount)
        return PictureKind::Icon;
    if (b(0) == 0 && b(1) == 0 && b(2) == 2 && b(3) == 0 && imageCount)
        return PictureKind::Cursor;
    if (bytes.startsWith("GIF87a") || bytes.startsWith("GIF89a"))
        return PictureKind::Gif;
    // 0A 03 01 01 fails here on its last byte and matches the next test.
    if (b(0) == 0x0A && b(1) <= 5 && b(2) == 1 && b(3) == 8)
        return PictureKind::Pcx8;
    if (b(0) == 0x0A && b(1) == 3 && b(2) == 1 && b(3) == 1)
        return PictureKind::Pcx1;
    return PictureKind::Unknown;
}

QImage DecodePicture(const ByteString& bytes, QImage reuse) {
    if (PictureKindOf(bytes) == PictureKind::Jpeg)
        return DecodeJpeg(bytes, std::move(reuse));
    return {};
}

} // namespace quillfen
