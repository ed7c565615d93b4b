#pragma once

#include "strip/EngineTable.h"

namespace quillfen {

class StripView;

// Fills EngineLayouts from the engine table, selects 单选框1 from code and selects Baidu.
void OnWindowCreated(StripView& view);

// An engine's radio button was clicked: the panel is cleared, given the engine's picture, the
// engine becomes CurrentEngine and the strip is redrawn.
void OnEngineClicked(StripView& view, const EngineProfile& engine);
void OnBaiduClicked(StripView& view);
void OnGoogleClicked(StripView& view);

} // namespace quillfen
