// ExportPicture's size arguments. Input: 4 + 4 bytes of width and height arguments, 2 + 2 bytes
// of the source's size (at most 1023 x 1023). A result is empty or a BMP file of the size the
// rules give.

#include <QImage>
#include <cstring>

#include "FuzzSupport.h"
#include "export/PictureExport.h"

using namespace quillfen;

namespace {

int64_t Side(int64_t argument, int64_t own) {
    if (argument == 0)
        return own;
    if (argument > 0)
        return argument;
    const int64_t percent = -argument < 10 ? 10 : -argument;
    return (own * percent * 2 + 100) / 200;
}

uint32_t U32(const QByteArray& b, int at) {
    uint32_t v = 0;
    std::memcpy(&v, b.constData() + at, 4);
    return v; // little-endian host
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::EnsureApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 12)
        return 0;
    int32_t width = 0, height = 0;
    uint16_t sourceWidth = 0, sourceHeight = 0;
    std::memcpy(&width, data, 4);
    std::memcpy(&height, data + 4, 4);
    std::memcpy(&sourceWidth, data + 8, 2);
    std::memcpy(&sourceHeight, data + 10, 2);
    sourceWidth &= 1023;
    sourceHeight &= 1023;

    const int64_t w = Side(width, sourceWidth);
    const int64_t h = Side(height, sourceHeight);
    // Sides reach 1023 x 21474836: the file size is worked out without overflowing.
    const int64_t row = w > 0 ? (24 * w + 31) / 32 * 4 : 0;
    const bool expressible = w > 0 && h > 0 && h <= (int64_t{0xFFFFFFFF} - 54) / row;
    // A real picture of many megapixels is right but too slow to fuzz with; sizes past what
    // the format can hold must come back empty at once, so they stay in.
    if (expressible && w * h > (int64_t{1} << 22))
        return 0;

    QImage source;
    if (sourceWidth && sourceHeight) {
        source = QImage(sourceWidth, sourceHeight, QImage::Format_RGB32);
        source.fill(qRgb(data[0], data[1], data[2]));
    }
    const QByteArray bytes = ExportPicture(source, width, height);
    if (bytes.isEmpty())
        return 0;
    if (source.isNull() || !expressible)
        fuzz::Fail("a picture came out where none can be");
    if (bytes.size() != 54 + row * h || U32(bytes, 2) != static_cast<uint32_t>(bytes.size()) ||
        static_cast<int32_t>(U32(bytes, 18)) != w || static_cast<int32_t>(U32(bytes, 22)) != h ||
        U32(bytes, 34) != static_cast<uint32_t>(row * h))
        fuzz::Fail("the BMP file does not match the size rules");
    return 0;
}
