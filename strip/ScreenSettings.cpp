#include "strip/ScreenSettings.h"

#include <QGuiApplication>
#include <QScreen>
#include <cmath>

namespace quillfen {

ScreenSettings PrimaryScreenSettings() {
    ScreenSettings settings;
    settings.buttonFace = ButtonFaceRgb();
    // QGuiApplication::primaryScreen() must not be asked before the application exists.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return settings;
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return settings;
    const int dpi = static_cast<int>(std::lround(screen->logicalDotsPerInchY()));
    if (dpi > 0)
        settings.dpiY = dpi;
    settings.stretch = screen->depth() > 16 ? Qt::SmoothTransformation : Qt::FastTransformation;
    return settings;
}

Qt::TransformationMode StretchMode() {
    return PrimaryScreenSettings().stretch;
}

QRgb ButtonFaceRgb() {
    // The button colour of Qt's standard light palette (Fusion's), not the desktop's: the
    // window and every picture it saves look the same on every desktop.
    return qRgb(239, 239, 239);
}

} // namespace quillfen
