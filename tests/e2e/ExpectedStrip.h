// What the library draws without a window, to hold the screen against.
#pragma once

#include <QImage>
#include <QString>

#include "PixelDifference.h"
#include "strip/EngineTable.h"

namespace quillfen::testing {

// The strip for an engine and two texts as the library draws it without a window, at a scale of
// 1 to 3. Format_RGB32.
QImage ExpectedStrip(EngineCode engine, const QString& term, const QString& words, int scale = 1);

} // namespace quillfen::testing
