#include "export/BmpEncoder.h"

#include <QtEndian>
#include <cstring>
#include <new>

namespace quillfen {

namespace {

void PutU16(char* at, uint16_t value) {
    qToLittleEndian(value, at);
}
void PutU32(char* at, uint32_t value) {
    qToLittleEndian(value, at);
}
void PutI32(char* at, int32_t value) {
    qToLittleEndian(value, at);
}

} // namespace

ByteString EncodeBmp24(const QImage& picture) {
    if (picture.isNull())
        return {};
    const int64_t width = picture.width();
    const int64_t height = picture.height();
    if (width * height > MaxExportPixels)
        return {};
    const int64_t rowSize = BmpRowSize(width);
    const int64_t imageSize = rowSize * height;

    try {
        // The rows are read as 0xAARRGGBB words; RGB32 is what the panel keeps, so this
        // normally shares the picture instead of copying it.
        const QImage rgb = picture.format() == QImage::Format_RGB32
                               ? picture
                               : picture.convertToFormat(QImage::Format_RGB32);
        if (rgb.isNull())
            return {};

        ByteString file(BmpPixelOffset + imageSize, Qt::Uninitialized);
        char* out = file.data();

        // File header.
        out[0] = 'B';
        out[1] = 'M';
        PutU32(out + 2, static_cast<uint32_t>(BmpPixelOffset + imageSize));
        PutU16(out + 6, 0);
        PutU16(out + 8, 0);
        PutU32(out + 10, BmpPixelOffset);

        // Info header; a positive height means the rows are stored bottom-up.
        char* info = out + BmpFileHeaderSize;
        PutU32(info + 0, BmpInfoHeaderSize);
        PutI32(info + 4, static_cast<int32_t>(width));
        PutI32(info + 8, static_cast<int32_t>(height));
        PutU16(info + 12, 1);
        PutU16(info + 14, 24);
        PutU32(info + 16, 0);
        PutU32(info + 20, static_cast<uint32_t>(imageSize));
        PutI32(info + 24, 0);
        PutI32(info + 28, 0);
        PutU32(info + 32, 0);
        PutU32(info + 36, 0);

        char* row = out + BmpPixelOffset;
        const int64_t pixelBytes = 3 * width;
        for (int64_t y = height - 1; y >= 0; --y, row += rowSize) {
            const auto* src = reinterpret_cast<const QRgb*>(rgb.constScanLine(static_cast<int>(y)));
            char* dst = row;
            for (int64_t x = 0; x < width; ++x) {
                const QRgb pixel = src[x];
                *dst++ = static_cast<char>(qBlue(pixel));
                *dst++ = static_cast<char>(qGreen(pixel));
                *dst++ = static_cast<char>(qRed(pixel));
            }
            std::memset(dst, 0, static_cast<size_t>(rowSize - pixelBytes));
        }
        return file;
    } catch (const std::bad_alloc&) {
        // Qt reports a failed allocation by throwing; the export reports it as an empty result.
        return {};
    }
}

} // namespace quillfen
