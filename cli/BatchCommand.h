#pragma once

#include "cli/StripOptions.h"

namespace quillfen {

// Makes the pictures of a batch file (or standard input), reporting each failed line, and
// prints the summary. The exit status: ExitMade, or ExitSomeFailed when any line failed.
int RunBatch(const StripOptions& options);

} // namespace quillfen
