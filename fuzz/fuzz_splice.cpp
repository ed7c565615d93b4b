// The spliced PNG and JPEG encoders. Input: 1 + 1 bytes of the picture's size (1 to 64 x 1 to
// 64), then rows of the blank picture and the picture's changes: each changed row's index and a
// colour seed. The PNG must decode to the picture exactly; the JPEG must be the bytes of the
// whole picture coded at once with the background's tables, before and after runs are kept.

#include <QImage>
#include <cstring>

#include "FuzzSupport.h"
#include "export/JpegSplice.h"
#include "export/PngSplice.h"

using namespace quillfen;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::EnsureApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3)
        return 0;
    const int width = 1 + data[0] % 64;
    const int height = 1 + data[1] % 64;
    QImage blank(width, height, QImage::Format_RGB32);
    // The blank picture: flat bands from the seed, as a strip's background has.
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<QRgb*>(blank.scanLine(y));
        for (int x = 0; x < width; ++x)
            row[x] = qRgb(data[2] * (y / 4), 200, (x / 8) * 30);
    }
    QImage picture = blank.copy();
    for (size_t i = 3; i + 1 < size; i += 2) {
        const int y = data[i] % height;
        auto* row = reinterpret_cast<QRgb*>(picture.scanLine(y));
        for (int x = 0; x < width; ++x)
            row[x] = qRgb((data[i + 1] * x) & 0xff, (x * 7 + y) & 0xff, data[i + 1]);
    }

    PngBackground png(blank);
    for (int round = 0; round < 2; ++round) {
        const ByteString file = EncodePng(picture, &png);
        const QImage decoded = QImage::fromData(file, "PNG").convertToFormat(QImage::Format_RGB32);
        if (decoded.size() != picture.size())
            fuzz::Fail("the spliced PNG does not decode to the picture's size");
        for (int y = 0; y < height; ++y)
            if (std::memcmp(decoded.constScanLine(y), picture.constScanLine(y),
                            static_cast<size_t>(width) * 4) != 0)
                fuzz::Fail("the spliced PNG decodes to other pixels");
    }

    JpegBackground jpeg(blank);
    if (!jpeg.Usable())
        fuzz::Fail("the blank picture's JPEG could not be made");
    const ByteString whole = EncodeWholeJpeg(picture, &jpeg.Tables());
    if (whole.isEmpty() || EncodeStripJpeg(picture, &jpeg) != whole)
        fuzz::Fail("the spliced JPEG is not the whole picture's coding");
    return 0;
}
