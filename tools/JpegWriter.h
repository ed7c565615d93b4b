#pragma once

#include <QByteArray>
#include <QImage>

namespace quillfen::tools {

// The form of the program's background pictures: JFIF 1.02 at 96 x 96 dots per inch, baseline
// sequential, 8-bit YCbCr with 1x1 sampling in all three components, a restart marker after
// every row of blocks, one scan, no other segments.
QByteArray EncodeBackgroundJpeg(const QImage& image, int quality);

} // namespace quillfen::tools
