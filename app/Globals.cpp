/*
 * Keeps the layout table behind one global pointer. InitGlobals replaces any earlier table and
 * FreeGlobals nulls the pointer after deleting, so either can be called again; neither touches
 * CurrentEngine.
 */
#include "app/Globals.h"

#include "app/FatalError.h"

namespace quillfen {

EngineLayoutTable* EngineLayouts = nullptr;
int32_t CurrentEngine = 0;

EngineLayoutTable::EngineLayoutTable() {
    for (auto& record : records_)
        record = std::make_unique<EngineLayout>();
}

EngineLayout& EngineLayoutTable::At(int64_t index) {
    CheckArrayIndex(index, kCount);
    // Index 1 reads records_[0], index 2 records_[1].
    return *records_[static_cast<size_t>(index - 1)];
}

void InitGlobals() {
    delete EngineLayouts;
    EngineLayouts = new EngineLayoutTable;
}

void FreeGlobals() {
    if (!EngineLayouts)
        return;
    for (auto& record : EngineLayouts->records_)
        record.reset();
    delete EngineLayouts;
    EngineLayouts = nullptr;
}

} // namespace quillfen
