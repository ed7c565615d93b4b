#include "strip/StripRenderer.h"

#include "strip/DrawSurface.h"
#include "strip/StripView.h"

namespace quillfen {

void RedrawStrip(DrawSurface&, const Text&, const Text&) {}

void OnTermChanged(StripView& view) {
    RedrawStrip(view.Panel(), view.TermText(), view.SuggestionText());
}

void OnSuggestionChanged(StripView& view) {
    RedrawStrip(view.Panel(), view.TermText(), view.SuggestionText());
}

} // namespace quillfen
