#pragma once

#include <QString>

namespace quillfen {

// "quillfen-strip: " and the message, as one line on standard error. A stream that cannot take
// it (a reader that went away) loses the line; the caller goes on.
void PrintError(const QString& message);

} // namespace quillfen
