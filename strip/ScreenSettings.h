#pragma once

#include <QRgb>
#include <Qt>

namespace quillfen {

// What the drawing surface asks of the display. Each answer has a fixed stand-in for a process
// without a screen or without an application object, so the surface also draws headless.

// The primary screen's vertical logical dots per inch, rounded; 96 where there is no screen.
int ScreenDpiY();

// The primary screen's bits per pixel; 0 where there is no screen to ask.
int ScreenDepth();

// How a picture is stretched, for the panel's background and for an exported picture alike:
// averaging pixels (halftone) on a display of more than 16 bits per pixel; dropping or
// repeating them on a shallower display or when there is no screen to ask.
Qt::TransformationMode StretchMode();

// The button-face system colour: the button colour of Qt's standard light palette, whatever
// the desktop's theme and whether or not there is an application.
QRgb ButtonFaceRgb();

} // namespace quillfen
