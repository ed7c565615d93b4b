/*
 * Holds the event hold counter and the single exit routine slot, both private to this code and
 * changed only through these functions. Lower stops at 0, so a surplus call cannot make it
 * negative.
 */
#include "app/Lifecycle.h"

namespace quillfen {
namespace {
int gEventHold = 0;
ExitRoutine gExitRoutine = nullptr;
} // namespace

namespace EventHold {
void Raise() {
    ++gEventHold;
}
void Lower() {
    if (gEventHold > 0)
        --gEventHold;
}
bool IsHeld() {
    return gEventHold > 0;
}
} // namespace EventHold

void RegisterExitRoutine(ExitRoutine routine) {
    gExitRoutine = routine;
}

void RunExitRoutine() {
    // Emptied before the call, so a routine that gets here again finds nothing to run.
    const ExitRoutine routine = gExitRoutine;
    gExitRoutine = nullptr;
    if (routine)
        routine();
}

void ClearExitRoutine() {
    gExitRoutine = nullptr;
}

} // namespace quillfen
