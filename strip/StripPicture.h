#pragma once

#include <QImage>

#include "core/Text.h"
#include "strip/EngineTable.h"
#include "strip/ScreenSettings.h"

namespace quillfen {

// The strip for an engine and two texts, drawn without a window and without the window's
// globals: the pixels the window shows for the same engine and texts on that screen.
// Format_RGB32. Safe to call from several threads at once, given screen settings read once on
// the GUI thread (the default reads them where it is called).
QImage DrawStripPicture(const EngineProfile& engine, const Text& term, const Text& words,
                        const ScreenSettings& screen = PrimaryScreenSettings());

} // namespace quillfen
