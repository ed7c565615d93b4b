#pragma once

#include <cstdint>

#include "core/CheckedArray.h"
#include "strip/EngineTable.h"

namespace quillfen {

// The window's layout table: element i belongs to engine code i, one element per row of the
// engine table, every access tested against the bounds. Created zeroed; OnWindowCreated fills it.
using EngineLayoutTable = CheckedArray<EngineLayout>;

// Live from InitGlobals to FreeGlobals.
extern EngineLayoutTable* EngineLayouts;
// The selected engine; 0 until the first engine is selected.
extern int32_t CurrentEngine;

// Creates EngineLayouts zeroed, one element per engine; FreeGlobals releases its records in
// element order, then the table.
void InitGlobals();
void FreeGlobals();

} // namespace quillfen
