#pragma once

#include <QByteArray>
#include <QSize>

#include "JpegMarkers.h"

namespace quillfen::testing {

// A baseline JFIF file like the engines' backgrounds: 3 components sampled 1x1, 8-bit, one
// scan, a restart marker every restartMcus MCUs; the picture has edges and text-like detail so
// its entropy-coded data is not trivial.
QByteArray MakeStandInJpeg(QSize size, int restartMcus = 16);

// The embedded background when the build has it, else a stand-in of the same size.
QByteArray BaiduBackgroundOrStandIn();  // 659 x 127
QByteArray GoogleBackgroundOrStandIn(); // 651 x 121

} // namespace quillfen::testing
