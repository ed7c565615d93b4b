#include "app/LightPalette.h"

#include <QStyle>
#include <QStyleFactory>
#include <memory>

#include "strip/ScreenSettings.h"

namespace quillfen {

QPalette LightPalette() {
    // Fusion's standard palette is Qt's own light one; it does not follow the desktop.
    const std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
    QPalette palette = fusion ? fusion->standardPalette() : QPalette(QColor(ButtonFaceRgb()));
    const QColor face(ButtonFaceRgb());
    palette.setColor(QPalette::Window, face);
    palette.setColor(QPalette::Button, face);
    palette.setResolveMask(~QPalette::ResolveMask(0)); // every role is this palette's own
    return palette;
}

} // namespace quillfen
