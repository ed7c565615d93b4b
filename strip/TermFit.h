#pragma once

#include <QString>

#include "strip/EngineTable.h"

namespace quillfen {

// How much of a term the engine's search box holds, measured as the strip draws it: in the
// engine's term style, from TermX, at scale 1 and the given dots per inch. The web page says so
// when a term runs past the box, since the picture draws the rest over the box's frame.
struct TermFit {
    bool fits = true;
    qsizetype shown = 0; // characters (UTF-16 code units) that end inside the box
};

TermFit FitTerm(const EngineProfile& engine, const QString& term, int dpiY = 96);

} // namespace quillfen
