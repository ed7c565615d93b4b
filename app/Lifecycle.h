#pragma once

#include <new>
#include <utility>

#include "app/FatalError.h"

namespace quillfen {

// A counter on the application, 0 while event handlers may run. Raised while a window is built,
// and for good once the program is ending.
namespace EventHold {
void Raise();
void Lower();
bool IsHeld();
} // namespace EventHold

// Every bound event reaches its handler through here, so that a raised hold keeps it out.
// What a layer throws ends the program here with its fatal error: an index outside an array, or
// a failed allocation with its size. Memory that Qt or the standard library cannot get for a
// handler is a failed allocation too; a std::bad_alloc does not say how much was asked for, so
// the box says 0 bytes.
template <typename Handler> void DispatchEvent(Handler&& handler) {
    if (EventHold::IsHeld())
        return;
    try {
        std::forward<Handler>(handler)();
    } catch (const RoutineError& error) {
        ReportFatalError(error);
    } catch (const std::bad_alloc&) {
        ReportFailedAllocation(0);
    }
}

// The application's one exit routine slot: run once at a normal exit, dropped at a fatal error.
using ExitRoutine = void (*)();
void RegisterExitRoutine(ExitRoutine routine);
void RunExitRoutine();   // runs the stored routine, if any, then empties the slot
void ClearExitRoutine(); // empties the slot without running it

} // namespace quillfen
