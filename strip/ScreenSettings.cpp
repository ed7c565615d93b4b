#include "strip/ScreenSettings.h"

#include <QGuiApplication>
#include <QScreen>
#include <cmath>

namespace quillfen {
namespace {

QScreen* PrimaryScreen() {
    // QGuiApplication::primaryScreen() must not be asked before the application exists.
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance())
               ? QGuiApplication::primaryScreen()
               : nullptr;
}

} // namespace

int ScreenDpiY() {
    const QScreen* screen = PrimaryScreen();
    if (!screen)
        return 96;
    const int dpi = static_cast<int>(std::lround(screen->logicalDotsPerInchY()));
    return dpi > 0 ? dpi : 96;
}

int ScreenDepth() {
    const QScreen* screen = PrimaryScreen();
    return screen ? screen->depth() : 0;
}

Qt::TransformationMode StretchMode() {
    return ScreenDepth() > 16 ? Qt::SmoothTransformation : Qt::FastTransformation;
}

QRgb ButtonFaceRgb() {
    // The button colour of Qt's standard light palette (Fusion's), not the desktop's: the
    // window and every picture it saves look the same on every desktop.
    return qRgb(239, 239, 239);
}

} // namespace quillfen
