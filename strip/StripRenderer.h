#pragma once

#include <functional>

#include "core/Text.h"
#include "strip/EngineTable.h"

namespace quillfen {

class DrawSurface;

// Paints the whole strip from scratch: clears the panel to its background, writes the term at
// the layout's term position in the row's term style, then the suggestion words (split at
// single spaces, each underlined and followed by two plain spaces) from its suggestion
// position. layout is asked twice, before each of the two texts' positions is used, so that a
// bounds-tested lookup fails after the clear and before anything is written.
void PaintStrip(DrawSurface& panel, const EngineProfile& styles,
                const std::function<const EngineLayout&()>& layout, const Text& term,
                const Text& suggestion);

} // namespace quillfen
