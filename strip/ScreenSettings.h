#pragma once

#include <QRgb>
#include <Qt>

namespace quillfen {

// What drawing needs to know of the display, as a value: a surface is given it once, so that it
// never asks the screen itself and may draw on any thread.
struct ScreenSettings {
    int dpiY = 96; // vertical logical dots per inch: point sizes become pixels by it
    // How a picture is stretched: averaging pixels (halftone) on a display of more than 16 bits
    // per pixel, dropping or repeating them on a shallower one.
    Qt::TransformationMode stretch = Qt::FastTransformation;
    QRgb buttonFace = qRgb(240, 240, 240); // the button-face system colour

    bool operator==(const ScreenSettings&) const = default;
};

// What the primary screen and the application palette say, with the stand-ins above where there
// is no screen or no application. Ask on the GUI thread only.
ScreenSettings PrimaryScreenSettings();

// The primary screen's stretch mode, as PrimaryScreenSettings gives it.
Qt::TransformationMode StretchMode();

// The button-face system colour: the button colour of Qt's standard light palette, whatever
// the desktop's theme and whether or not there is an application.
QRgb ButtonFaceRgb();

} // namespace quillfen
