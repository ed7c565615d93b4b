#pragma once

#include "core/Text.h"

namespace quillfen {

class DrawSurface;

// What the strip's handlers need of the main window; tests supply their own.
class StripView {
public:
    virtual ~StripView() = default;
    virtual DrawSurface& Panel() = 0;         // 画板1
    virtual Text TermText() const = 0;        // 编辑框1, read as a Text
    virtual Text SuggestionText() const = 0;  // 编辑框2, read as a Text
    virtual void SetBaiduButtonChecked() = 0; // 单选框1 selected from code: raises no event
};

} // namespace quillfen
