#include "JpegWriter.h"

#include "export/JpegEncoder.h"

namespace quillfen::tools {

QByteArray EncodeBackgroundJpeg(const QImage& image, int quality) {
    JpegOptions options;
    options.quality = quality;
    // Full-resolution colour: the red and blue text would smear with subsampled chroma.
    options.fullChroma = true;
    options.restartRows = 1;
    options.jfifMinorVersion = 2;
    options.dotsPerInch = 96;
    options.optimizeCoding = true; // still baseline (SOF0), only smaller Huffman tables
    return EncodeJpeg(image, options);
}

} // namespace quillfen::tools
