#pragma once

#include <QString>
#include <cstdint>

#include "core/RoutineError.h"

namespace quillfen {

// The text of the error box, one line a piece: the heading, an empty line, the code line and an
// empty line (only for a code other than 0), then the message line (only for a message).
QString FatalErrorBoxText(int32_t code, const QString& message);

// Shows a fatal error to the user. Start-up installs one that shows the error box; without one,
// the box's text goes to standard error.
using FatalErrorReporter = void (*)(int32_t code, const QString& message);
void SetFatalErrorReporter(FatalErrorReporter reporter);

// Reports through the installed reporter, then ends the process at once with status -1.
[[noreturn]] void ReportFatalError(int32_t code, const QString& message);
[[noreturn]] void ReportFatalError(FatalCode code);
// What a layer threw: its code and message, so a failed allocation shows "分配 N 字节内存失败!"
// under code 0.
[[noreturn]] void ReportFatalError(const RoutineError& error);
// Memory that Qt or the standard library could not get, outside the layers: the size is not
// known, so the box says 0 bytes.
[[noreturn]] void ReportFailedAllocation(int64_t bytes);

} // namespace quillfen
