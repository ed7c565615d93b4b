#pragma once

#include <QRgb>

namespace quillfen {

// What the drawing surface asks of the display. Each answer has a fixed stand-in for a process
// without a screen or without an application object, so the surface also draws headless.

// The primary screen's vertical logical dots per inch, rounded; 96 where there is no screen.
int ScreenDpiY();

// The primary screen's bits per pixel; 32 where there is no screen.
int ScreenDepth();

// The button-face system colour: the application palette's button colour, or a fixed light grey
// when there is no application.
QRgb ButtonFaceRgb();

} // namespace quillfen
