#pragma once

#include <QImage>
#include <cstdint>

#include "app/Text.h"
#include "strip/DrawSurface.h"

namespace quillfen {

// A picture as the complete bytes of a 24-bit bottom-up BMP file, at its own size or at the
// size the two arguments ask for (absent or 0: own size; n > 0: n pixels; -p: p percent, at
// least 10). Empty when a resulting side is 0 or less or the pixels cannot be had. A stretched
// copy is averaged (halftone) when the display has more than 16 bits per pixel.
ByteString ExportPicture(const QImage& source, OptInt width = {}, OptInt height = {});

// The same with the stretching chosen by the caller instead of by the display.
ByteString ExportPicture(const QImage& source, OptInt width, OptInt height,
                         Qt::TransformationMode stretch);

// One side of the exported picture from its argument and the source's own side. 64 bits, so
// that INT_MIN percent of a side cannot overflow; the caller rejects what is too large.
int64_t ExportSide(OptInt argument, int64_t ownSide);

// Halftone (smooth) on a display of more than 16 bits per pixel; dropping or repeating pixels
// (fast) on a shallower display or when there is no screen to ask.
Qt::TransformationMode DisplayStretchMode();

} // namespace quillfen
