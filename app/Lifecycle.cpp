#include "app/Lifecycle.h"

#include "strip/EngineTable.h"

namespace quillfen {
namespace {
int gEventHold = 0;
ExitRoutine gExitRoutine = nullptr;
} // namespace

namespace EventHold {
void Raise() { ++gEventHold; }
void Lower() {
    if (gEventHold > 0)
        --gEventHold;
}
bool IsHeld() { return gEventHold > 0; }
} // namespace EventHold

void RegisterExitRoutine(ExitRoutine routine) { gExitRoutine = routine; }

void RunExitRoutine() {
    const ExitRoutine routine = gExitRoutine;
    gExitRoutine = nullptr;
    if (routine)
        routine();
}

void ClearExitRoutine() { gExitRoutine = nullptr; }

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
