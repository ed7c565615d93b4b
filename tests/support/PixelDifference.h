// The one pixel comparison of the tests, with an account of a mismatch that a person can act on.
#pragma once

#include <QImage>
#include <QRgb>
#include <QString>

namespace quillfen::testing {

// Whether both pictures have the same size and the same pixels; alpha counts where a picture
// has it (a picture without alpha reads as opaque).
bool SamePixels(const QImage& got, const QImage& expected);

// Empty when SamePixels holds. Otherwise, for a failure message: how many pixels differ, the box
// they lie in, the first few with both colours, and where got, expected and a mask of the
// differing pixels were saved as PNGs in the temp folder. `name` tells the files apart.
QString PixelDifference(const QImage& got, const QImage& expected, const QString& name);

// Saves a picture as a PNG in the temp folder for a person to look at; returns the path. The
// file name carries the test program's name, so parallel tests do not overwrite each other.
QString SaveForInspection(const QImage& image, const QString& name);

// "#rrggbb", or "#aarrggbb" when the pixel is not opaque.
QString Hex(QRgb rgb);

} // namespace quillfen::testing
