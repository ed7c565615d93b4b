/*
 * Makes the pictures the surface tests put on the panel, as pixel patterns and as JPEG bytes, and
 * compares single pixels with a tolerance.
 */
#include "SurfaceTestSupport.h"

#include <QRandomGenerator>
#include <cstdlib>

#include "export/JpegEncoder.h"

namespace quillfen::testing {

// The plain name JpegOptions means the tests' struct here, so the library's needs its namespace.
// Grey wins where grey and cmyk are both set.
ByteString EncodeJpeg(const QImage& image, const JpegOptions& options) {
    quillfen::JpegOptions library;
    library.quality = options.quality;
    library.components = options.grey   ? quillfen::JpegOptions::Components::Grey
                         : options.cmyk ? quillfen::JpegOptions::Components::Cmyk
                                        : quillfen::JpegOptions::Components::Rgb;
    library.progressive = options.progressive;
    library.fullChroma = options.fullChroma;
    library.restartRows = options.restartRows;
    return quillfen::EncodeJpeg(image, library);
}

// The noise depends on the seed alone: equal size and seed give equal pixels.
QImage MakeTestPattern(QSize size, int seed) {
    QImage image(size, QImage::Format_RGB32);
    QRandomGenerator random(static_cast<quint32>(seed));
    for (int y = 0; y < size.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            const int noise = static_cast<int>(random.bounded(40));
            // The maximum keeps a picture one pixel wide from dividing by zero. Sums past 255
            // wrap: 255 + 39 gives 38.
            const int r = (x * 255 / std::max(1, size.width() - 1) + noise) % 256;
            const int g = (y * 255 / std::max(1, size.height() - 1) + noise / 2) % 256;
            const int b = ((x / 16 + y / 16) % 2) ? 220 : 30; // hard edges every 16 pixels
            row[x] = qRgb(r, g, b);
        }
    }
    return image;
}

// An odd side gives its middle line to the right or lower half: at width 5 that half starts at x =
// 2.
QImage MakeQuadrants(QSize size) {
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x)
            row[x] = kQuadrantColours[(x >= size.width() / 2 ? 1 : 0) +
                                      (y >= size.height() / 2 ? 2 : 0)];
    }
    return image;
}

bool Near(QRgb actual, QRgb wanted, int tolerance) {
    return std::abs(qRed(actual) - qRed(wanted)) <= tolerance &&
           std::abs(qGreen(actual) - qGreen(wanted)) <= tolerance &&
           std::abs(qBlue(actual) - qBlue(wanted)) <= tolerance;
}

} // namespace quillfen::testing
