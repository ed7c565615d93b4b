#pragma once

#include <QImage>
#include <optional>

#include "core/Text.h"
#include "export/JpegSplice.h"
#include "export/PictureFile.h"
#include "export/PngSplice.h"

namespace quillfen {

class DrawSurface;

// What the PNG and JPEG encoders keep of one blank strip (an engine's background at one scale),
// so that a picture drawn on it costs only the rows its texts changed. The JPEG's part is made on
// the first JPEG, since it costs two codings of the whole picture: a process that writes one PNG
// does not pay for it. Used by one thread at a time.
class EncoderBackground {
public:
    explicit EncoderBackground(const QImage& blank) : png(blank), blank_(blank) {}

    PngBackground png;
    JpegBackground& Jpeg() {
        if (!jpeg_)
            jpeg_.emplace(blank_);
        return *jpeg_;
    }

private:
    QImage blank_;
    std::optional<JpegBackground> jpeg_;
};

// The surface as it is before any text is written on it: its background colour and picture, laid
// out by its rule, at its size and scale. Null when it cannot be had (memory).
QImage BlankPicture(const DrawSurface& panel);

// The surface's picture as a file of the format, with the bytes RenderService gives for the same
// picture: what the window saves and copies.
ByteString EncodePanel(const DrawSurface& panel, PictureFormat format);

} // namespace quillfen
