#pragma once

#include <cstdint>

#include "core/CheckedArray.h"

namespace quillfen {

// Pixel positions on the drawing panel where an engine's texts go.
struct EngineLayout {
    int32_t TermX = 0;
    int32_t TermY = 0;
    int32_t SuggestX = 0;
    int32_t SuggestY = 0;

    bool operator==(const EngineLayout&) const = default;
};

// The window's layout table: element i belongs to engine code i, one element per row of the
// engine table, every access tested against the bounds (fatal when outside). Created zeroed;
// OnWindowCreated fills it.
using EngineLayoutTable = CheckedArray<EngineLayout>;

// Live from InitGlobals to FreeGlobals.
extern EngineLayoutTable* EngineLayouts;
// The selected engine; 0 until the first engine is selected.
extern int32_t CurrentEngine;

} // namespace quillfen
