#pragma once

#include <QImage>

#include "core/OptInt.h"
#include "core/Text.h"

namespace quillfen {

class DrawSurface;

// The panel's GetPicture: its OffscreenImage as the bytes of a 24-bit BMP file, by the size
// rules of ExportPicture. Reads the panel and changes nothing of it.
ByteString GetPicture(const DrawSurface& panel, OptInt width = {}, OptInt height = {});

// A picture as the complete bytes of a 24-bit bottom-up BMP file, at its own size or at the
// size the two arguments ask for (absent or 0: own size; n > 0: n pixels; -p: p percent, at
// least 10). Empty when a resulting side is 0 or less or the pixels cannot be had. A stretched
// copy follows the display's StretchMode.
ByteString ExportPicture(const QImage& source, OptInt width = {}, OptInt height = {});

// The same with the stretching chosen by the caller instead of by the display.
ByteString ExportPicture(const QImage& source, OptInt width, OptInt height,
                         Qt::TransformationMode stretch);

} // namespace quillfen
