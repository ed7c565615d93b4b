// The surface's picture decoding path: any bytes as the background picture, then a Clear.

#include <QByteArray>

#include "FuzzSupport.h"
#include "strip/DrawSurface.h"

using namespace quillfen;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::EnsureApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static DrawSurface panel;
    // The program uses Centered; the other layouts share the decoding and placing code.
    static const PictureLayout layouts[] = {PictureLayout::Centered, PictureLayout::TopLeft,
                                            PictureLayout::Tiled};
    panel.SetLayout(layouts[size % 3]);
    panel.SetBackgroundPicture(
        QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    panel.Clear();
    if (panel.OffscreenImage().size() != QSize(659, 127))
        fuzz::Fail("the panel picture changed size");
    if (panel.DecodedPicture().isNull() && !panel.BackgroundPicture().isEmpty())
        fuzz::Fail("an undecodable picture was kept");
    if (panel.DecodedPicture().isNull()) {
        // Nothing decoded: the background colour alone.
        const QImage& image = panel.OffscreenImage();
        const QRgb background = panel.EffectiveBackgroundRgb() & 0xFFFFFF;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if ((image.pixel(x, y) & 0xFFFFFF) != background)
                    fuzz::Fail("no picture decoded, yet the panel is not the background colour");
    }
    return 0;
}
