/*
 * Defines the program-wide layout table pointer and selected engine code.
 */
#include "strip/EngineLayoutTable.h"

namespace quillfen {

// Null at startup, so dereference only after assignment.
EngineLayoutTable* EngineLayouts = nullptr;
int32_t CurrentEngine = 0;

} // namespace quillfen
