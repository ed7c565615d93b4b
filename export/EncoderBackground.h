#pragma once

#include <QImage>

#include "core/Text.h"
#include "export/JpegSplice.h"
#include "export/PictureFile.h"
#include "export/PngSplice.h"

namespace quillfen {

class DrawSurface;

// What the PNG and JPEG encoders keep of one blank strip (an engine's background at one scale),
// so that a picture drawn on it costs only the rows its texts changed. Used by one thread at a
// time.
struct EncoderBackground {
    explicit EncoderBackground(const QImage& blank) : png(blank), jpeg(blank) {}
    PngBackground png;
    JpegBackground jpeg;
};

// The surface as it is before any text is written on it: its background colour and picture, laid
// out by its rule, at its size and scale. Null when it cannot be had (memory).
QImage BlankPicture(const DrawSurface& panel);

// The surface's picture as a file of the format, with the bytes RenderService gives for the same
// picture: what the window saves and copies.
ByteString EncodePanel(const DrawSurface& panel, PictureFormat format);

} // namespace quillfen
