#pragma once

#include <QImage>

#include "core/Text.h"

namespace quillfen {

// How a picture is compressed. The defaults are those of a saved strip: baseline, quality 95,
// full-resolution colour (4:4:4) so that the thin red underlines stay crisp.
struct JpegOptions {
    enum class Components { Rgb, Grey, Cmyk };
    int quality = 95;
    Components components = Components::Rgb;
    bool fullChroma = true; // 1x1 sampling in every component; false: the library's 4:2:0
    bool progressive = false;
    int restartRows = 0;        // a restart marker after every this many MCU rows; 0: none
    int restartInterval = 0;    // or after every this many MCUs; 0: none
    int jfifMinorVersion = 1;   // JFIF 1.01 unless asked otherwise
    int dotsPerInch = 0;        // the JFIF density; 0: none given (aspect ratio 1:1)
    bool optimizeCoding = true; // smaller Huffman tables; the file stays baseline
};

// The picture as a complete JPEG file through libjpeg-turbo. Empty for a null picture, one
// larger than the library takes, or when the library reports an error; says nothing.
ByteString EncodeJpeg(const QImage& picture, const JpegOptions& options = {});

} // namespace quillfen
