#include "export/EncoderBackground.h"

#include <new>

#include "core/RoutineError.h"
#include "strip/DrawSurface.h"

namespace quillfen {

QImage BlankPicture(const DrawSurface& panel) {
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
    // A JPEG's bytes do not depend on a background, and a BMP has none.
    if (format != PictureFormat::Png)
        return EncodePicture(panel.OffscreenImage(), format);
    try {
        PngBackground kept(BlankPicture(panel));
        return EncodePng(panel.OffscreenImage(), &kept);
    } catch (const std::bad_alloc&) {
        return {};
    }
}

} // namespace quillfen
