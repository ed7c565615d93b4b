// What the library draws without a window, to hold the screen against, and a readable account
// of where two pictures differ.
#pragma once

#include <QImage>
#include <QString>

#include "strip/EngineTable.h"

namespace quillfen::testing {

// The strip for an engine and two texts as the library draws it without a window.
// Format_RGB32.
QImage ExpectedStrip(EngineCode engine, const QString& term, const QString& words);

// The number of pixels whose colours differ.
int DifferentPixels(const QImage& a, const QImage& b);

// For a failure message: how many pixels differ, where, the first few with both colours, and
// the paths where both pictures and a difference mask were saved.
QString DescribeDifference(const QImage& got, const QImage& want, const QString& name);

// Saves a picture for a person to look at; returns the path.
QString KeepForLooking(const QImage& image, const QString& name);

} // namespace quillfen::testing
