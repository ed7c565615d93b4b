#pragma once

#include "app/Text.h"

namespace quillfen {

class DrawSurface;
class StripView;

// Paints the whole strip from scratch for CurrentEngine: background, the term at the engine's
// term position, the suggestion words (split at single spaces) from its suggestion position.
void RedrawStrip(DrawSurface& panel, const Text& term, const Text& suggestion);

void OnTermChanged(StripView& view);
void OnSuggestionChanged(StripView& view);

} // namespace quillfen
