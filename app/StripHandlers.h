#pragma once

#include "core/Text.h"
#include "strip/EngineTable.h"

namespace quillfen {

class DrawSurface;
class StripView;

// The window's strip: CurrentEngine's styles and its element of EngineLayouts. An engine code
// outside the table fails the bounds test after the clear and before anything is written.
void RedrawStrip(DrawSurface& panel, const Text& term, const Text& suggestion);

// The window's strip on both its surfaces: Panel(), then ScreenPanel() when there is one.
void RedrawStrips(StripView& view);

// Fills EngineLayouts from the engine table, selects 单选框1 from code and selects Baidu.
void OnWindowCreated(StripView& view);

// An engine's radio button was clicked: the panel is cleared, given the engine's picture, the
// engine becomes CurrentEngine and the strip is redrawn.
void OnEngineClicked(StripView& view, const EngineProfile& engine);
void OnBaiduClicked(StripView& view);
void OnGoogleClicked(StripView& view);

// Either edit box changed: the strip is redrawn with both texts.
void OnTermChanged(StripView& view);
void OnSuggestionChanged(StripView& view);

// ScreenPanel() was made anew for another screen: it is given CurrentEngine's picture at its
// scale and the strip, as Panel() shows them. Before an engine is selected there is nothing to
// draw.
void OnScreenScaleChanged(StripView& view);

} // namespace quillfen
