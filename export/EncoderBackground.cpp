/*
 * Encodes a panel by redrawing it without its texts and giving both pictures to the PNG or JPEG
 * encoder, while BMP needs no blank one.
 */
#include "export/EncoderBackground.h"

#include <new>

#include "core/RoutineError.h"
#include "strip/DrawSurface.h"

namespace quillfen {

QImage BlankPicture(const DrawSurface& panel) {
    // RoutineError derives from std::exception, not std::bad_alloc, so each has its own handler;
    // both lead to the null picture.
    try {
        DrawSurface blank(panel.ClientSize(), panel.Screen(), panel.Scale());
        blank.SetBackgroundColor(panel.BackgroundColor());
        blank.SetLayout(panel.Layout());
        blank.SetBackgroundPicture(panel.BackgroundPicture());
        return blank.OffscreenImage();
    } catch (const RoutineError&) {
    } catch (const std::bad_alloc&) {
    }
    return {};
}

ByteString EncodePanel(const DrawSurface& panel, PictureFormat format) {
    try {
        switch (format) {
        case PictureFormat::Png: {
            PngBackground kept(BlankPicture(panel));
            return EncodePng(panel.OffscreenImage(), &kept);
        }
        case PictureFormat::Jpeg: {
            JpegBackground kept(BlankPicture(panel));
            return EncodeStripJpeg(panel.OffscreenImage(), &kept);
        }
        case PictureFormat::Bmp:
            break;
        }
    } catch (const std::bad_alloc&) {
        // Only a bad_alloc from the try becomes an empty result; a RoutineError goes on to the
        // caller.
        return {};
    }
    return EncodePicture(panel.OffscreenImage(), format);
}

} // namespace quillfen
