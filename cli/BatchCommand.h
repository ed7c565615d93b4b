#pragma once

#include "cli/StripOptions.h"

namespace quillfen {

// Makes the pictures of a batch file (or standard input) as its lines come, each as soon as it
// has been read, with memory that stays flat whatever the number of lines; reports each line
// (see BatchReport) and prints the summary. The exit status: ExitMade, ExitSomeFailed when any
// line failed, ExitUsage when the batch could not be opened or a read failed, 128 + the signal
// when SIGINT or SIGTERM stopped it.
int RunBatch(const StripOptions& options);

} // namespace quillfen
