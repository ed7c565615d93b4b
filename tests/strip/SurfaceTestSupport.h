#pragma once

#include <QImage>
#include <QString>

#include "Djpeg.h"
#include "PixelDifference.h"
#include "core/Text.h"

namespace quillfen::testing {

// How a test JPEG is encoded: the library's encoder with the defaults of a camera's file
// (quality 90, 4:2:0) rather than a saved strip's.
struct JpegOptions {
    int quality = 90;
    bool grey = false; // one component instead of three
    bool cmyk = false; // four components (Adobe CMYK), which the panel refuses
    bool progressive = false;
    bool fullChroma = false; // 4:4:4 instead of the encoder's 4:2:0
    int restartRows = 0;     // a restart marker every this many MCU rows; 0: none
};

// Encodes with the library's JPEG encoder, so the tests need no image plug-in.
ByteString EncodeJpeg(const QImage& image, const JpegOptions& options = {});

// A picture with gradients, edges and noise, so that every decoding step leaves its mark.
QImage MakeTestPattern(QSize size, int seed = 1);

// Four solid quadrants of distinct colours, for telling where a picture landed and at what size.
QImage MakeQuadrants(QSize size);
inline const QRgb kQuadrantColours[4] = {qRgb(200, 30, 30), qRgb(30, 160, 40), qRgb(30, 40, 200),
                                         qRgb(220, 200, 30)}; // top-left, top-right, bottom-l, -r

// The surface tests' name for PixelDifference.
inline QString FirstDifference(const QImage& actual, const QImage& expected, const QString& label) {
    return PixelDifference(actual, expected, label);
}

// Whether every channel of a pixel lies within tolerance of the wanted colour.
bool Near(QRgb actual, QRgb wanted, int tolerance);

} // namespace quillfen::testing
