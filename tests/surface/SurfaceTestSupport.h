#pragma once

#include <QImage>
#include <QString>

#include "core/Text.h"

namespace quillfen::testing {

// How a test JPEG is encoded.
struct JpegOptions {
    int quality = 90;
    bool grey = false; // one component instead of three
    bool cmyk = false; // four components (Adobe CMYK), which the panel refuses
    bool progressive = false;
    bool fullChroma = false; // 4:4:4 instead of the encoder's 4:2:0
    int restartRows = 0;     // a restart marker every this many MCU rows; 0: none
};

// Encodes with libjpeg itself, so the tests need no image plug-in.
ByteString EncodeJpeg(const QImage& image, const JpegOptions& options = {});

// A picture with gradients, edges and noise, so that every decoding step leaves its mark.
QImage MakeTestPattern(QSize size, int seed = 1);

// Four solid quadrants of distinct colours, for telling where a picture landed and at what size.
QImage MakeQuadrants(QSize size);
inline const QRgb kQuadrantColours[4] = {qRgb(200, 30, 30), qRgb(30, 160, 40), qRgb(30, 40, 200),
                                         qRgb(220, 200, 30)}; // top-left, top-right, bottom-l, -r

// The same bytes decoded by libjpeg-turbo's djpeg, read back from its PPM/PGM output in
// Format_RGB32; null (with the reason in *error) when djpeg reports a fatal error or gives
// nothing readable. Warnings (a premature end) still give the picture.
QImage DecodeWithDjpeg(const ByteString& jpeg, QString* error);

// The first pixel where two pictures differ, with both values; both pictures are saved to temp
// files named in the message. Empty when they are equal in size and every pixel.
QString FirstDifference(const QImage& actual, const QImage& expected, const QString& label);

// Saves a picture as a PNG in the temp folder and gives its path, for a failure message.
QString SaveForInspection(const QImage& image, const QString& label);

// Whether every channel of a pixel lies within tolerance of the wanted colour.
bool Near(QRgb actual, QRgb wanted, int tolerance);

// "#rrggbb" for a failure message.
QString Hex(QRgb rgb);

} // namespace quillfen::testing
