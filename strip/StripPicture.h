#pragma once

#include <QImage>

#include "core/Text.h"
#include "strip/EngineTable.h"

namespace quillfen {

// The strip for an engine and two texts, drawn without a window and without the window's
// globals: the pixels the window shows for the same engine and texts. Format_RGB32. Safe to
// call from several threads at once.
QImage DrawStripPicture(const EngineProfile& engine, const Text& term, const Text& words);

} // namespace quillfen
