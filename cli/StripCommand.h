#pragma once

#include <QString>
#include <QStringList>

#include "cli/StripOptions.h"

namespace quillfen {

// The exit statuses of quillfen-strip, as GNU programs use them.
enum StripExit : int { ExitMade = 0, ExitSomeFailed = 1, ExitUsage = 2 };

// Writes the one picture of the command line: to its file, or as PNG to standard output.
int DrawOneStrip(const StripOptions& options);

} // namespace quillfen
