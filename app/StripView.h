#pragma once

#include "core/Text.h"

namespace quillfen {

class DrawSurface;

// What the strip's handlers need of the main window; tests supply their own.
class StripView {
public:
    virtual ~StripView() = default;
    virtual DrawSurface& Panel() = 0; // 画板1
    // The sharper copy of 画板1 that a screen with a device pixel ratio above 1 shows (see
    // app/DrawPanel.h); null where the screen shows Panel() itself. Whatever draws the strip on
    // Panel() draws it here too, after it.
    virtual DrawSurface* ScreenPanel() { return nullptr; }
    virtual Text TermText() const = 0;        // 编辑框1, read as a Text
    virtual Text SuggestionText() const = 0;  // 编辑框2, read as a Text
    virtual void SetBaiduButtonChecked() = 0; // 单选框1 selected from code: raises no event
};

} // namespace quillfen
