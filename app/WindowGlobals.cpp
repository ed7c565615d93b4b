/*
 * Holds the layout table and engine code shared by the strip's handlers; calling InitGlobals again
 * replaces the table with a fresh one.
 */
#include "app/WindowGlobals.h"

namespace quillfen {

EngineLayoutTable* EngineLayouts = nullptr;
int32_t CurrentEngine = 0;

void InitGlobals() {
    delete EngineLayouts;
    EngineLayouts = new EngineLayoutTable(static_cast<int32_t>(Engines().size()));
}

void FreeGlobals() {
    if (!EngineLayouts)
        return;
    EngineLayouts->Release();
    delete EngineLayouts;
    EngineLayouts = nullptr;
}

} // namespace quillfen
