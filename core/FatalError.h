#pragma once

#include <QString>
#include <cstdint>

namespace quillfen {

// Codes of the fatal errors the program's own routines can raise.
enum class FatalCode : int32_t {
    None = 0,
    IndexAboveBound = 1,
    IndexBelowOne = 4,
};

// The table's message for a code; empty for None.
QString FatalErrorMessage(FatalCode code);

// The text of the error box, one line a piece: the heading, an empty line, the code line and an
// empty line (only for a code other than 0), then the message line (only for a message).
QString FatalErrorBoxText(int32_t code, const QString& message);

// Shows a fatal error to the user. The window program installs one that shows the error box;
// without one, the box's text goes to standard error.
using FatalErrorReporter = void (*)(int32_t code, const QString& message);
void SetFatalErrorReporter(FatalErrorReporter reporter);

// Reports through the installed reporter, then ends the process at once with status -1.
[[noreturn]] void ReportFatalError(int32_t code, const QString& message);
[[noreturn]] void ReportFatalError(FatalCode code);

// Tests an index into a 1-based array of count elements: below 1 is IndexBelowOne, above count
// is IndexAboveBound, both fatal.
inline void CheckArrayIndex(int64_t index, int64_t count) {
    if (index < 1)
        ReportFatalError(FatalCode::IndexBelowOne);
    if (index > count)
        ReportFatalError(FatalCode::IndexAboveBound);
}

} // namespace quillfen
